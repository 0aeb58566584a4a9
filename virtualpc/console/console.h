// The virtual text screen and keyboard: 80 columns by 25 or 50 rows, each
// cell a code page 437 byte and an attribute; a text window inside which
// writing wraps and scrolls; a cursor with a shape (INT 0x10 AH=0x01); a
// keyboard queue where an extended key is 0 followed by its scan code.
//
// The platform functions of platform/console.h change this state; a
// front-end (interactive terminal or plain text) shows it. Tests reach the
// model with `machine.console()`, read cells and rows and push keys.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "virtualpc/core/machine.h"

namespace vpc {

// Scan codes of the extended keys the programs read.
enum ScanCode : std::uint8_t {
  kScanF1 = 0x3B,
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPageUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPageDown = 0x51,
  kScanInsert = 0x52,
  kScanDelete = 0x53,
};

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

// Window in 1-based screen coordinates, inclusive.
struct TextWindow {
  int left = 1, top = 1, right = 80, bottom = 25;
  bool operator==(const TextWindow&) const = default;
};

class Console;

// [console] of the profile, read before the console is made.
struct ConsoleSettings {
  std::string frontEnd = "auto";  // one of ConsoleFrontEndChoices()
};

// What shows the screen and supplies keys. The console calls it after each
// change; a front-end that has nothing to show ignores the calls.
class ConsoleFrontEnd {
 public:
  virtual ~ConsoleFrontEnd() = default;
  // Bytes written through ConsoleWrite (before they reach the cells).
  virtual void Written(std::string_view) {}
  // Cells, window, cursor or mode changed.
  virtual void Changed(const Console&) {}
  // The cursor was placed (window, clear, position, mode): what follows is
  // not the continuation of the text written before.
  virtual void Moved(const Console&) {}
  // A key from the user, waiting for one; false when none will ever come
  // (end of input).
  virtual bool WaitKey(Console&) { return false; }
  // Moves keys that are already waiting into the console's queue.
  virtual void PollKeys(Console&) {}
  // True for a terminal front-end that owns the screen (standard output and
  // error of the programs then go to the virtual screen).
  virtual bool Interactive() const { return false; }
  // Called when the program ends.
  virtual void Stop(const Console&) {}
  // How many rows the display shows; the 8x8 font mode gets that many, up
  // to 50, as a display with fewer rows gives fewer in that mode.
  virtual int DisplayRows() { return 50; }
};

class Console : public Device {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kMaxRows = 50;
  // The fewest rows the 8x8 font mode gives on a short display.
  static constexpr int kMinTallRows = 20;
  static constexpr std::uint8_t kEscape = 27;

  explicit Console(ConsoleSettings settings = {});
  ~Console() override;
  const ConsoleSettings& settings() const { return settings_; }

  // --- Screen state -----------------------------------------------------------
  void SetMode(TextMode mode);  // clears the screen, window = whole screen
  TextMode Mode() const { return mode_; }
  int Rows() const { return mode_ == TextMode::kColor80x50 ? tallRows_ : 25; }
  // The BIOS data area, whose last-row byte (0040:0084) a mode set updates
  // as the EGA and VGA BIOS do.
  void AttachBiosDataArea(MemoryMap* memory) { biosData_ = memory; }

  // Out-of-range or inverted windows are ignored, as the BIOS window call of
  // the usual run-time libraries does.
  void SetWindow(int left, int top, int right, int bottom);
  const TextWindow& Window() const { return window_; }
  void Clear();
  // Window-relative, 1-based; positions outside the window are ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return cursorColumn_ - window_.left + 1; }
  int WhereY() const { return cursorRow_ - window_.top + 1; }
  // Screen coordinates of the cursor, 1-based.
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }

  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t Attribute() const { return attribute_; }
  void SetForeground(std::uint8_t colour);  // low nibble and blink bit 7
  void SetBackground(std::uint8_t colour);  // bits 4 to 6

  void Write(std::string_view bytes);
  void InsertLine();
  void DeleteLine();

  // Cursor shape as INT 0x10 AH=0x01 sets it: start and end scan lines;
  // bit 5 of the start line hides the cursor.
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  std::uint8_t CursorStart() const { return cursorStart_; }
  std::uint8_t CursorEnd() const { return cursorEnd_; }
  bool CursorVisible() const { return (cursorStart_ & 0x20) == 0; }

  // Cells in screen coordinates, 1-based; outside the screen a blank cell.
  ScreenCell At(int column, int row) const;
  // A row's 80 characters as bytes, trailing blanks removed.
  std::string RowText(int row) const;
  // All rows of the current mode, joined with "\n" (trailing blanks removed).
  std::string ScreenText() const;

  // --- Keyboard ---------------------------------------------------------------
  void PushKey(std::uint8_t code);
  void PushExtendedKey(std::uint8_t scanCode);  // 0, then the scan code
  void PushKeys(std::string_view codes);        // each byte a key
  std::size_t QueuedKeys() const { return keys_.size(); }
  bool KeyWaiting();
  // The next key; with an empty queue the front-end is asked, and when no
  // key will ever come (no front-end, end of input) Escape is returned.
  std::uint8_t ReadKey();

  // --- Front-end --------------------------------------------------------------
  // The console owns the front-end; nullptr detaches it (tests run without).
  void SetFrontEnd(std::unique_ptr<ConsoleFrontEnd> frontEnd);
  ConsoleFrontEnd* FrontEnd() const { return frontEnd_.get(); }
  bool Interactive() const { return frontEnd_ && frontEnd_->Interactive(); }

 private:
  ScreenCell& Cell(int column, int row) { return cells_[(row - 1) * kColumns + (column - 1)]; }
  void ClearRows(int first, int last);
  void ScrollUp(int first, int last);
  void ScrollDown(int first, int last);
  void NewLine();
  void Notify();
  void NotifyMoved();

  TextMode mode_ = TextMode::kColor80x25;
  int tallRows_ = kMaxRows;
  MemoryMap* biosData_ = nullptr;
  ConsoleSettings settings_;
  std::vector<ScreenCell> cells_;
  TextWindow window_;
  int cursorColumn_ = 1, cursorRow_ = 1;
  std::uint8_t attribute_ = 0x07;
  std::uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  std::deque<std::uint8_t> keys_;
  std::unique_ptr<ConsoleFrontEnd> frontEnd_;
};

// The Console model of the current machine (created by AttachConsole).
Console& CurrentConsole();

// Code page 437 to UTF-8, for terminals, plain-mode output and the host's
// pipes and files: CR, LF, tab, bell and backspace stay control characters.
std::string Cp437ToUtf8(std::string_view bytes);
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);
// How many of the first bytes UTF-8 shows as themselves (printable ASCII
// and those control characters): those need no conversion.
std::size_t Cp437PlainLength(std::string_view bytes);
// The Unicode code point of a code page 437 byte.
char32_t Cp437ToUnicode(std::uint8_t byte);

}  // namespace vpc
