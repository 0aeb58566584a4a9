// The DOS programs' printf formatting writes what the C library writes, for
// every flag, width, precision and length the conversions take, and leaves
// the rest (and what it cannot format) to the library unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "virtualpc/dos/dos_format.h"

namespace {

// Runs each format and argument list through two variadic wrappers, one around
// vpc::AppendFormatted and one around the C library's vsnprintf, and compares text and returned
// length. No expected text is written by hand, so the host's library decides what is right.
// Variants builds the integer formats; the later tests spell theirs out. The compiler cannot check
// these arguments, so each must already have the type its conversion reads.
std::string Formatted(int& length, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string out = "kept:";
  length = vpc::AppendFormatted(out, format, args);
  va_end(args);
  return out;
}

// Measures on a copy of the arguments, because vsnprintf uses up the list it is given and the
// second call must read from the start. The prefix matches the text Formatted puts in beforehand;
// the length leaves it out, so "[%d]" with 7 counts 3, not 8.
std::string Library(int& length, const char* format, ...) {
  std::va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // One byte more for the terminator vsnprintf writes, cut off again below. Cutting by length
  // keeps a NUL produced by %c.
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  out.resize(static_cast<std::size_t>(length));
  return "kept:" + out;
}

// Checks one format with one argument list against the C library.
#define EXPECT_LIKE_LIBRARY(format, ...)                           \
  do {                                                             \
    int ours = 0, theirs = 0;                                      \
    const std::string got = Formatted(ours, format, __VA_ARGS__);  \
    const std::string want = Library(theirs, format, __VA_ARGS__); \
    EXPECT_EQ(got, want) << "format \"" << (format) << "\"";       \
    EXPECT_EQ(ours, theirs) << "format \"" << (format) << "\"";    \
  } while (false)

// Every combination of flags, width and precision of a conversion.
std::vector<std::string> Variants(const std::string& length, char conversion) {
  std::vector<std::string> formats;
  // 9 flag sets, 5 widths and 7 precisions give 315 formats, including ones whose parts override
  // each other: "[%08.1d]" pads 7 with spaces, since a precision switches off the 0 flag, and
  // "[%.d]" prints 0 as "[]".
  for (const char* flags : {"", "-", "0", "+", " ", "-0", "+0", "- ", "0 +"})
    for (const char* width : {"", "1", "2", "8", "12"})
      for (const char* precision : {"", ".", ".0", ".1", ".02", ".8", ".10"})
        formats.push_back(std::string("[%") + flags + width + precision + length + conversion +
                          "]");
  return formats;
}

TEST(DosFormat, SignedIntegersOfEveryLength) {
  for (char conversion : {'d', 'i'}) {
    for (int value : {0, 1, -1, 7, -42, 123456, INT_MAX, INT_MIN}) {
      for (const std::string& f : Variants("", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      // The int is cut to the named length: 123456 (0x1E240) prints as 64 with hh and as -7616
      // with h.
      for (const std::string& f : Variants("hh", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      for (const std::string& f : Variants("h", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
    }
    // LLONG_MIN has no positive counterpart, and 1LL << 40 would print as 0 if only its low 32
    // bits were read.
    for (long long value : {0LL, -5LL, LLONG_MIN, LLONG_MAX, 1LL << 40}) {
      for (const std::string& f : Variants("l", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<long>(value));
      for (const std::string& f : Variants("ll", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      for (const std::string& f : Variants("j", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<std::intmax_t>(value));
      for (const std::string& f : Variants("t", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<std::ptrdiff_t>(value));
      for (const std::string& f : Variants("z", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<std::make_signed_t<std::size_t>>(value));
    }
  }
}

TEST(DosFormat, UnsignedIntegersInEveryBase) {
  for (char conversion : {'u', 'x', 'X', 'o'}) {
    for (unsigned value : {0u, 1u, 0x1Au, 0xBEEFu, 0x8086u, UINT_MAX}) {
      for (const std::string& f : Variants("", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      for (const std::string& f : Variants("hh", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      for (const std::string& f : Variants("h", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
    }
    // ULLONG_MAX takes 22 octal digits, more than any width or precision tried, and must not be
    // cut.
    for (unsigned long long value : {0ULL, 0xFEE00000ULL, ULLONG_MAX}) {
      for (const std::string& f : Variants("l", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<unsigned long>(value));
      for (const std::string& f : Variants("ll", conversion)) EXPECT_LIKE_LIBRARY(f.c_str(), value);
      for (const std::string& f : Variants("z", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<std::size_t>(value));
      for (const std::string& f : Variants("j", conversion))
        EXPECT_LIKE_LIBRARY(f.c_str(), static_cast<std::uintmax_t>(value));
    }
  }
}

TEST(DosFormat, CharactersAndStrings) {
  for (const char* format : {"%c", "%3c", "%-3c", "%.0c", "%05c", "%+c", "% c"})
    EXPECT_LIKE_LIBRARY(format, 'A');
  for (const char* format : {"<%s>", "<%6s>", "<%-6s>", "<%.2s>", "<%.0s>", "<%8.3s>",
                             "<%-8.3s|%s>", "%0s", "%+s", "% s"}) {
    // Only the format with two conversions reads the second string; the others ignore it.
    EXPECT_LIKE_LIBRARY(format, "", "");
    EXPECT_LIKE_LIBRARY(format, "pcidump", "ab");
  }
  // The NUL counts as output, so all three bytes must arrive.
  EXPECT_LIKE_LIBRARY("%c%c%c", 'a', '\0', 0xE9);
  EXPECT_LIKE_LIBRARY("%s", "\xC4\xB3 box characters");
}

TEST(DosFormat, TheDumpersLines) {
  EXPECT_LIKE_LIBRARY("Device-Specific Data:\n %2.02X:", 0x40);
  EXPECT_LIKE_LIBRARY(" %8.08lX ", 0xFEDCBA98ul);
  EXPECT_LIKE_LIBRARY("SubsysVendor:    %4.04X\tSubsysDevice: %4.04X\n", 0x8086, 0x5000);
  EXPECT_LIKE_LIBRARY("%02x:%02x.%d %s 100%%\n", 0, 0x1f, 3, "bridge");
  // The macro needs at least one argument after the format; this 0 is never read.
  EXPECT_LIKE_LIBRARY("no conversion at all", 0);
  EXPECT_LIKE_LIBRARY("", 0);
}

// Conversions formatted by the library, also after some formatted here
// (arguments read from the start again).
TEST(DosFormat, LeavesTheRestToTheLibrary) {
  EXPECT_LIKE_LIBRARY("%d %5.2f %s", 3, 2.5, "x");
  EXPECT_LIKE_LIBRARY("%#x %#o %#X", 255u, 8u, 0u);
  // Each star takes an int ahead of the value, giving "   42|7   |ab".
  EXPECT_LIKE_LIBRARY("%*d|%-*d|%.*s", 5, 42, 4, 7, 2, "abc");
  EXPECT_LIKE_LIBRARY("%2$s %1$s", "world", "hello");
  // The C standard does not define %s with a null pointer, so the library's own answer counts.
  EXPECT_LIKE_LIBRARY("%u %s %u", 1u, static_cast<const char*>(nullptr), 2u);
  EXPECT_LIKE_LIBRARY("%p", static_cast<void*>(nullptr));
  EXPECT_LIKE_LIBRARY("%lc|%e|%g|%a", L'x', 1e10, 0.5, 1.0);
  // 10001 characters in all, to go past a small fixed buffer.
  EXPECT_LIKE_LIBRARY("%05000d|%.5000u", 1, 2u);
}

}  // namespace
