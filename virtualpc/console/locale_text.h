// What the user's locale lets the Linux side write: a terminal or pipe
// under a locale whose character set is not UTF-8 (LANG=C, a Latin-1
// locale) gets ASCII. Read without setting the program's locale, which the
// DOS programs' own character tests must not see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vpc {

// True when LC_ALL, LC_CTYPE or LANG (the first set) names a UTF-8 locale.
bool LocaleIsUtf8();

// A code page 437 byte as a screen cell shows it: its Unicode character, or
// without UTF-8 its ASCII stand-in.
char32_t Cp437Shown(std::uint8_t byte, bool utf8);

// Code page 437 text as the user's locale shows it: UTF-8 (CR, LF, tab,
// bell and backspace kept), or, without UTF-8, ASCII with stand-ins for the
// graphics ("+", "-", "|" for the box lines, "#" for blocks, "?" else).
void AppendCp437ForLocale(std::string& out, std::string_view bytes, bool utf8);

}  // namespace vpc
