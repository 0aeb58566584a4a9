/*
 * Formats printf-style text onto the end of a string, with a fast path for plain integer,
 * character and string conversions and the C library for all else. AppendFormatted first lets
 * FormatHere walk the format, parsing each conversion into a Directive and appending its text. If
 * one conversion is refused, everything appended so far is cut off and AppendWithLibrary formats
 * the whole string again. That works only because the first attempt reads a copy of the argument
 * list, leaving the caller's list at its start for the second.
 */
#include "virtualpc/dos/dos_format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vpc {
namespace {

// Widths and precisions above this go to the C library (and its limits).
constexpr int kLargestField = 4096;

// Which type to fetch from the argument list; kInt also stands for no length letter at all.
enum class Length { kInt, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrdiff };

// The arguments, passed on by reference (a va_list may be an array type).
struct Arguments {
  std::va_list list;
};

// One parsed conversion. Precision needs -1 for "none" because 0 has a meaning of its own: it
// prints a zero value as nothing and a string as empty.
struct Directive {
  bool left = false, zero = false, plus = false, space = false;
  int width = 0;
  int precision = -1;  // none
  Length length = Length::kInt;
  char conversion = 0;
};

// Reads a run of decimal digits; false when it gets too large.
bool ReadNumber(const char*& at, int& value) {
  // No digits at all gives 0 and true, so "%.d" means precision 0. The limit is tested after each
  // digit, so the value stays at or below 40969 and cannot overflow.
  value = 0;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + (*at++ - '0');
    if (value > kLargestField) return false;
  }
  return true;
}

// Parses the conversion after a '%'; false for one formatted elsewhere
// ('#', '*', positional arguments, floating point, wide characters, ...).
bool ParseDirective(const char*& at, Directive& directive) {
  // Flags come in any order and may repeat. A leading 0 is taken here as a flag, so "%05d" leaves
  // only the 5 for the width.
  for (;; ++at) {
    if (*at == '-')
      directive.left = true;
    else if (*at == '0')
      directive.zero = true;
    else if (*at == '+')
      directive.plus = true;
    else if (*at == ' ')
      directive.space = true;
    else
      break;
  }
  if (!ReadNumber(at, directive.width) || *at == '$' || *at == '*') return false;
  if (*at == '.') {
    ++at;
    if (*at == '*' || !ReadNumber(at, directive.precision)) return false;
  }
  switch (*at) {
    case 'h':
      // The second letter is stepped over only when it doubles the first, so "%hd" and "%hhd" both
      // leave the position on the d.
      directive.length = *++at == 'h' ? (++at, Length::kChar) : Length::kShort;
      break;
    case 'l':
      directive.length = *++at == 'l' ? (++at, Length::kLongLong) : Length::kLong;
      break;
    case 'z':
      ++at;
      directive.length = Length::kSize;
      break;
    case 'j':
      ++at;
      directive.length = Length::kMax;
      break;
    case 't':
      ++at;
      directive.length = Length::kPtrdiff;
      break;
    default:
      break;
  }
  // If the format ends inside a conversion, this takes the terminator and steps past it; the false
  // that follows keeps the caller from reading on from there.
  directive.conversion = *at++;
  switch (directive.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return true;
    case 'c':
    case 's':
      // Of the flags only '-' is handled for text, and a length letter (as in "%ls") asks for wide
      // characters.
      return directive.length == Length::kInt && !directive.zero && !directive.plus &&
             !directive.space;
    default:
      return false;
  }
}

// Each case must fetch exactly the type the caller passed. Types narrower than int arrive
// promoted, so they are read as int and then cut down: 300 under "%hhd" becomes 44.
std::uintmax_t SignedArgument(const Directive& directive, Arguments& args, bool& negative) {
  std::intmax_t value = 0;
  switch (directive.length) {
    case Length::kInt:
      value = va_arg(args.list, int);
      break;
    case Length::kChar:
      // NOLINTNEXTLINE(bugprone-signed-char-misuse): %hhd converts to signed char
      value = static_cast<signed char>(va_arg(args.list, int));
      break;
    case Length::kShort:
      value = static_cast<short>(va_arg(args.list, int));
      break;
    case Length::kLong:
      value = va_arg(args.list, long);
      break;
    case Length::kLongLong:
      value = va_arg(args.list, long long);
      break;
    // NOLINTNEXTLINE(bugprone-branch-clone): the types are one on LP64 only
    case Length::kSize:
      value = va_arg(args.list, std::make_signed_t<std::size_t>);
      break;
    case Length::kMax:
      value = va_arg(args.list, std::intmax_t);
      break;
    case Length::kPtrdiff:
      value = va_arg(args.list, std::ptrdiff_t);
      break;
  }
  negative = value < 0;
  // The magnitude, without overflow for the most negative value.
  return negative ? std::uintmax_t{0} - static_cast<std::uintmax_t>(value)
                  : static_cast<std::uintmax_t>(value);
}

std::uintmax_t UnsignedArgument(const Directive& directive, Arguments& args) {
  switch (directive.length) {
    case Length::kInt:
      return va_arg(args.list, unsigned);
    case Length::kChar:
      return static_cast<unsigned char>(va_arg(args.list, unsigned));
    case Length::kShort:
      return static_cast<unsigned short>(va_arg(args.list, unsigned));
    case Length::kLong:
      return va_arg(args.list, unsigned long);
    case Length::kLongLong:
      return va_arg(args.list, unsigned long long);
    // NOLINTNEXTLINE(bugprone-branch-clone): the types are one on LP64 only
    case Length::kSize:
      return va_arg(args.list, std::size_t);
    case Length::kMax:
      return va_arg(args.list, std::uintmax_t);
    case Length::kPtrdiff:
      return va_arg(args.list, std::make_unsigned_t<std::ptrdiff_t>);
  }
  return 0;
}

void Pad(std::string& out, int count, char fill) {
  if (count > 0) out.append(static_cast<std::size_t>(count), fill);
}

void AppendInteger(std::string& out, const Directive& directive, Arguments& args) {
  const bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
  bool negative = false;
  const std::uintmax_t value =
      isSigned ? SignedArgument(directive, args, negative) : UnsignedArgument(directive, args);
  char sign = 0;
  // A minus wins over '+', and '+' over a space; unsigned conversions take no sign.
  if (isSigned) sign = negative ? '-' : directive.plus ? '+' : directive.space ? ' ' : 0;

  const unsigned base = directive.conversion == 'o'                                  ? 8
                        : directive.conversion == 'x' || directive.conversion == 'X' ? 16
                                                                                     : 10;
  const char* digitSet = directive.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // The digits, from the last one back.
  char digits[32];
  // The longest case, a 64-bit value in octal, needs 22 places; zeros asked for by a precision are
  // counted below, not stored here.
  char* const digitsEnd = digits + sizeof digits;
  char* first = digitsEnd;
  // (Each base its own loop: a constant divisor is a shift or a multiply.)
  std::uintmax_t rest = value;
  if (base == 16)
    for (; rest != 0; rest >>= 4) *--first = digitSet[rest & 0xF];
  else if (base == 8)
    for (; rest != 0; rest >>= 3) *--first = digitSet[rest & 7];
  else
    for (; rest != 0; rest /= 10) *--first = digitSet[rest % 10];
  // The loops produce no digit for zero, so it is added here, except under an explicit precision
  // of 0.
  if (value == 0 && directive.precision != 0) *--first = '0';
  const int count = static_cast<int>(digitsEnd - first);

  // For 42 under "%+6.3d": two digits, one zero, a body of 4 with the sign, and two spaces, giving
  // "  +042".
  int zeros = directive.precision > count ? directive.precision - count : 0;
  const int body = (sign ? 1 : 0) + zeros + count;
  int spaces = directive.width > body ? directive.width - body : 0;
  // Zero padding goes between sign and digits, so -42 under "%05d" gives "-0042". A '-' flag or a
  // precision cancels it.
  if (directive.zero && !directive.left && directive.precision < 0) {
    zeros += spaces;
    spaces = 0;
  }
  if (!directive.left) Pad(out, spaces, ' ');
  if (sign) out += sign;
  Pad(out, zeros, '0');
  out.append(first, static_cast<std::size_t>(count));
  if (directive.left) Pad(out, spaces, ' ');
}

// The width only pads and never cuts; a precision has already shortened the length in the caller.
void AppendText(std::string& out, const Directive& directive, const char* text,
                std::size_t length) {
  const int spaces =
      directive.width > static_cast<int>(length) ? directive.width - static_cast<int>(length) : 0;
  if (!directive.left) Pad(out, spaces, ' ');
  out.append(text, length);
  if (directive.left) Pad(out, spaces, ' ');
}

// Formats the conversions handled here; false, with `out` as it may be, at
// the first one that is not (or a null string, which the C library prints
// its own way).
bool FormatHere(std::string& out, const char* format, Arguments& args) {
  for (const char* at = format; *at != '\0';) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) {
      out.append(at);
      break;
    }
    out.append(at, static_cast<std::size_t>(percent - at));
    at = percent + 1;
    if (*at == '%') {
      out += '%';
      ++at;
      continue;
    }
    Directive directive;
    if (!ParseDirective(at, directive)) return false;
    if (directive.conversion == 'c') {
      const char c = static_cast<char>(va_arg(args.list, int));
      AppendText(out, directive, &c, 1);
    } else if (directive.conversion == 's') {
      const char* text = va_arg(args.list, const char*);
      if (text == nullptr) return false;
      // With a precision the text may lack a terminator, so no more than that many bytes are
      // looked at.
      const std::size_t length =
          directive.precision < 0 ? std::strlen(text)
                                  : ::strnlen(text, static_cast<std::size_t>(directive.precision));
      AppendText(out, directive, text, length);
    } else {
      AppendInteger(out, directive, args);
    }
  }
  return true;
}

// Runs the library twice, first to measure and then to write. Each run uses up its list, hence the
// copy. A failed measurement returns -1 with the string unchanged.
int AppendWithLibrary(std::string& out, const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return -1;
  const std::size_t start = out.size();
  // The extra byte is for the terminator the library writes; the last resize drops it again.
  out.resize(start + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, args);
  out.resize(start + static_cast<std::size_t>(length));
  return length;
}

}  // namespace

int AppendFormatted(std::string& out, const char* format, std::va_list args) {
  const std::size_t start = out.size();
  Arguments copy{};
  va_copy(copy.list, args);
  const bool done = FormatHere(out, format, copy);
  va_end(copy.list);
  // The count is returned as an int, so a longer result is also left to the library.
  if (done && out.size() - start <= static_cast<std::size_t>(INT_MAX))
    return static_cast<int>(out.size() - start);
  // For "%d %f" the number and the space are already in the string by now and would otherwise
  // appear twice.
  out.resize(start);
  return AppendWithLibrary(out, format, args);
}

}  // namespace vpc
