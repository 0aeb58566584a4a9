// The report viewer: 49 rows of report over a help bar on the 50-row screen,
// scrolled a row or a page at a time. A display that gives fewer rows with
// the 8x8 font (EGA: 43, a short terminal window) gets a shorter page over
// the help bar on its last row.
#include "report/viewer.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr int kVgaRows = 50;
constexpr int kFewestRows = 20;  // a page of 19 report rows over the help bar
constexpr std::uint8_t kNormal = 7;
constexpr std::uint8_t kBright = 15;

constexpr std::uint8_t kPageUp = 0x49;
constexpr std::uint8_t kPageDown = 0x51;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kRight = 0x4D;

const std::string& LineText(int lineNumber) {
  static const std::string kEmpty;
  if (lineNumber < 1 || lineNumber > State().LineCount || lineNumber > kMaxReportLines)
    return kEmpty;
  return State().ReportLines[lineNumber];
}

// The rows the display shows in the 8x8 font mode. The EGA and VGA BIOS keep
// the number of the last row at 0040:0084 (49 on VGA, 42 on EGA) and set it
// with the mode; a display with fewer rows gives fewer. A byte that no such
// display gives (nothing set, or beyond 49) means a VGA's 50 rows.
int ScreenRows() {
  int lastRow = ReadMemoryByte(0x0040, 0x0084);
  return lastRow >= kFewestRows - 1 && lastRow < kVgaRows ? lastRow + 1 : kVgaRows;
}

// The page rows from `topLine` on, on a cleared window.
void DrawPage(int topLine, int pageRows) {
  SetTextAttribute(kNormal);
  ClearWindow();
  for (int row = 1; row <= pageRows; ++row) {
    GotoXY(1, row);
    ShowLine(topLine + row - 1);
  }
}

// The report and the empty line after it, each with a line end.
void PrintReport(int viewLineCount) {
  for (int line = 1; line <= viewLineCount; ++line)
    if (!PrinterWrite(LineText(line) + "\r\n")) return;  // no printer: give up quietly
}

}  // namespace

void ShowLine(int lineNumber) {
  const std::string& text = LineText(lineNumber);
  // The header and the date line stand out whole.
  if (lineNumber <= 2) {
    SetTextAttribute(kBright);
    ConsoleWrite(text);
    SetTextAttribute(kNormal);
    return;
  }
  std::size_t colon = text.find(':');
  std::size_t labelEnd = colon == std::string::npos ? 0 : colon + 1;
  // Headings start in column 1; detail lines start with a blank and stay plain.
  SetTextAttribute(!text.empty() && text[0] != ' ' ? kBright : kNormal);
  ConsoleWrite(std::string_view(text).substr(0, labelEnd));
  SetTextAttribute(kNormal);
  ConsoleWrite(std::string_view(text).substr(labelEnd));
}

void ViewReport() {
  const int screenRows = ScreenRows();
  const int pageRows = screenRows - 1;  // the last row is the help bar
  SetTextWindow(1, screenRows, 80, screenRows);
  SetTextColor(15);
  SetTextBackground(1);
  ClearWindow();
  GotoXY(15, 1);
  ConsoleWrite("  Use Arrow & Page keys to move, other to exit  ");

  SetTextWindow(1, 1, 80, pageRows);
  SetTextColor(kNormal);
  SetTextBackground(0);
  ClearWindow();
  // The line after the last one is shown empty, so the end of the report
  // scrolls one row further than its last line.
  int viewLineCount = State().LineCount + 1;
  for (int line = 1; line <= std::min(pageRows, viewLineCount); ++line) {
    GotoXY(1, line);
    ShowLine(line);
  }

  int topLine = 1;
  for (;;) {
    std::uint8_t key = ReadKey();
    if (key == 'P' || key == 'p') {
      PrintReport(viewLineCount);
      continue;
    }
    if (key != 0) return;
    bool canGoBack = topLine > 1;
    bool canGoOn = topLine + pageRows <= viewLineCount;
    switch (ReadKey()) {
      case kPageUp:
        if (!canGoBack) break;
        topLine = std::max(1, topLine - pageRows);
        DrawPage(topLine, pageRows);
        break;
      case kPageDown:
        if (!canGoOn) break;
        topLine = std::min(topLine + pageRows, viewLineCount - (pageRows - 1));
        DrawPage(topLine, pageRows);
        break;
      case kUp:
      case kLeft:
        if (!canGoBack) break;
        GotoXY(1, 1);
        InsertLine();
        GotoXY(1, 1);
        --topLine;
        ShowLine(topLine);
        break;
      case kDown:
      case kRight:
        if (!canGoOn) break;
        GotoXY(1, 1);
        DeleteLine();
        GotoXY(1, pageRows);
        ShowLine(topLine + pageRows);
        ++topLine;
        break;
      default:
        return;
    }
  }
}

}  // namespace hminfo
