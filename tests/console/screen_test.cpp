// The virtual text screen: modes, windows, writing with wrap and scroll
// inside the window, insert and delete line, colours, the cursor and the
// INT 0x10 services that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "tests/support/test_machine.h"
#include "virtualpc/console/console.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  vpc::Console& screen() { return pc->console(); }
  // The characters of `row` from `left` to `right`, blanks kept.
  std::string Span(int row, int left, int right) {
    std::string text;
    for (int column = left; column <= right; ++column)
      text += static_cast<char>(screen().At(column, row).character);
    return text;
  }
  // Fills the whole screen with a different letter on each row.
  void FillRows() {
    SetTextWindow(1, 1, 80, screen().Rows());
    for (int row = 1; row <= screen().Rows(); ++row) {
      GotoXY(1, row);
      ConsoleWrite(std::string(row == screen().Rows() ? 79 : 80, static_cast<char>('A' + row - 1)));
    }
  }

  testing_support::TestMachine pc;
};

TEST_F(ScreenTest, StartsAsAnEmpty80x25ColourScreen) {
  EXPECT_EQ(screen().Mode(), TextMode::kColor80x25);
  EXPECT_EQ(screen().Rows(), 25);
  EXPECT_EQ(screen().Window(), (vpc::TextWindow{1, 1, 80, 25}));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(screen().At(80, 25), (vpc::ScreenCell{' ', 0x07}));
  EXPECT_TRUE(screen().CursorVisible());
}

TEST_F(ScreenTest, WindowClearAndPositionsAreWindowRelative) {
  ConsoleWrite("outside");
  SetTextAttribute(0x1F);
  SetTextWindow(11, 6, 30, 10);
  EXPECT_EQ(screen().CursorColumn(), 11);
  EXPECT_EQ(screen().CursorRow(), 6);
  ClearWindow();
  EXPECT_EQ(screen().At(11, 6), (vpc::ScreenCell{' ', 0x1F}));
  EXPECT_EQ(screen().At(30, 10), (vpc::ScreenCell{' ', 0x1F}));
  EXPECT_EQ(screen().At(10, 6).attribute, 0x07);
  EXPECT_EQ(screen().At(31, 10).attribute, 0x07);
  EXPECT_EQ(screen().At(11, 11).attribute, 0x07);
  EXPECT_EQ(screen().RowText(1), "outside");

  GotoXY(5, 3);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(screen().CursorColumn(), 15);
  EXPECT_EQ(screen().CursorRow(), 8);
  ConsoleWrite("x");
  EXPECT_EQ(screen().At(15, 8), (vpc::ScreenCell{'x', 0x1F}));
  // Positions outside the window are ignored.
  for (auto [column, row] : {std::pair{0, 1}, {1, 0}, {21, 1}, {1, 6}}) {
    GotoXY(column, row);
    EXPECT_EQ(WhereX(), 6) << column << "," << row;
    EXPECT_EQ(WhereY(), 3) << column << "," << row;
  }
}

TEST_F(ScreenTest, ImpossibleWindowsAreIgnored) {
  SetTextWindow(5, 5, 20, 10);
  for (auto [left, top, right, bottom] : {std::tuple{0, 1, 80, 25},
                                          {1, 0, 80, 25},
                                          {1, 1, 81, 25},
                                          {1, 1, 80, 26},
                                          {20, 1, 10, 25},
                                          {1, 20, 80, 10},
                                          {1, 1, 80, 50}}) {
    SetTextWindow(left, top, right, bottom);
    EXPECT_EQ(screen().Window(), (vpc::TextWindow{5, 5, 20, 10}));
  }
  SetTextWindow(80, 25, 80, 25);  // one cell is a window
  EXPECT_EQ(screen().Window(), (vpc::TextWindow{80, 25, 80, 25}));
}

TEST_F(ScreenTest, WritingWrapsAndScrollsInsideTheWindow) {
  FillRows();
  SetTextAttribute(0x70);
  SetTextWindow(11, 6, 20, 8);  // 10 columns, 3 rows
  ConsoleWrite("0123456789abcdefghijKLMNO");
  EXPECT_EQ(Span(6, 11, 20), "0123456789");
  EXPECT_EQ(Span(7, 11, 20), "abcdefghij");
  EXPECT_EQ(Span(8, 11, 20), "KLMNOHHHHH");
  EXPECT_EQ(WhereX(), 6);
  EXPECT_EQ(WhereY(), 3);
  ConsoleWrite("\r\nnext");
  // The window scrolled up one row; the new row is blank in the attribute.
  EXPECT_EQ(Span(6, 11, 20), "abcdefghij");
  EXPECT_EQ(Span(7, 11, 20), "KLMNOHHHHH");
  EXPECT_EQ(Span(8, 11, 20), "next      ");
  EXPECT_EQ(screen().At(20, 8), (vpc::ScreenCell{' ', 0x70}));
  // Around the window nothing moved.
  EXPECT_EQ(Span(5, 1, 80), std::string(80, 'E'));
  EXPECT_EQ(Span(6, 1, 10) + Span(6, 21, 80), std::string(70, 'F'));
  EXPECT_EQ(Span(9, 1, 80), std::string(80, 'I'));
  // "\r" returns to the window's first column; "\b" goes back one.
  ConsoleWrite("\rN\bM");
  EXPECT_EQ(Span(8, 11, 14), "Mext");
}

TEST_F(ScreenTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  SetTextWindow(1, 1, 80, 25);
  GotoXY(80, 25);
  ConsoleWrite("Z");
  EXPECT_EQ(screen().RowText(24), std::string(79, ' ') + "Z");
  EXPECT_EQ(screen().RowText(25), "");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
  ConsoleWriteLine("line");
  EXPECT_EQ(screen().RowText(24), "line");
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(ScreenTest, InsertAndDeleteLineStayInsideTheWindow) {
  FillRows();
  SetTextAttribute(0x1E);
  SetTextWindow(11, 6, 20, 9);  // rows F G H I
  GotoXY(3, 2);                 // row G
  InsertLine();
  EXPECT_EQ(Span(6, 11, 20), "FFFFFFFFFF");
  EXPECT_EQ(Span(7, 11, 20), "          ");
  EXPECT_EQ(screen().At(11, 7).attribute, 0x1E);
  EXPECT_EQ(Span(8, 11, 20), "GGGGGGGGGG");
  EXPECT_EQ(Span(9, 11, 20), "HHHHHHHHHH");  // I fell out of the window
  EXPECT_EQ(Span(10, 11, 20), "JJJJJJJJJJ");
  EXPECT_EQ(Span(7, 1, 10), "GGGGGGGGGG");  // beside the window unchanged
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);

  DeleteLine();
  DeleteLine();
  EXPECT_EQ(Span(6, 11, 20), "FFFFFFFFFF");
  EXPECT_EQ(Span(7, 11, 20), "HHHHHHHHHH");
  EXPECT_EQ(Span(8, 11, 20), "          ");
  EXPECT_EQ(Span(9, 11, 20), "          ");
  EXPECT_EQ(Span(10, 1, 80), std::string(80, 'J'));
}

TEST_F(ScreenTest, FiftyRowModeWithTheSmallFont) {
  SetTextMode(TextMode::kColor80x50);
  EXPECT_EQ(screen().Rows(), 50);
  EXPECT_EQ(screen().Window(), (vpc::TextWindow{1, 1, 80, 50}));
  FillRows();
  EXPECT_EQ(screen().RowText(50), std::string(79, 'A' + 49));
  SetTextWindow(1, 40, 80, 50);
  GotoXY(1, 11);
  DeleteLine();
  EXPECT_EQ(screen().RowText(50), "");
  EXPECT_EQ(screen().RowText(49), std::string(80, 'A' + 48));
  ConsoleWrite("\n\nbottom");
  EXPECT_EQ(screen().RowText(50), "bottom");
  EXPECT_EQ(screen().RowText(39), std::string(80, 'A' + 38));  // above the window
  std::string text = screen().ScreenText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 49);

  // Back to 25 rows: cleared, and windows below row 25 are refused.
  SetTextMode(TextMode::kColor80x25);
  EXPECT_EQ(screen().Rows(), 25);
  EXPECT_EQ(screen().RowText(1), "");
  EXPECT_EQ(screen().At(1, 30), vpc::ScreenCell{});
  SetTextWindow(1, 20, 80, 30);
  EXPECT_EQ(screen().Window(), (vpc::TextWindow{1, 1, 80, 25}));
}

TEST_F(ScreenTest, ColoursAndBlink) {
  struct Step {
    enum { kAttribute, kForeground, kBackground } call;
    std::uint8_t value;
    std::uint8_t attribute;
  } steps[] = {
      {Step::kAttribute, 0x07, 0x07},  {Step::kForeground, 15, 0x0F},
      {Step::kBackground, 1, 0x1F},    {Step::kForeground, 7 + 128, 0x97},
      {Step::kBackground, 12, 0xC7},  // only 3 background bits; blink stays
      {Step::kForeground, 0x3E, 0x4E}, {Step::kAttribute, 135, 135},
  };
  for (const Step& step : steps) {
    if (step.call == Step::kAttribute) SetTextAttribute(step.value);
    if (step.call == Step::kForeground) SetTextColor(step.value);
    if (step.call == Step::kBackground) SetTextBackground(step.value);
    EXPECT_EQ(screen().Attribute(), step.attribute) << int(step.value);
  }
  ConsoleWrite("b");
  EXPECT_EQ(screen().At(1, 1), (vpc::ScreenCell{'b', 135}));
}

TEST_F(ScreenTest, VideoBiosServices) {
  Registers shape;
  shape.SetAx(0x0100);
  shape.SetCx(0x2000);  // bit 5 of the start line hides the cursor
  Interrupt(0x10, shape);
  EXPECT_FALSE(screen().CursorVisible());

  Registers place;
  place.SetAx(0x0200);
  place.SetDx(0x0A04);  // row 10, column 4, from 0
  Interrupt(0x10, place);
  EXPECT_EQ(screen().CursorRow(), 11);
  EXPECT_EQ(screen().CursorColumn(), 5);

  Registers where;
  where.SetAx(0x0300);
  Interrupt(0x10, where);
  EXPECT_EQ(where.dx(), 0x0A04);
  EXPECT_EQ(where.cx(), 0x2000);

  Registers font;
  font.SetAx(0x1112);
  Interrupt(0x10, font);
  EXPECT_EQ(screen().Rows(), 50);

  Registers mode;
  mode.SetAx(0x0003);
  Interrupt(0x10, mode);
  EXPECT_EQ(screen().Rows(), 25);
  EXPECT_TRUE(screen().CursorVisible());

  Registers current;
  current.SetAx(0x0F00);
  Interrupt(0x10, current);
  EXPECT_EQ(current.al(), 0x03);
  EXPECT_EQ(current.ah(), 80);
}

}  // namespace

namespace {

// A display of a given height, as a terminal window reports it.
class DisplayOfRows : public vpc::ConsoleFrontEnd {
 public:
  explicit DisplayOfRows(int rows) : rows_(rows) {}
  int DisplayRows() override { return rows_; }

 private:
  int rows_;
};

// The 8x8 font mode gives as many rows as the display shows, 20 to 50, and
// the mode set leaves the last row's number at 0040:0084 as the VGA BIOS
// does, for the programs that size their pages by it.
TEST_F(ScreenTest, TallModeFitsTheDisplayAndTellsTheBiosDataArea) {
  const std::pair<int, int> cases[] = {{60, 50}, {50, 50}, {43, 43}, {24, 24}, {10, 20}};
  for (const auto& [displayRows, modeRows] : cases) {
    screen().SetFrontEnd(std::make_unique<DisplayOfRows>(displayRows));
    SetTextMode(TextMode::kColor80x50);
    EXPECT_EQ(screen().Rows(), modeRows) << displayRows;
    EXPECT_EQ(pc->memory().Read8(0x484), modeRows - 1) << displayRows;
    EXPECT_EQ(screen().Window().bottom, modeRows) << displayRows;
    SetTextMode(TextMode::kColor80x25);
    EXPECT_EQ(screen().Rows(), 25);
    EXPECT_EQ(pc->memory().Read8(0x484), 24);
  }
  screen().SetFrontEnd(nullptr);
  SetTextMode(TextMode::kColor80x50);
  EXPECT_EQ(screen().Rows(), 50);
}

}  // namespace
