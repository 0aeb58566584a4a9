// FindTextInFile cases that the Windows probe's table (tests/os) leaves out:
// the comparison is case-sensitive, and a name on a drive that does not
// exist is simply not found.
#include <gtest/gtest.h>

#include "report/lines.h"
#include "tests/report/report_pc.h"

namespace {

using namespace hminfo;

TEST(FindText, ComparesCaseSensitively) {
  report_testing::ReportPc pc;
  pc.WriteFile("SYSTEM.BIN", "version 5, VERSION 6");
  std::string window = "unchanged";
  EXPECT_FALSE(FindTextInFile("C:\\SYSTEM.BIN", "Version", window));
  EXPECT_EQ(window, "unchanged");
  EXPECT_TRUE(FindTextInFile("C:\\SYSTEM.BIN", "VERSION", window));
  EXPECT_EQ(window, "VERSION 6");
}

TEST(FindText, MissingFileOrDriveIsNotFound) {
  report_testing::ReportPc pc;
  std::string window;
  EXPECT_FALSE(FindTextInFile("C:\\NONE.SYS", "MS-DOS", window));
  EXPECT_FALSE(FindTextInFile("Q:\\NODRIVE.SYS", "MS-DOS", window));
}

}  // namespace
