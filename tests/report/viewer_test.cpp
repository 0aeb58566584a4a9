// The report viewer on the 50-row screen: scrolling keys, leaving, printing
// and the bright labels.
#include "report/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "platform/console.h"
#include "report/lines.h"
#include "tests/report/report_pc.h"

namespace {

using namespace hminfo;
using report_testing::ReportPc;

constexpr std::uint8_t kEnter = 13;

class ViewerTest : public ::testing::Test {
 protected:
  void Fill(int lines) {
    for (int i = 1; i <= lines; ++i) AddLine(LineFor(i));
    // The mode is set after the lines are added, because AddLine echoes to the screen and the
    // viewer is to start on the 50-row one.
    SetTextMode(TextMode::kColor80x50);
  }
  static std::string LineFor(int line) {
    return line > 2 ? " detail " + std::to_string(line) : "head";
  }

  // The number of the report line on row 1, checked against all 49 rows.
  int ShownTopLine() {
    // Each possible top line is tried against the screen. Going one past LineCount lets an empty
    // report match at 1.
    for (int top = 1; top <= State().LineCount + 1; ++top) {
      bool match = true;
      for (int row = 1; row <= 49 && match; ++row) {
        int line = top + row - 1;
        // Rows past the report must be empty, and trailing blanks are taken off because RowText
        // returns its text without them.
        std::string expected = line <= State().LineCount ? State().ReportLines[line] : "";
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        match = pc_.console().RowText(row) == expected;
      }
      if (match) return top;
    }
    // No top line is ever 0, so this value makes the comparison in the test fail when the screen
    // matches no position.
    return 0;
  }

  std::uint8_t AttributeAt(int column, int row) { return pc_.console().At(column, row).attribute; }

  ReportPc pc_;
};

struct KeyCase {
  int lines;
  std::vector<std::uint8_t> scanCodes;  // extended keys, then Escape
  int topLine;
};

// GoogleTest uses this to describe a failing case in words instead of printing its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.lines << " lines, " << c.scanCodes.size() << " keys, top line " << c.topLine;
}

class ViewerKeyTest : public ViewerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ViewerKeyTest, ScrollsToTheExpectedTopLine) {
  Fill(GetParam().lines);
  for (std::uint8_t scan : GetParam().scanCodes) pc_.console().PushExtendedKey(scan);
  pc_.console().PushKey(27);
  // If the viewer read on after Escape, this key would be gone and the count below would be 0.
  pc_.console().PushKey('x');  // after leaving, this one stays queued
  ViewReport();
  EXPECT_EQ(ShownTopLine(), GetParam().topLine);
  EXPECT_EQ(pc_.console().QueuedKeys(), 1u);
}

using S = std::vector<std::uint8_t>;
constexpr std::uint8_t Up = vpc::kScanUp, Down = vpc::kScanDown, Left = vpc::kScanLeft,
                       Right = vpc::kScanRight, PgUp = vpc::kScanPageUp, PgDn = vpc::kScanPageDown;

// A page is 49 rows and the report ends with one empty line, so 100 lines allow top lines up to
// 101 - 49 + 1 = 53. Page Down goes from 1 to 50, then would reach 99 but stops at 53; Page Up
// goes back to 4 and then stops at 1. With 49 lines the limit is 2, and with 10 everything fits
// and the view stays at 1. Left and Right move one line like Up and Down.
const KeyCase kKeyCases[] = {
    {10, S{}, 1},
    {10, S{Down, PgDn, Right, Up, PgUp, Left}, 1},
    {49, S{Down}, 2},
    {49, S{Down, Down, Right}, 2},
    {49, S{Down, Up, Up}, 1},
    {49, S{PgDn}, 2},
    {100, S{PgDn}, 50},
    {100, S{PgDn, PgDn}, 53},
    {100, S{PgDn, PgDn, PgDn, Down}, 53},
    {100, S{PgDn, PgDn, PgUp}, 4},
    {100, S{PgDn, PgDn, PgUp, PgUp}, 1},
    {100, S(29, Down), 30},
    {100,
     [] {
       // Parentheses make 29 copies of the key; braces would make a list of two numbers. The top
       // line is then 30, less than a page from the start, so Page Up stops at 1.
       S keys(29, Right);
       keys.push_back(PgUp);
       return keys;
     }(),
     1},
    {100, S{PgDn, Left, Left, Up}, 47},
    {0, S{Down, PgDn}, 1},
};
INSTANTIATE_TEST_SUITE_P(Keys, ViewerKeyTest, ::testing::ValuesIn(kKeyCases));

TEST_F(ViewerTest, FirstScreenShowsLinesAndOneEmptyLineAndTheHelpBar) {
  Fill(10);
  // No key is queued, yet the viewer draws its first screen and returns.
  ViewReport();
  for (int row = 1; row <= 10; ++row)
    EXPECT_EQ(pc_.console().RowText(row), State().ReportLines[row]);
  EXPECT_EQ(pc_.console().RowText(11), "");
  EXPECT_EQ(pc_.console().RowText(50),
            std::string(14, ' ') + "  Use Arrow & Page keys to move, other to exit");
  // Attribute 0x1F is bright white on blue. Checking columns 1 and 80 shows that the bar spans the
  // row, and the check on row 49 that it does not spill upwards.
  EXPECT_EQ(AttributeAt(1, 50), 0x1F);
  EXPECT_EQ(AttributeAt(80, 50), 0x1F);
  EXPECT_EQ(AttributeAt(80, 49), 0x07);
}

TEST_F(ViewerTest, LeavesOnEnterOrAnyOtherExtendedKey) {
  Fill(60);
  for (bool extended : {false, true}) {
    if (extended)
      pc_.console().PushExtendedKey(vpc::kScanF1);
    else
      pc_.console().PushKey(kEnter);
    pc_.console().PushExtendedKey(Down);
    ViewReport();
    // An extended key counts as two queued entries, so the untouched Down key accounts for both.
    EXPECT_EQ(pc_.console().QueuedKeys(), 2u);
    // The view has not moved either, so Down was not acted on. What is left in the queue is then
    // read away for the next round.
    EXPECT_EQ(ShownTopLine(), 1);
    while (pc_.console().QueuedKeys() > 0) pc_.console().ReadKey();
  }
}

TEST_F(ViewerTest, PrintsAllLinesAndOneEmptyLineThenKeepsGoing) {
  Fill(12);
  // Capital and small P both print, and the viewer goes on reading keys after each, so the whole
  // report comes out twice.
  pc_.console().PushKey('P');
  pc_.console().PushKey('p');
  pc_.console().PushKey(27);
  ViewReport();
  std::string once;
  for (int i = 1; i <= 12; ++i) once += State().ReportLines[i] + "\r\n";
  // One empty line closes each printout and keeps the two copies apart.
  once += "\r\n";
  EXPECT_EQ(pc_.dos().PrinterOutput(), once + once);
  EXPECT_EQ(pc_.console().QueuedKeys(), 0u);
}

TEST_F(ViewerTest, PrintingWithoutPrinterStaysInTheViewer) {
  Fill(60);
  pc_.dos().SetPrinterOffline();
  pc_.console().PushKey('p');
  pc_.console().PushExtendedKey(Down);
  pc_.console().PushKey(27);
  ViewReport();
  // The Down key after the failed printing still moved the view from 1 to 2, so the viewer neither
  // left nor stopped.
  EXPECT_EQ(ShownTopLine(), 2);
}

TEST_F(ViewerTest, LabelsOfHeadingsAreBright) {
  AddLine("== System Configuration Report - Created by HMInfo v2.30 ==");
  AddLine("at 14:30:59 on Thursday, 7 December 2000");
  AddLine("Memory Size: 64 Mb");
  AddLine(" CDROM Drive: E:");
  AddLine("Drive Controllers:");
  AddLine("Applications: none, really");
  AddLine(" ");
  SetTextMode(TextMode::kColor80x50);
  ViewReport();
  // Turns a row into one letter for each character: B for bright white (15), n for normal grey (7)
  // and ? for another attribute, so one comparison checks where the colours change.
  auto attributes = [&](int row) {
    std::string text = pc_.console().RowText(row);
    std::string marks;
    for (int column = 1; column <= static_cast<int>(text.size()); ++column)
      marks += AttributeAt(column, row) == 15 ? 'B' : AttributeAt(column, row) == 7 ? 'n' : '?';
    return marks;
  };
  EXPECT_EQ(attributes(1), std::string(59, 'B'));
  // The first two lines are bright throughout; the colon in the time does not end the label here.
  EXPECT_EQ(attributes(2), std::string(40, 'B'));
  // From the third line on, the label runs up to and including the first colon: "Memory Size:" has
  // 12 characters, and the 6 of " 64 Mb" stay normal.
  EXPECT_EQ(attributes(3), std::string(12, 'B') + std::string(6, 'n'));
  // A line that starts with a blank is a detail, so it has no bright label although it contains a
  // colon.
  EXPECT_EQ(attributes(4), std::string(16, 'n'));
  EXPECT_EQ(attributes(5), std::string(18, 'B'));
  EXPECT_EQ(attributes(6), std::string(13, 'B') + std::string(13, 'n'));
}

// The BIOS's last-row byte at 0040:0084, as the display left it after the
// mode set, sets the page: an EGA's 43 rows give 42 report rows over the
// help bar, a 24-row terminal 23; values no display gives (nothing at all,
// fewer than 20 rows, nonsense) mean a VGA's 50.
TEST_F(ViewerTest, PageFitsTheRowsTheBiosReports) {
  // The byte holds the number of the last row counted from 0, so the screen has one row more: 42
  // means 43 rows. The smallest value accepted is 19, for 20 rows; 18 falls back to 50, as does 50
  // itself, which would mean 51.
  const std::pair<std::uint8_t, int> cases[] = {{0, 50},  {18, 50}, {19, 20}, {23, 24}, {42, 43},
                                                {46, 47}, {49, 50}, {50, 50}, {255, 50}};
  for (const auto& [lastRow, screenRows] : cases) {
    // Each case has its own PC, whose constructor clears the lines stored for the case before.
    ReportPc pc;
    for (int i = 1; i <= 100; ++i) AddLine("line " + std::to_string(i));
    SetTextMode(TextMode::kColor80x50);
    // Segment 0x40 times 16 plus offset 0x84 is 0x484. The byte is written after the mode set,
    // which would otherwise replace it.
    pc.machine()->memory().Write8(0x484, lastRow);
    int pageRows = screenRows - 1;
    pc.console().PushExtendedKey(PgDn);
    pc.console().PushExtendedKey(Down);
    pc.console().PushKey(27);
    ViewReport();
    // Page Down moved one page, Down one more row.
    int top = std::min(1 + pageRows, 101 - (pageRows - 1)) + 1;
    EXPECT_EQ(pc.console().RowText(1), "line " + std::to_string(top)) << int{lastRow};
    EXPECT_EQ(pc.console().RowText(pageRows), "line " + std::to_string(top + pageRows - 1))
        << int{lastRow};
    EXPECT_EQ(pc.console().RowText(screenRows),
              std::string(14, ' ') + "  Use Arrow & Page keys to move, other to exit")
        << int{lastRow};
    // On a display with fewer rows nothing may be drawn below the help bar.
    for (int row = screenRows + 1; row <= 50; ++row)
      EXPECT_EQ(pc.console().RowText(row), "") << int{lastRow} << " row " << row;
  }
}

TEST_F(ViewerTest, ShowLineBeyondTheReportIsEmpty) {
  Fill(3);
  GotoXY(1, 1);
  ShowLine(4);
  ShowLine(1000);
  ShowLine(-1);
  // Line numbers past the end, or negative, write no text, so the cursor is still in column 1.
  EXPECT_EQ(pc_.console().CursorColumn(), 1);
}

}  // namespace
