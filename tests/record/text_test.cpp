// Report bytes and their characters: code page 437 both ways, the UTF-8
// test, and line ends kept as they were.
#include <gtest/gtest.h>

#include "fleet/record/report_text.h"
#include "tests/support/case_printer.h"

namespace {

using testing_support::PrintTo;

// These tests pin conversions between raw report bytes and UTF-8 text. Code page 437 bytes are
// converted to UTF-8 and back, a table of byte strings checks the UTF-8 test by itself, and a
// second table splits whole reports into lines and joins them again. The two tables are
// parameterised, so a new case is a new row and needs no new test body.
TEST(Cp437, EveryByteButNulComesBackFromItsCharacter) {
  std::string bytes;
  // The counter is an int because a char could not reach the bound of 256; each value is narrowed
  // only when appended, giving 255 bytes from 0x01 to 0xFF.
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  const std::string text = fleet::Cp437ToUtf8(bytes);
  EXPECT_TRUE(fleet::IsUtf8(text));
  EXPECT_EQ(fleet::Utf8ToCp437(text), bytes);
  // The graphics the program draws and names with accents are themselves.
  EXPECT_EQ(fleet::Cp437ToUtf8("\xC4\xB3\x82\x9A"), "\u2500\u2502\u00E9\u00DC");
}

TEST(Cp437, CharacterItDoesNotHoldIsRefused) {
  EXPECT_THROW(fleet::Utf8ToCp437("\u20AC"), std::invalid_argument);
}

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool utf8;
};

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, TellsUtf8FromOtherBytes) {
  EXPECT_EQ(fleet::IsUtf8(GetParam().bytes), GetParam().utf8);
}

// The rejected sequences each break a different rule: E2 94 lacks the third byte its lead
// announces, C0 AF spells 0x2F in two bytes where one suffices, ED A0 80 yields U+D800, and F4 90
// 80 80 yields U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Check,
                         testing::Values(Utf8Case{"Ascii", "Serial: 123", true},
                                         Utf8Case{"TwoThreeAndFourBytes", "\u00E9\u2500\U0001F600",
                                                  true},
                                         Utf8Case{"Cp437Graphics", "\xC4\xC4\xB3", false},
                                         Utf8Case{"CutSequence", "\xE2\x94", false},
                                         Utf8Case{"OverlongSlash", "\xC0\xAF", false},
                                         Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                                         Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", false},
                                         Utf8Case{"ContinuationAlone", "\x80", false}),
                         testing_support::CaseName());

struct SplitCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
  // Runs parallel to lines: "crlf", "lf", or "" for a last line without a terminator.
  std::vector<std::string> ends;
  // utf8 is false for pure ASCII, although IsUtf8 accepts such bytes. bom is independent of it, so
  // a mark followed by code page 437 bytes gives bom true and utf8 false.
  bool utf8, bom, eofMark;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, LinesAndEndsAndTheBytesAgain) {
  const SplitCase& c = GetParam();
  const fleet::ReportText text = fleet::SplitReport(c.bytes, c.name);
  EXPECT_EQ(text.lines, c.lines);
  EXPECT_EQ(text.ends, c.ends);
  EXPECT_EQ(text.utf8, c.utf8);
  EXPECT_EQ(text.bom, c.bom);
  EXPECT_EQ(text.eofMark, c.eofMark);
  // Joining has to restore what the lines alone no longer show: C4 C4 and the UTF-8 form of the
  // same two characters give equal lines, and only the utf8 flag tells them apart.
  EXPECT_EQ(fleet::JoinReport(text), c.bytes);
}

// A terminator closes its line and opens no new one, so "\r\n\r\n" is two empty lines, not three.
// The trailing 0x1A likewise sets eofMark without adding a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(
        SplitCase{"DosText", "a\r\n \r\n", {"a", " "}, {"crlf", "crlf"}, false, false, false},
        SplitCase{"UnixText", "a\nb\n", {"a", "b"}, {"lf", "lf"}, false, false, false},
        SplitCase{"MixedAndUnended",
                  "a\r\nb\nc",
                  {"a", "b", "c"},
                  {"crlf", "lf", ""},
                  false,
                  false,
                  false},
        SplitCase{"LoneCarriageReturnStaysInItsLine",
                  "a\rb\r\n",
                  {"a\rb"},
                  {"crlf"},
                  false,
                  false,
                  false},
        SplitCase{"EmptyLines", "\r\n\r\n", {"", ""}, {"crlf", "crlf"}, false, false, false},
        SplitCase{"Cp437", "\xC4\xC4\r\n", {"\u2500\u2500"}, {"crlf"}, false, false, false},
        SplitCase{"Utf8", "\u2500\u2500\r\n", {"\u2500\u2500"}, {"crlf"}, true, false, false},
        SplitCase{"Utf8WithItsMark", "\xEF\xBB\xBFx\n", {"x"}, {"lf"}, true, true, false},
        SplitCase{"MarkBeforeCp437Bytes",
                  "\xEF\xBB\xBF\xC4\r\n",
                  {"\u2500"},
                  {"crlf"},
                  false,
                  true,
                  false},
        SplitCase{"DosEndOfFile", "x\r\n\x1A", {"x"}, {"crlf"}, false, false, true}),
    testing_support::CaseName());

}  // namespace
