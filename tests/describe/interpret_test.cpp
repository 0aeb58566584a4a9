// The template interpreter and the register selector over a configuration
// image set up per case.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pcinames/describe.h"

namespace talvik {
namespace {

using Bytes = std::vector<std::pair<int, std::uint8_t>>;

std::array<std::uint8_t, 256> Image(Bytes bytes) {
  std::array<std::uint8_t, 256> image{};
  for (auto [offset, value] : bytes) image[offset] = value;
  return image;
}

std::string Expand(const std::string& text, Bytes bytes = {}, std::vector<EnumList> enums = {}) {
  auto image = Image(bytes);
  DeviceDescription description{text, std::move(enums)};
  std::string out;
  InterpretDescription(out, image.data(), description);
  return out;
}

struct Case {
  const char* text;
  Bytes bytes;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class Fragment : public ::testing::TestWithParam<Case> {};

TEST_P(Fragment, Expands) {
  const Case& c = GetParam();
  std::vector<EnumList> enums = {{"mode", {"first", "second", "third"}}};
  EXPECT_EQ(Expand(c.text, c.bytes, enums), c.expected) << "template: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    TableOfFragments, Fragment,
    ::testing::Values(Case{"%[04:2]5Y", {{0x04, 0x04}}, "  Yes"},
                      Case{"%[04:2]5Y", {{0x04, 0xFB}}, "   No"},
                      Case{"%[10:0-31]8x", {{0x13, 0xFE}}, "FE000000"},
                      Case{"%[10:0-15]x", {{0x10, 0x80}, {0x11, 0x12}}, "1280"},
                      Case{"%[40:8-11]x", {{0x41, 0x3C}}, "C"},
                      Case{"%[40:7-8]2b", {{0x40, 0x80}, {0x41, 0x01}}, "11"},
                      Case{"%[40:3-0]d", {{0x40, 0xF9}}, "9"},
                      Case{"%[40:0-3*4+-2]d", {{0x40, 0x05}}, "18"},
                      Case{"%[40]{abc}", {{0x40, 7}}, "c"}, Case{"%[40]{abc}", {{0x40, 1}}, "b"},
                      Case{"%[40]5/busy/", {{0x40, 1}}, " busy"}, Case{"%[40]5/busy/", {}, " ----"},
                      Case{"%[40](mode)", {{0x40, 2}}, "third"},
                      Case{"%[40](mode)", {{0x40, 50}}, ""}, Case{"%z", {}, "%"}));

INSTANTIATE_TEST_SUITE_P(
    Conversions, Fragment,
    ::testing::Values(
        Case{"%d|%e|%E", {}, "0|disable|enable"}, Case{"%[40]4d", {{0x40, 42}}, "  42"},
        Case{"%[40]1d", {{0x40, 123}}, "123"},  // never truncated
        Case{"%[40]4x", {{0x40, 0xAB}}, "00AB"}, Case{"%[40]5o", {{0x40, 8}}, "00010"},
        Case{"%[40]4b", {{0x40, 5}}, "0101"}, Case{"%[40]b", {}, "0"},
        Case{"%[40]8e|%[40]8E", {{0x40, 1}}, "  enable| disable"},
        Case{"%[40]3y%[40]3n", {{0x40, 1}}, "  Y  N"}, Case{"%y%n", {}, "NY"},
        Case{"%[40]Y|%[40]N|%1Y|%5N", {{0x40, 1}}, "Yes| No| No|  Yes"},
        Case{"%[40]2f%2f", {{0x40, 1}}, " \xFB -"}, Case{"%f", {}, "-"},
        Case{"%[40]3{}", {{0x40, 1}}, "  "}, Case{"%[40]|off;on;auto|", {{0x40, 1}}, "on"},
        Case{"%[40]|off;on;auto|", {{0x40, 9}}, "auto"}, Case{"%[40]6|off;on|", {}, "   off"},
        Case{"%[40]|a;b;c;d;e|", {{0x40, 3}}, "d;e"}, Case{"%[40]|a;b;c;d;e|", {{0x40, 7}}, "d;e"},
        Case{"100%%", {}, "100%"}, Case{"%[40]3%", {}, "%"}, Case{"%[4a]12q!", {}, "%[4a]12!"},
        Case{"a%\nb", {}, "ab"}, Case{"a%[40]2\nb", {}, "ab"}, Case{"x%! note\ny", {}, "x\ny"},
        Case{"x%! at the end", {}, "x"},
        // An unclosed "/" or "|" prints nothing and drops one character.
        Case{"%/abc", {}, "bc"}, Case{"%|abc", {}, "bc"},
        // The end inside a directive ends all.
        Case{"a%", {}, "a"}, Case{"a%[40:1", {}, "a"}, Case{"a%[40]12", {}, "a"}));

// A "{" or "(" without its closing character runs into the end of the
// template: what came before stands, and nothing after it is printed.
INSTANTIATE_TEST_SUITE_P(
    UnclosedBraceOrParenthesis, Fragment,
    ::testing::Values(Case{"before [%[41]{abc\nmore lines\n%d\n", {{0x41, 1}}, "before ["},
                      Case{"before [%[41](name\nmore lines\n%d\n", {{0x41, 1}}, "before ["},
                      Case{"%{", {}, ""}, Case{"x%(", {}, "x"}, Case{"a%5{bc)", {}, "a"},
                      Case{"a%(bc}", {}, "a"},
                      Case{"%[40]{a\nb}c", {{0x40, 1}}, "\nc"}));  // closed on a later line

INSTANTIATE_TEST_SUITE_P(Escapes, Fragment,
                         ::testing::Values(Case{"a\\tb\\\\c\\%d\\n", {}, "a\tb\\c%dn"},
                                           Case{"a\\\nb", {}, "a\nb"}, Case{"ab\\", {}, "ab"}));

INSTANTIATE_TEST_SUITE_P(
    Selectors, Fragment,
    ::testing::Values(
        Case{"%[40|:4-7]x", {{0x40, 0xA5}}, "A5A"},               // nibbles folded
        Case{"%[4|1]x", {{0x04, 0x12}, {0x41, 0x34}}, "1234"},    // one digit builds on 0x04
        Case{"%[4|123]x", {{0x04, 0x12}, {0x23, 0x34}}, "1234"},  // last two digits count
        Case{"%[40:8-15|:0-7]x", {{0x41, 0xAB}}, "ABAB"},         // adjusted offset carries
        Case{"%[40[41]x", {{0x40, 0x12}, {0x41, 0x34}}, "1234"},  // "[" also starts a term
        Case{"%[40:0-3<4]x", {{0x40, 0x05}}, "50"}, Case{"%[40:0-3<40]x", {{0x40, 0x05}}, "0"},
        Case{"%[40*0]d|%[40*]d|%[40+]d", {{0x40, 7}}, "7|7|7"},
        Case{"%[40+10]d|%[40+-10]x", {{0x40, 7}}, "17|FFFFFFFD"},
        Case{"%[40:5]d%[40:6]d", {{0x40, 0x20}}, "10"},
        Case{"%[40:0-40]x", {{0x40, 0x78}, {0x41, 0x56}, {0x42, 0x34}, {0x43, 0x12}}, "12345678"},
        Case{"%[40:31]d", {{0x43, 0x80}}, "1"},
        Case{"%[40|41|42|43]8x",
             {{0x40, 0x11}, {0x41, 0x22}, {0x42, 0x33}, {0x43, 0x44}},
             "11223344"},
        Case{"%[40|41|42|43|44]8x", {{0x40, 0x11}, {0x44, 0x55}}, "00000055"},  // shifted out
        Case{"%[40]X", {}, "%[40]"},                         // selector text echoed
        Case{"%[40:0-1]-2d", {{0x40, 3}}, "%[40:0-1]2d"}));  // "-" ends the selector

// Reads that reach past the image give zero bytes for the missing part.
INSTANTIATE_TEST_SUITE_P(PastTheImage, Fragment,
                         ::testing::Values(Case{"%[FF:0-15]x", {{0xFF, 0x12}}, "12"},
                                           Case{"%[FF:8-15]x", {{0xFF, 0x12}, {0x00, 0x34}}, "0"},
                                           Case{"%[FE:0-31]x", {{0xFE, 0x01}, {0xFF, 0x02}}, "201"},
                                           Case{"%[00:4000000000]d", {{0x00, 0xFF}}, "0"},
                                           Case{"%[FF:8|1]x", {{0x01, 0x01}, {0xFF, 0x00}}, "1"}));

TEST(Selector, MovesPastItsClosingBracket) {
  auto image = Image({{0x40, 0xA5}});
  std::uint32_t value = 0;
  std::size_t position = 1;
  EXPECT_TRUE(ParseSelector("%[40|:4-7]3x", &position, image.data(), &value));
  EXPECT_EQ(value, 0xA5Au);
  EXPECT_EQ(position, 10u);  // at the width
  position = 1;
  EXPECT_FALSE(ParseSelector("%[40|:4", &position, image.data(), &value));
}

TEST(Selector, HugeBitNumbersStayInsideTheImage) {
  auto image = Image({});
  image.fill(0xFF);
  std::uint32_t value = 7;
  std::size_t position = 0;
  // lo and hi both far past bit 31: one bit, from far past the image.
  ASSERT_TRUE(ParseSelector("[FF:4294967295-4294967290]", &position, image.data(), &value));
  EXPECT_EQ(value, 0u);
  position = 0;
  // A range starting above bit 31 that gets clamped keeps one bit.
  ASSERT_TRUE(ParseSelector("[00:40-100]", &position, image.data(), &value));
  EXPECT_EQ(value, 1u);
}

struct WideCase {
  const char* conversion;  // after "%[40]" and the width
  std::uint8_t value;      // of register 0x40
  std::string lead;        // what precedes the padding
  char pad;
  std::string tail;    // what follows it
  std::size_t length;  // of the whole output
};

// Wide fields are padded in full, up to the widest a 16-bit number holds;
// a wider one in the file is taken as that widest.
TEST(Widths, PaddingIsNeverCut) {
  const std::string marker =
      "\xFE"
      "enum"
      "\xFE";
  const WideCase cases[] = {
      {"d", 7, "", ' ', "7", 2000},         {"x", 0xAB, "", '0', "AB", 2000},
      {"o", 8, "", '0', "10", 2000},        {"b", 5, "", '0', "101", 2000},
      {"e", 1, "", ' ', "enable", 2000},    {"Y", 0, "", ' ', "No", 2000},
      {"y", 1, "", ' ', "Y", 2000},         {"n", 1, "", ' ', "N", 2000},
      {"f", 1, "", ' ', "\xFB", 2000},      {"{abc}", 1, "", ' ', "b", 2000},
      {"/busy/", 1, "", ' ', "busy", 2000}, {"|off;on|", 0, "", ' ', "off", 2000},
      {"(mode)", 1, "two", ' ', "", 2000},  {"(zzz)", 0, marker, ' ', "", 2005},
  };
  std::vector<EnumList> enums = {{"mode", {"one", "two"}}};
  for (const WideCase& c : cases) {
    for (auto [width, length] : {std::pair<const char*, std::size_t>{"2000", c.length},
                                 {"32767", c.length + 30767},
                                 {"32768", c.length + 30767},
                                 {"99999999999999999999", c.length + 30767}}) {
      const std::string text = std::string("%[40]") + width + c.conversion;
      std::string out = Expand(text, {{0x40, c.value}}, enums);
      ASSERT_EQ(out.size(), length) << text;
      EXPECT_EQ(out.substr(0, c.lead.size()), c.lead) << text;
      EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << text;
      std::string padding = out.substr(c.lead.size(), length - c.lead.size() - c.tail.size());
      EXPECT_EQ(padding, std::string(padding.size(), c.pad)) << text;
    }
  }
}

// With a drain the expansion comes in pieces, together the same text.
TEST(Widths, DrainTakesTheExpansionInPieces) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "%[40]32767d|";
  auto image = Image({{0x40, 9}});
  DeviceDescription description{text, {}};
  std::string whole;
  InterpretDescription(whole, image.data(), description);
  ASSERT_EQ(whole.size(), 20u * 32768);

  std::string out, drained;
  int pieces = 0;
  InterpretDescription(out, image.data(), description, [&](std::string& piece) {
    EXPECT_LT(piece.size(), kOutputPiece + kWidthLimit + 1);
    drained += piece;
    piece.clear();
    ++pieces;
  });
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(drained + out, whole);
}

class EnumConversion : public ::testing::Test {
 protected:
  std::vector<EnumList> enums = {
      {"mode select", {"alpha", "beta"}}, {"mode", {"one", "t\\wo", "a\\tb", "x\\"}}, {"tab", {}}};
  std::string Run(const std::string& text, std::uint8_t value) {
    return Expand(text, {{0x40, value}}, enums);
  }
};

TEST_F(EnumConversion, ExactMatchBeforePrefix) {
  EXPECT_EQ(Run("%[40](mode)", 0), "one");
  EXPECT_EQ(Run("%[40](mo)", 1), "beta");
  EXPECT_EQ(Run("%[40]()", 0), "alpha");  // an empty name matches the first enum
  EXPECT_EQ(FindEnum("mode select x", enums), nullptr);
}

TEST_F(EnumConversion, MissingEnumPrintsItsMarker) {
  EXPECT_EQ(Run("%[40](zzz)|", 0),
            "\xFE"
            "enum"
            "\xFE|");
  EXPECT_EQ(Run("%[40]4(zzz)|", 0),
            "\xFE"
            "enum"
            "\xFE   |");  // width - 1 spaces
}

TEST_F(EnumConversion, EscapesAndLeftAlignedWidth) {
  EXPECT_EQ(Run("%[40]5(mode)|", 0), "one  |");
  EXPECT_EQ(Run("%[40]5(mode)|", 1), "two  |");
  EXPECT_EQ(Run("%[40]5(mode)|", 2), "a\tb   |");  // the tab takes no column
  EXPECT_EQ(Run("%[40]4(mode)|", 3), "x  |");      // a closing backslash takes one
  EXPECT_EQ(Run("%[40]2(mode)|", 0), "one|");
  EXPECT_EQ(Run("%[40]3(tab)|", 0), "   |");
}

}  // namespace
}  // namespace talvik
