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

enum class Length { kInt, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrdiff };

// The arguments, passed on by reference (a va_list may be an array type).
struct Arguments {
  std::va_list list;
};

struct Spec {
  bool left = false, zero = false, plus = false, space = false;
  int width = 0;
  int precision = -1;  // none
  Length length = Length::kInt;
  char conversion = 0;
};

// Reads a run of decimal digits; false when it gets too large.
bool ReadNumber(const char*& at, int& value) {
  value = 0;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + (*at++ - '0');
    if (value > kLargestField) return false;
  }
  return true;
}

// Parses the conversion after a '%'; false for one formatted elsewhere
// ('#', '*', positional arguments, floating point, wide characters, ...).
bool ParseSpec(const char*& at, Spec& spec) {
  for (;; ++at) {
    if (*at == '-')
      spec.left = true;
    else if (*at == '0')
      spec.zero = true;
    else if (*at == '+')
      spec.plus = true;
    else if (*at == ' ')
      spec.space = true;
    else
      break;
  }
  if (!ReadNumber(at, spec.width) || *at == '$' || *at == '*') return false;
  if (*at == '.') {
    ++at;
    if (*at == '*' || !ReadNumber(at, spec.precision)) return false;
  }
  switch (*at) {
    case 'h':
      spec.length = *++at == 'h' ? (++at, Length::kChar) : Length::kShort;
      break;
    case 'l':
      spec.length = *++at == 'l' ? (++at, Length::kLongLong) : Length::kLong;
      break;
    case 'z':
      ++at;
      spec.length = Length::kSize;
      break;
    case 'j':
      ++at;
      spec.length = Length::kMax;
      break;
    case 't':
      ++at;
      spec.length = Length::kPtrdiff;
      break;
    default:
      break;
  }
  spec.conversion = *at++;
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return true;
    case 'c':
    case 's':
      return spec.length == Length::kInt && !spec.zero && !spec.plus && !spec.space;
    default:
      return false;
  }
}

std::uintmax_t SignedArgument(const Spec& spec, Arguments& args, bool& negative) {
  std::intmax_t value = 0;
  switch (spec.length) {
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

std::uintmax_t UnsignedArgument(const Spec& spec, Arguments& args) {
  switch (spec.length) {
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

void AppendInteger(std::string& out, const Spec& spec, Arguments& args) {
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  bool negative = false;
  const std::uintmax_t value =
      isSigned ? SignedArgument(spec, args, negative) : UnsignedArgument(spec, args);
  char sign = 0;
  if (isSigned) sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;

  const unsigned base = spec.conversion == 'o'                             ? 8
                        : spec.conversion == 'x' || spec.conversion == 'X' ? 16
                                                                           : 10;
  const char* digitSet = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // The digits, from the last one back.
  char digits[32];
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
  if (value == 0 && spec.precision != 0) *--first = '0';
  const int count = static_cast<int>(digitsEnd - first);

  int zeros = spec.precision > count ? spec.precision - count : 0;
  const int body = (sign ? 1 : 0) + zeros + count;
  int spaces = spec.width > body ? spec.width - body : 0;
  if (spec.zero && !spec.left && spec.precision < 0) {
    zeros += spaces;
    spaces = 0;
  }
  if (!spec.left) Pad(out, spaces, ' ');
  if (sign) out += sign;
  Pad(out, zeros, '0');
  out.append(first, static_cast<std::size_t>(count));
  if (spec.left) Pad(out, spaces, ' ');
}

void AppendText(std::string& out, const Spec& spec, const char* text, std::size_t length) {
  const int spaces =
      spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
  if (!spec.left) Pad(out, spaces, ' ');
  out.append(text, length);
  if (spec.left) Pad(out, spaces, ' ');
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
    Spec spec;
    if (!ParseSpec(at, spec)) return false;
    if (spec.conversion == 'c') {
      const char c = static_cast<char>(va_arg(args.list, int));
      AppendText(out, spec, &c, 1);
    } else if (spec.conversion == 's') {
      const char* text = va_arg(args.list, const char*);
      if (text == nullptr) return false;
      const std::size_t length = spec.precision < 0
                                     ? std::strlen(text)
                                     : ::strnlen(text, static_cast<std::size_t>(spec.precision));
      AppendText(out, spec, text, length);
    } else {
      AppendInteger(out, spec, args);
    }
  }
  return true;
}

int AppendWithLibrary(std::string& out, const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return -1;
  const std::size_t start = out.size();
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
  if (done && out.size() - start <= static_cast<std::size_t>(INT_MAX))
    return static_cast<int>(out.size() - start);
  out.resize(start);
  return AppendWithLibrary(out, format, args);
}

}  // namespace vpc
