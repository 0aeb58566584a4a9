// Pulling a text out of a (possibly binary) file with FindTextInFile.
#include <gtest/gtest.h>

#include "report/lines.h"
#include "tests/report/report_pc.h"

namespace {

using namespace hminfo;

struct FindCase {
  const char* name;
  std::string content;
  std::string key;
  bool found;
  std::string window;
};

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsTheKeyAndWhatFollows) {
  const FindCase& c = GetParam();
  report_testing::ReportPc pc;
  pc.WriteFile("SYSTEM.BIN", c.content);
  std::string window = "unchanged";
  EXPECT_EQ(FindTextInFile("C:\\SYSTEM.BIN", c.key, window), c.found);
  EXPECT_EQ(window, c.found ? c.window : "unchanged");
}

const std::string kFiller(300, '.');
using namespace std::string_literals;
const std::string kBinary = "MZ\x00\x01\r\n\x1A Version 4.10.1998\r\n\x00\xFF tail"s;

const FindCase kFindCases[] = {
    {"EmptyFile", "", "Version", false, ""},
    {"KeyAbsent", "nothing to see", "Version", false, ""},
    {"CaseSensitive", "version 5", "Version", false, ""},
    {"KeyAtTheEnd", "abc Version", "Version", true, "Version"},
    {"KeyAtTheStart", "Version 6.22 rest", "Version", true, "Version 6.22 rest"},
    {"BinaryBytesKept", kBinary, "Version", true, kBinary.substr(8)},
    {"KeyFarIntoTheFile", kFiller + "Version 7" + kFiller, "Version", true,
     "Version 7" + kFiller.substr(0, 241)},
    {"KeyAcrossTheWindowEdge", std::string(249, '.') + "Ver" + "sion!", "Version", true,
     "Version!"},
    {"WindowOfAtMost250", "Key" + std::string(1000, 'x'), "Key", true,
     "Key" + std::string(247, 'x')},
};
INSTANTIATE_TEST_SUITE_P(Files, FindTextTest, ::testing::ValuesIn(kFindCases),
                         [](const ::testing::TestParamInfo<FindCase>& c) {
                           return std::string(c.param.name);
                         });

TEST(FindText, MissingFileIsNotFound) {
  report_testing::ReportPc pc;
  std::string window;
  EXPECT_FALSE(FindTextInFile("C:\\NONE.SYS", "MS-DOS", window));
  EXPECT_FALSE(FindTextInFile("Q:\\NODRIVE.SYS", "MS-DOS", window));
}

}  // namespace
