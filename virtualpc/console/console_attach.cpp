// Assembling the console, its INT 0x10 services and choosing a front-end
// for a program run.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "virtualpc/console/front_ends.h"
#include "virtualpc/core/attach.h"
#include "virtualpc/core/program.h"

namespace vpc {
namespace {

// INT 0x10: AH=0x00 set mode (text mode 3), AH=0x01 cursor shape, AH=0x02
// and 0x03 cursor position (0-based screen coordinates), AH=0x0F current
// mode, AX=0x1112 / 0x1102 the 8x8 font that gives 50 rows.
bool VideoInterrupt(Console& console, Registers& r) {
  switch (r.ah()) {
    case 0x00:
      if ((r.al() & 0x7F) != 0x03) return false;
      console.SetMode(TextMode::kColor80x25);
      return true;
    case 0x01:
      console.SetCursorShape(r.ch(), r.cl());
      return true;
    case 0x02:
      if (r.bh() != 0) return true;
      console.SetWindow(1, 1, Console::kColumns, console.Rows());
      console.GotoXY(r.dl() + 1, r.dh() + 1);
      return true;
    case 0x03:
      r.SetDh(static_cast<std::uint8_t>(console.CursorRow() - 1));
      r.SetDl(static_cast<std::uint8_t>(console.CursorColumn() - 1));
      r.SetCh(console.CursorStart());
      r.SetCl(console.CursorEnd());
      return true;
    case 0x0F:
      r.SetAl(0x03);
      r.SetAh(Console::kColumns);
      r.SetBh(0);
      return true;
    case 0x11:
      if (r.al() != 0x12 && r.al() != 0x02) return false;
      console.SetMode(TextMode::kColor80x50);
      return true;
    default:
      return false;
  }
}

}  // namespace

const std::vector<std::string>& ConsoleFrontEndChoices() {
  static const std::vector<std::string> choices{"auto", "plain", "terminal", "none"};
  return choices;
}

// [console]
//   front_end = "auto"     "auto": a terminal when standard input and output
//                          are terminals, else plain text; "plain"; "none"
//                          (nothing shown, keys read as Escape). HMPC_CONSOLE
//                          overrides.
ConsoleSettings ReadConsoleSettings(Machine& machine) {
  ConsoleSettings settings;
  if (auto table = machine.profile().Root().Table("console"))
    settings.frontEnd = table->Choice("front_end", ConsoleFrontEndChoices()).value_or("auto");
  return settings;
}

Console& AttachConsole(Machine& machine, const BiosDataArea& biosData,
                       const ConsoleSettings& settings) {
  Console& console = machine.Add(std::make_unique<Console>(settings));
  console.AttachBiosDataArea(&biosData.memory());
  machine.interrupts().Add(0x10, [&console](Registers& r) { return VideoInterrupt(console, r); });
  return console;
}

void StartConsoleFrontEnd(Machine& machine) {
  Console* console = &machine.console();
  std::string choice = console->settings().frontEnd;
  if (const char* chosen = std::getenv("HMPC_CONSOLE"); chosen && *chosen) choice = chosen;
  if (choice == "none") return;
  const char* term = std::getenv("TERM");
  bool terminal = ::isatty(0) && ::isatty(1) && term != nullptr && *term != '\0' &&
                  std::strcmp(term, "dumb") != 0;
  if (choice == "terminal" || (choice == "auto" && terminal))
    console->SetFrontEnd(MakeTerminalFrontEnd());
  else
    console->SetFrontEnd(MakePlainFrontEnd(0, stdout));
}

void StopConsoleFrontEnd(Machine& machine) { machine.console().SetFrontEnd(nullptr); }

}  // namespace vpc
