// The two ways of showing the virtual screen to a user.
#pragma once

#include <cstdio>
#include <memory>

#include "virtualpc/console/console.h"

namespace vpc {

// Plain text: what is written to the screen goes to `out` line by line as
// UTF-8, with no escape codes (a line as the screen shows it: text after a
// carriage return overwrites it); keys are the bytes read from `inFd` (a line
// feed reads as Enter) and the end of input reads as Escape.
std::unique_ptr<ConsoleFrontEnd> MakePlainFrontEnd(int inFd, std::FILE* out);

// An interactive terminal through ncurses, started when the program first
// uses the screen: colours and blink, code page 437 as Unicode, arrow, page
// and function keys as extended codes. A terminal with fewer rows than the
// mode shows the part of the screen around the cursor.
std::unique_ptr<ConsoleFrontEnd> MakeTerminalFrontEnd();

}  // namespace vpc
