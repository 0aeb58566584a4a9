// The virtual text screen and keyboard queue, and the platform calls on them.
#include "virtualpc/console/console.h"

#include <algorithm>
#include <stdexcept>

#include "virtualpc/core/signals.h"

namespace vpc {

// The cells are allocated once for 50 rows (4000 cells), so a mode change never resizes them;
// 25-row mode uses the first 2000.
Console::Console(ConsoleSettings settings)
    : settings_(std::move(settings)), cells_(std::size_t{kColumns} * kMaxRows) {}
Console::~Console() = default;

Console& CurrentConsole() { return Machine::Current().console(); }

void Console::Notify() {
  if (frontEnd_) frontEnd_->Changed(*this);
}

// Moved goes out before Changed, so a front-end knows the cursor was placed before it is asked to
// show the new state.
void Console::NotifyMoved() {
  if (frontEnd_) frontEnd_->Moved(*this);
  Notify();
}

void Console::SetMode(TextMode mode) {
  mode_ = mode;
  // The height is settled here, before the first use of Rows() below. A display of 43 rows gives
  // 43, one of 10 gives 20 and one of 60 gives 50.
  if (mode == TextMode::kColor80x50)
    tallRows_ = std::clamp(frontEnd_ ? frontEnd_->DisplayRows() : kMaxRows, kMinTallRows, kMaxRows);
  // The byte holds the zero-based number of the last row, 24 in 25-row mode.
  if (biosData_ != nullptr) biosData_->Write8(0x484, static_cast<std::uint8_t>(Rows() - 1));
  window_ = {1, 1, kColumns, Rows()};
  // Blanks the whole buffer with attribute 0x07 rather than attribute_, which keeps its value for
  // later writes.
  std::fill(cells_.begin(), cells_.end(), ScreenCell{' ', 0x07});
  cursorColumn_ = cursorRow_ = 1;
  // Setting a mode shows the cursor again, as the BIOS does.
  cursorStart_ = 6;
  cursorEnd_ = 7;
  NotifyMoved();
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > Rows() || left > right || top > bottom)
    return;
  window_ = {left, top, right, bottom};
  cursorColumn_ = left;
  cursorRow_ = top;
  NotifyMoved();
}

// Touches only the columns of the window and fills with the current attribute, so cleared and
// scrolled-in rows take on the current background colour.
void Console::ClearRows(int first, int last) {
  for (int row = first; row <= last; ++row)
    for (int column = window_.left; column <= window_.right; ++column)
      Cell(column, row) = ScreenCell{' ', attribute_};
}

void Console::Clear() {
  ClearRows(window_.top, window_.bottom);
  cursorColumn_ = window_.left;
  cursorRow_ = window_.top;
  NotifyMoved();
}

void Console::GotoXY(int column, int row) {
  // The arguments count from the window's corner: with the window's left edge at 10, column 5 is
  // screen column 14.
  int x = window_.left + column - 1, y = window_.top + row - 1;
  if (column < 1 || row < 1 || x > window_.right || y > window_.bottom) return;
  cursorColumn_ = x;
  cursorRow_ = y;
  NotifyMoved();
}

void Console::SetForeground(std::uint8_t colour) {
  // Keeps background bits 4 to 6 and takes the rest from the colour, so a colour without bit 7
  // also turns blinking off. Attribute 0x17 with colour 0x0E becomes 0x1E.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

void Console::SetBackground(std::uint8_t colour) {
  // Keeps the foreground and the blink bit: 0x1E with background 4 becomes 0x4E.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

// Rows first..last of the window move up one; the last becomes blank.
void Console::ScrollUp(int first, int last) {
  // Goes from top to bottom so that each row is read before it is overwritten. When first equals
  // last nothing is copied and the row is only blanked.
  for (int row = first; row < last; ++row)
    for (int column = window_.left; column <= window_.right; ++column)
      Cell(column, row) = Cell(column, row + 1);
  ClearRows(last, last);
}

// Rows first..last of the window move down one; the first becomes blank.
void Console::ScrollDown(int first, int last) {
  // Goes from bottom to top, since the other direction would copy the first row over all the rest.
  for (int row = last; row > first; --row)
    for (int column = window_.left; column <= window_.right; ++column)
      Cell(column, row) = Cell(column, row - 1);
  ClearRows(first, first);
}

// The column stays as it is, so a line feed alone does not return to the left edge.
void Console::NewLine() {
  if (cursorRow_ < window_.bottom)
    ++cursorRow_;
  else
    ScrollUp(window_.top, window_.bottom);
}

void Console::Write(std::string_view bytes) {
  CheckForStopSignal();
  // The front-end gets the raw bytes, control characters included, before any cell changes.
  if (frontEnd_) frontEnd_->Written(bytes);
  for (unsigned char byte : bytes) {
    switch (byte) {
      case '\r':
        cursorColumn_ = window_.left;
        break;
      case '\n':
        NewLine();
        break;
      case '\a':
        break;
      case '\b':
        // Only moves the cursor: the character stays in its cell, and at the left edge nothing
        // happens.
        if (cursorColumn_ > window_.left) --cursorColumn_;
        break;
      default:
        Cell(cursorColumn_, cursorRow_) = ScreenCell{byte, attribute_};
        // Writing the last column moves the cursor to the next row at once.
        if (++cursorColumn_ > window_.right) {
          cursorColumn_ = window_.left;
          // In the bottom right corner this scrolls at once, so text that exactly fills the last
          // row ends up one row higher with a blank row below it.
          NewLine();
        }
    }
  }
  // Sent once for the whole string, not for each byte.
  Notify();
}

// The cursor stays on the row that becomes blank, and the window's bottom row is lost.
void Console::InsertLine() {
  ScrollDown(cursorRow_, window_.bottom);
  Notify();
}

void Console::DeleteLine() {
  ScrollUp(cursorRow_, window_.bottom);
  Notify();
}

void Console::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
  Notify();
}

ScreenCell Console::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > Rows()) return {};
  return cells_[(row - 1) * kColumns + (column - 1)];
}

std::string Console::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column)
    text += static_cast<char>(At(column, row).character);
  // For a blank row find_last_not_of returns npos, and adding 1 wraps it to 0, so the whole string
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Console::ScreenText() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) text += RowText(row) + (row < Rows() ? "\n" : "");
  return text;
}

void Console::PushKey(std::uint8_t code) { keys_.push_back(code); }

void Console::PushExtendedKey(std::uint8_t scanCode) {
  // The two codes must stay next to each other in the queue: ReadKey returns one code a call, so
  // the reader gets 0 first and the scan code from its next call.
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void Console::PushKeys(std::string_view codes) {
  for (unsigned char code : codes) keys_.push_back(code);
}

bool Console::KeyWaiting() {
  CheckForStopSignal();
  // The front-end is polled only when the queue is empty, so queued keys are used up first. The
  // key found stays queued for ReadKey.
  if (keys_.empty() && frontEnd_) frontEnd_->PollKeys(*this);
  return !keys_.empty();
}

std::uint8_t Console::ReadKey() {
  CheckForStopSignal();
  if (keys_.empty() && frontEnd_) {
    // Bounded: a front-end that returns true without a key is asked again
    // only a few times before the input counts as ended.
    for (int tries = 0; keys_.empty() && tries < 1000; ++tries)
      if (!frontEnd_->WaitKey(*this)) break;
  }
  // The caller cannot tell this value from an Escape that was really queued.
  if (keys_.empty()) return kEscape;
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void Console::SetFrontEnd(std::unique_ptr<ConsoleFrontEnd> frontEnd) {
  // The old front-end must be stopped first, because the assignment below destroys it.
  // StopConsoleFrontEnd passes null to get just this effect.
  if (frontEnd_) frontEnd_->Stop(*this);
  frontEnd_ = std::move(frontEnd);
}

}  // namespace vpc

using vpc::CurrentConsole;

void SetTextMode(TextMode mode) { CurrentConsole().SetMode(mode); }
void SetTextWindow(int left, int top, int right, int bottom) {
  CurrentConsole().SetWindow(left, top, right, bottom);
}
void ClearWindow() { CurrentConsole().Clear(); }
void GotoXY(int column, int row) { CurrentConsole().GotoXY(column, row); }
int WhereX() { return CurrentConsole().WhereX(); }
int WhereY() { return CurrentConsole().WhereY(); }
void SetTextAttribute(std::uint8_t attribute) { CurrentConsole().SetAttribute(attribute); }
void SetTextColor(std::uint8_t foreground) { CurrentConsole().SetForeground(foreground); }
void SetTextBackground(std::uint8_t background) { CurrentConsole().SetBackground(background); }
void ConsoleWrite(std::string_view text) { CurrentConsole().Write(text); }
void ConsoleWriteLine(std::string_view text) {
  vpc::Console& console = CurrentConsole();
  console.Write(text);
  // The carriage return is needed as well, since a line feed keeps the column.
  console.Write("\r\n");
}
void InsertLine() { CurrentConsole().InsertLine(); }
void DeleteLine() { CurrentConsole().DeleteLine(); }
std::uint8_t ReadKey() { return CurrentConsole().ReadKey(); }
bool KeyPressed() { return CurrentConsole().KeyWaiting(); }
