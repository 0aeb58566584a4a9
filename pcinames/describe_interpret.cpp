// The template interpreter: literal text, backslash escapes and "%"
// directives (selector, width, conversion), and the enum lookup.
#include <algorithm>
#include <cstdint>

#include "pcinames/describe.h"

namespace talvik {
namespace {

constexpr char kCheckMark = '\xFB';  // code page 437
// The literal is split because a hex escape takes in every hex digit that follows it; written as
// one piece, the "e" of "enum" would join the first escape.
constexpr char kEnumMarker[] =
    "\xFE"
    "enum"
    "\xFE";

void Spaces(std::string& out, std::size_t count) { out.append(count, ' '); }

// `text` preceded by spaces up to `width` characters.
void RightAligned(std::string& out, std::string_view text, unsigned width) {
  // A text longer than the width is printed whole; the test also keeps the unsigned subtraction
  // from wrapping.
  if (width > text.size()) Spaces(out, width - text.size());
  out.append(text);
}

std::string Digits(std::uint32_t value, unsigned base) {
  std::string digits;
  // The body runs at least once, so 0 gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

void ZeroPadded(std::string& out, std::uint32_t value, unsigned base, unsigned width) {
  std::string digits = Digits(value, base);
  if (width > digits.size()) out.append(width - digits.size(), '0');
  out.append(digits);
}

// An enum value with its escapes, left-aligned in `width` columns; a tab takes
// no column of the field.
void EnumText(std::string& out, std::string_view text, unsigned width) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) {
        ++columns;
        break;
      }
      c = text[i] == 't' ? '\t' : text[i];
    }
    out.push_back(c);
    if (c != '\t') ++columns;
  }
  if (width > columns) Spaces(out, width - columns);
}

// Alternative `index` of "a;b;c;d" (at most four, the fourth takes the rest),
// or the last one.
std::string_view Alternative(std::string_view list, std::uint32_t index) {
  std::string_view chosen;
  for (std::uint32_t n = 0;; ++n) {
    // After three cuts a semicolon is plain text: index 3 in "a;b;c;d;e" gives "d;e". An index
    // past the end gets the last alternative, so 7 in "off;on" gives "on".
    std::size_t cut = n < 3 ? list.find(';') : std::string_view::npos;
    chosen = list.substr(0, cut);
    if (n == index || cut == std::string_view::npos) return chosen;
    list.remove_prefix(cut + 1);
  }
}

struct Directive {
  std::uint32_t value = 0;
  unsigned width = 0;
};

// The conversions that take a text up to a closing character: "{" "}",
// "/" "/", "|" "|" and "(" ")".
void BracketedConversion(std::string& out, char conversion, std::string_view inner,
                         const Directive& d, const DeviceDescription& description) {
  switch (conversion) {
    case '{':
      if (d.width > 1) Spaces(out, d.width - 1);
      // A value past the end picks the last character, 5 in "abc" giving "c". The empty text must
      // be ruled out first, since its size minus one would wrap.
      if (!inner.empty()) out.push_back(inner[std::min<std::size_t>(d.value, inner.size() - 1)]);
      break;
    case '/':
      // Zero prints one dash per character of the text, so both states fill the same columns.
      RightAligned(out, d.value != 0 ? std::string(inner) : std::string(inner.size(), '-'),
                   d.width);
      break;
    case '|':
      RightAligned(out, Alternative(inner, d.value), d.width);
      break;
    case '(': {
      const EnumList* list = FindEnum(inner, description.enums);
      if (list == nullptr) {
        out.append(kEnumMarker);
        if (d.width > 1) Spaces(out, d.width - 1);
      } else {
        // A value beyond the list prints a blank field of the full width.
        EnumText(out, d.value < list->values.size() ? list->values[d.value] : "", d.width);
      }
      break;
    }
  }
}

// A result of 0 tells InterpretDescription that the conversion takes no bracketed text.
char ClosingOf(char conversion) {
  switch (conversion) {
    case '{':
      return '}';
    case '(':
      return ')';
    case '/':
    case '|':
      return conversion;
    default:
      return 0;
  }
}

// The conversions that print the value alone.
void ValueConversion(std::string& out, char conversion, const Directive& d) {
  bool set = d.value != 0;
  unsigned flagPad = d.width > 1 ? d.width - 1 : 0;
  switch (conversion) {
    case 'd':
      RightAligned(out, Digits(d.value, 10), d.width);
      break;
    case 'x':
      ZeroPadded(out, d.value, 16, d.width);
      break;
    case 'o':
      ZeroPadded(out, d.value, 8, d.width);
      break;
    case 'b':
      ZeroPadded(out, d.value, 2, d.width);
      break;
    case 'e':
    case 'E':
      // Comparing the two flags makes the capital letter invert the test: nonzero prints "enable"
      // for "e" but "disable" for "E".
      RightAligned(out, set == (conversion == 'e') ? "enable" : "disable", d.width);
      break;
    case 'y':
    case 'n':
      Spaces(out, flagPad);
      out.push_back(set == (conversion == 'y') ? 'Y' : 'N');
      break;
    case 'Y':
    case 'N':
      // At least three columns, so that "No" lines up with "Yes".
      RightAligned(out, set == (conversion == 'Y') ? "Yes" : "No", std::max(d.width, 3u));
      break;
    case 'f':
      Spaces(out, flagPad);
      out.push_back(set ? kCheckMark : '-');
      break;
  }
}

// Keep these letters in step with the cases of ValueConversion: a letter found only here prints
// nothing, and a case missing here is not reached.
bool IsValueConversion(char c) {
  return std::string_view("dxobeEynYNf").find(c) != std::string_view::npos;
}

}  // namespace

// The exact pass must finish before the prefix pass starts: with lists "Speed2" and "Speed", the
// name "Speed" finds the second. The pointer refers into `enums` and holds only while that vector
// is unchanged.
const EnumList* FindEnum(std::string_view name, const std::vector<EnumList>& enums) {
  for (const EnumList& list : enums)
    if (list.name == name) return &list;
  for (const EnumList& list : enums)
    if (list.name.compare(0, name.size(), name) == 0) return &list;
  return nullptr;
}

void InterpretDescription(std::string& out, const std::uint8_t* configImage,
                          const DeviceDescription& description, const OutputDrain& drain) {
  std::string_view text = description.text;
  std::size_t p = 0;
  while (p < text.size()) {
    // The test comes before each step, so `out` can exceed the piece size by one whole directive.
    // The drain has to empty `out`, or the same text would be handed over again.
    if (drain && out.size() >= kOutputPiece) drain(out);
    char c = text[p];
    if (c == '\\') {
      if (p + 1 >= text.size()) return;
      out.push_back(text[p + 1] == 't' ? '\t' : text[p + 1]);
      p += 2;
      continue;
    }
    if (c != '%') {
      out.push_back(c);
      ++p;
      continue;
    }

    std::size_t start = p++;
    Directive d;
    // Without a selector the value stays 0. A selector cut off by the end of the template ends the
    // expansion, keeping what was already written.
    if (p < text.size() && text[p] == '[' && !ParseSelector(text, &p, configImage, &d.value))
      return;
    // Limiting after each digit keeps the product from overflowing: "%99999d" reaches 9999, then
    // 32767. A leading zero is just a digit, so "%04d" pads with spaces.
    while (p < text.size() && text[p] >= '0' && text[p] <= '9')
      d.width = std::min(d.width * 10 + static_cast<unsigned>(text[p++] - '0'), kWidthLimit);
    if (p >= text.size()) return;
    char conversion = text[p++];

    if (IsValueConversion(conversion)) {
      ValueConversion(out, conversion, d);
    } else if (char closing = ClosingOf(conversion)) {
      // The search crosses line feeds and takes no notice of backslashes, so the closing character
      // cannot be escaped inside the text.
      std::size_t close = text.find(closing, p);
      if (close == std::string_view::npos) {
        // A "{" or "(" runs into the end of the template, which ends all; an
        // unclosed "/" or "|" prints nothing and swallows one character.
        if (conversion == '{' || conversion == '(') return;
        ++p;
        continue;
      }
      BracketedConversion(out, conversion, text.substr(p, close - p), d, description);
      p = close + 1;
    } else if (conversion == '%') {
      out.push_back('%');
    } else if (conversion == '!') {
      p = text.find('\n', p);  // the line feed itself is still printed
      if (p == std::string_view::npos) return;
    } else if (conversion != '\n') {
      // For example, "%5q" prints "%5". A "%" right before a line feed prints nothing and drops
      // the line feed, which joins the two lines.
      out.append(text.substr(start, p - 1 - start));  // unknown: echo all but the character
    }
  }
}

}  // namespace talvik
