#include "virtualpc/console/locale_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "virtualpc/console/console.h"

namespace vpc {
namespace {

bool ComputeLocaleIsUtf8() {
  // The locale the environment asks for, made apart from the program's own.
  locale_t chosen = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (chosen == static_cast<locale_t>(0)) {
    // A locale this system lacks: its name says what the user meant.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
      if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        name = value;
        break;
      }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  // Asked of the thread's locale for the moment: nl_langinfo_l of the C
  // library linked in statically names the C locale's character set for
  // any locale handed to it.
  const locale_t own = ::uselocale(chosen);
  const char* codeset = ::nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0);
  ::uselocale(own);
  ::freelocale(chosen);
  return utf8;
}

// The ASCII stand-in of a code page 437 character beyond ASCII (its
// Unicode form given).
char Standin(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c >= 0x2500 && c <= 0x257F) {
    // Box drawing: the horizontal and vertical lines, then corners and
    // crossings.
    static constexpr char32_t kHorizontal[] = {0x2500, 0x2550, 0x2501};
    static constexpr char32_t kVertical[] = {0x2502, 0x2551, 0x2503};
    for (char32_t h : kHorizontal)
      if (c == h) return '-';
    for (char32_t v : kVertical)
      if (c == v) return '|';
    return '+';
  }
  if (c >= 0x2580 && c <= 0x259F) return '#';  // blocks and shades
  if (c == 0x25A0) return '#';
  if (c == 0x00A0) return ' ';
  if (c == 0x2022 || c == 0x2219 || c == 0x00B7) return '.';
  return '?';
}

}  // namespace

bool LocaleIsUtf8() {
  static const bool utf8 = ComputeLocaleIsUtf8();
  return utf8;
}

char32_t Cp437Shown(std::uint8_t byte, bool utf8) {
  char32_t c = Cp437ToUnicode(byte);
  return utf8 ? c : static_cast<char32_t>(Standin(c));
}

void AppendCp437ForLocale(std::string& out, std::string_view bytes, bool utf8) {
  if (utf8) {
    AppendCp437AsUtf8(out, bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t plain = Cp437PlainLength(bytes);
    out.append(bytes.data(), plain);
    if (plain == bytes.size()) break;
    out += Standin(Cp437ToUnicode(static_cast<std::uint8_t>(bytes[plain])));
    bytes.remove_prefix(plain + 1);
  }
}

}  // namespace vpc
