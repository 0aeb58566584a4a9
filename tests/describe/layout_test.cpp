// Reading a description file: the lines before "!begin", the template's end
// line, enums and their value lists.
#include <gtest/gtest.h>

#include <string>

#include "pcinames/database.h"
#include "pcinames/describe.h"

namespace talvik {
namespace {

bool Read(const std::string& file, DeviceDescription& description) {
  LineStream stream = StreamOfText(file);
  return ReadDescription(stream, description);
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. A
// refused file is reported with its text, and the caller goes on with whatever the description
// then holds.
DeviceDescription ReadOk(const std::string& file) {
  DeviceDescription description;
  EXPECT_TRUE(Read(file, description)) << file;
  return description;
}

TEST(DescriptionLayout, TemplateAndEnums) {
  // The first list drops its blank lines and trims "  first  " and "\tsecond", while the next
  // "!end" lies outside any list and does nothing. Inside "nested", "!enum inside" is an ordinary
  // value, and "!endless" closes the list because it begins with "!end".
  DeviceDescription d = ReadOk(
      "; header lines are skipped\n"
      "!begin anything here\n"
      "Mode %[40](mode)\n"
      "!end\n"
      "text between lists\n"
      "!enum mode  \n"
      "  first  \n"
      "\n"
      "\tsecond\n"
      "   \n"
      "!end\n"
      "!end ignored too\n"
      "!enum\tnested\n"
      "!enum inside\n"
      "!endless\n");
  EXPECT_EQ(d.text, "Mode %[40](mode)\n");
  ASSERT_EQ(d.enums.size(), 2u);
  EXPECT_EQ(d.enums[0].name, "mode  ");  // trailing white space stays
  EXPECT_EQ(d.enums[0].values, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(d.enums[1].name, "nested");
  EXPECT_EQ(d.enums[1].values, (std::vector<std::string>{"!enum inside"}));
}

TEST(DescriptionLayout, FirstRegionLineNeverEndsTheTemplate) {
  EXPECT_EQ(ReadOk("!begin\n!end\nbody\n!end\n!enum e\nv\n").text, "!end\nbody\n");
  // An empty first line does not let the second one end it either.
  DeviceDescription d = ReadOk("!begin\n\n!end\nbody\n");
  EXPECT_EQ(d.text, "\n!end\nbody\n");
  EXPECT_TRUE(d.enums.empty());
}

TEST(DescriptionLayout, WithoutEndTheWholeRegionIsTheTemplate) {
  // Without an "!end" before it, "!enum e" stays template text, and the unfinished last line is
  // kept without a newline being added.
  DeviceDescription d = ReadOk("!begin\nline one\n!enum e\nlast line");
  EXPECT_EQ(d.text, "line one\n!enum e\nlast line");
  EXPECT_TRUE(d.enums.empty());
}

// A list starts only where "!enum" is followed by white space.
TEST(DescriptionLayout, EnumKeywordNeedsWhiteSpaceAfterIt) {
  // A newline counts as the white space, so "!enum\nv\n" starts a list with an empty name, while
  // "!enum" at the very end of the file starts none.
  struct {
    const char* after;  // the text after the template's "!end" line
    std::vector<std::string> names;
  } cases[] = {
      {"!enum bad\nv\n", {"bad"}},
      {"!enum\tbad\nv\n", {"bad"}},
      {"!enum  bad \nv\n", {"bad "}},
      {"!enumbad\nv\n", {}},
      {"!enum-x\nv\n", {}},
      {"!enum\nv\n", {""}},
      {"!enum", {}},
      {"!enumbad\n!enum ok\n", {"ok"}},
  };
  for (const auto& c : cases) {
    DeviceDescription d = ReadOk(std::string("!begin\nt\n!end\n") + c.after);
    std::vector<std::string> names;
    for (const EnumList& list : d.enums) names.push_back(list.name);
    EXPECT_EQ(names, c.names) << c.after;
  }
}

TEST(DescriptionLayout, EnumbadLineIsNoEnum) {
  DeviceDescription d = ReadOk("!begin\n[%(bad)]\n!end\n!enumbad\nvalue\n!end\n");
  EXPECT_TRUE(d.enums.empty());
  std::uint8_t image[256] = {};
  std::string out;
  InterpretDescription(out, image, d);
  // The literal is split after the first \xFE because a hex escape takes in all the hex digits
  // that follow, and the "e" of "enum" is one.
  EXPECT_EQ(out,
            "[\xFE"
            "enum"
            "\xFE]\n");
}

TEST(DescriptionLayout, EnumRunningToTheEndOfTheFile) {
  DeviceDescription d = ReadOk("!begin\nt\n!end\n!enum a\nx\ny");
  ASSERT_EQ(d.enums.size(), 1u);
  EXPECT_EQ(d.enums[0].values, (std::vector<std::string>{"x", "y"}));
}

TEST(DescriptionLayout, RefusedFiles) {
  DeviceDescription d;
  EXPECT_FALSE(Read("", d));
  // "!begin" counts only at the very start of a line.
  EXPECT_FALSE(Read("no begin line\n !begin indented\n", d));
  EXPECT_FALSE(Read("header\n!begin\n", d));  // nothing after it
  EXPECT_FALSE(Read("!begin", d));
}

TEST(DescriptionLayout, LongBeginLineIsSkippedWhole) {
  std::string file = "!begin" + std::string(700, 'x') + "\nbody\n";
  EXPECT_EQ(ReadOk(file).text, "body\n");
}

// The region is 100 bytes too long, yet the file is accepted and its text cut, not refused.
TEST(DescriptionLayout, RegionIsCutAtItsLimit) {
  std::string file = "!begin\n" + std::string(kRegionLimit + 100, 'a');
  EXPECT_EQ(ReadOk(file).text.size(), kRegionLimit);
}

// The offset in %[40] is hexadecimal. Byte 40h holds 1, which picks the second value, "one", since
// values count from 0 and the blank line is not one. "%[40]3d" pads the same byte to three
// columns, giving "  1" after the literal space.
TEST(DescriptionLayout, ExpandsWithItsEnums) {
  DeviceDescription d = ReadOk("!begin\n[%[40](m)] %[40]3d\n!end\n!enum m\nzero\n\none\n!end\n");
  std::uint8_t image[256] = {};
  image[0x40] = 1;
  std::string out;
  InterpretDescription(out, image, d);
  EXPECT_EQ(out, "[one]   1\n");
}

}  // namespace
}  // namespace talvik
