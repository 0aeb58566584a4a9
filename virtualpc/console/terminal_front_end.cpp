// The interactive front-end: the virtual screen drawn on a terminal with
// ncurses, keys translated to the PC's codes.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "virtualpc/console/front_ends.h"
#include "virtualpc/console/host_streams.h"
#include "virtualpc/console/locale_text.h"
#include "virtualpc/core/signals.h"

namespace vpc {
namespace {

// The terminal as it was before curses took it, for a second stop signal
// that ends the process before the front end could restore it: only calls
// that a signal handler may make.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  termios modes{};
  char leave[128] = {};  // what ends the full-screen mode (rmcup), and shows the cursor
  std::size_t leaveSize = 0;
};
SavedTerminal savedTerminal;

void RestoreTerminalOnSignal() {
  if (savedTerminal.active == 0) return;
  savedTerminal.active = 0;
  if (savedTerminal.leaveSize > 0) [[maybe_unused]]
    ssize_t written = ::write(STDOUT_FILENO, savedTerminal.leave, savedTerminal.leaveSize);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal.modes);
}

void SaveTerminal(const termios& modes) {
  savedTerminal.modes = modes;
  std::string leave;
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) {
    const char* text = tigetstr(const_cast<char*>(capability));
    // (char*)-1 says the name is not a string capability.
    if (text != nullptr && reinterpret_cast<std::intptr_t>(text) != -1) leave += text;
  }
  savedTerminal.leaveSize = std::min(leave.size(), sizeof savedTerminal.leave);
  std::memcpy(savedTerminal.leave, leave.data(), savedTerminal.leaveSize);
  savedTerminal.active = 1;
  AddSignalCleanup(RestoreTerminalOnSignal);
}

// PC colour numbers (blue is 1, red is 4) to curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct KeyMapping {
  int curses;
  std::uint8_t scanCode;
};
constexpr KeyMapping kExtendedKeys[] = {
    {KEY_UP, kScanUp},       {KEY_DOWN, kScanDown},    {KEY_LEFT, kScanLeft},
    {KEY_RIGHT, kScanRight}, {KEY_PPAGE, kScanPageUp}, {KEY_NPAGE, kScanPageDown},
    {KEY_HOME, kScanHome},   {KEY_END, kScanEnd},      {KEY_IC, kScanInsert},
    {KEY_DC, kScanDelete},   {KEY_F(1), kScanF1},      {KEY_F(2), kScanF1 + 1},
    {KEY_F(3), kScanF1 + 2}, {KEY_F(4), kScanF1 + 3},  {KEY_F(5), kScanF1 + 4},
    {KEY_F(6), kScanF1 + 5}, {KEY_F(7), kScanF1 + 6},  {KEY_F(8), kScanF1 + 7},
    {KEY_F(9), kScanF1 + 8}, {KEY_F(10), kScanF1 + 9},
};

// The curses pair of an attribute's foreground (bits 0-2) and background
// (bits 4-6); the bits are turned so that light grey on black is pair 0.
short ColourPair(std::uint8_t attribute) {
  return static_cast<short>((((attribute >> 4) & 7) * 8 + (attribute & 7)) ^ 7);
}

class TerminalFrontEnd : public ConsoleFrontEnd {
 public:
  ~TerminalFrontEnd() override {
    if (screen_ != nullptr) End();
  }

  bool Interactive() const override { return screen_ != nullptr; }

  void Written(std::string_view bytes) override {
    if (!Ready()) plain_->Written(bytes);
  }

  void Moved(const Console& console) override {
    if (!Ready()) plain_->Moved(console);
  }

  void Changed(const Console& console) override {
    if (Ready()) Draw(console);
  }

  bool WaitKey(Console& console) override {
    if (!Ready()) return plain_->WaitKey(console);
    Draw(console);
    for (;;) {
      wtimeout(stdscr, -1);
      int key = 0;
      if (TakeKey(console, key)) return true;
      if (key == ERR && errno != EINTR) return false;  // the terminal is gone
      CheckForStopSignal();
    }
  }

  void PollKeys(Console& console) override {
    if (!Ready()) return plain_->PollKeys(console);
    Draw(console);
    wtimeout(stdscr, 0);
    int key = 0;
    while (TakeKey(console, key)) {
    }
  }

  int DisplayRows() override { return Ready() ? LINES : Console::kMaxRows; }

  void Stop(const Console& console) override {
    if (plain_) plain_->Stop(console);
    if (screen_ == nullptr) return;
    End();
    // Leave what the program last showed on the terminal, as DOS leaves
    // the screen behind: the rows down to the cursor or the last text.
    int last = console.CursorRow();
    for (int row = console.Rows(); row > last; --row)
      if (!console.RowText(row).empty()) {
        last = row;
        break;
      }
    std::string text;
    for (int row = 1; row <= last; ++row) text += console.RowText(row) + "\r\n";
    WriteHostStream(stdout, text);
    FlushHostStream(stdout);
  }

 private:
  // Starts the terminal at the program's first use of the screen; a
  // terminal that ncurses cannot drive (an unknown TERM) gets plain text.
  bool Ready() {
    if (!tried_) {
      tried_ = true;
      Start();
      if (screen_ == nullptr) plain_ = MakePlainFrontEnd(0, stdout);
    }
    return screen_ != nullptr;
  }

  void Start() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
      std::setlocale(LC_CTYPE, "");
      if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    std::fflush(stdout);
    termios before{};
    bool saved = ::tcgetattr(STDIN_FILENO, &before) == 0;
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) return;
    set_term(screen_);
    if (saved) SaveTerminal(before);
    // Ctrl-C reaches the programs as SIGINT, as Ctrl-Break reaches DOS.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    // NO_COLOR set (to anything but nothing): attributes, but no colours.
    const char* noColour = std::getenv("NO_COLOR");
    colours_ = has_colors() && (noColour == nullptr || *noColour == '\0');
    if (colours_) {
      start_color();
      // Pair 0 is light grey on black, the PC's normal text; the other 63
      // fit the 64 pairs that 8-colour terminals such as "screen" offer.
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int attribute = 0; attribute < 0x80; ++attribute)
        if (short pair = ColourPair(static_cast<std::uint8_t>(attribute)); pair > 0)
          init_pair(pair, kCursesColour[attribute & 7], kCursesColour[(attribute >> 4) & 7]);
    }
  }

  void End() {
    savedTerminal.active = 0;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }

  // The first visible screen row: all rows when the terminal is tall
  // enough, else the top rows down to the cursor's. Programs put their
  // title at the top and status or rules at the bottom, so a terminal one
  // row short (80x24) loses the 25th row, not the title; the view scrolls
  // down only while the cursor is below it.
  static int FirstRow(const Console& console) {
    int rows = console.Rows();
    if (LINES >= rows) return 1;
    return std::clamp(console.CursorRow() - LINES + 1, 1, rows - LINES + 1);
  }

  void Draw(const Console& console) {
    int first = FirstRow(console);
    int rows = std::min(LINES, console.Rows());
    int columns = std::min(COLS, Console::kColumns);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        ScreenCell cell = console.At(x + 1, first + y);
        wchar_t glyph[2] = {static_cast<wchar_t>(Cp437Shown(cell.character, utf8_)), 0};
        attr_t attributes = A_NORMAL;
        if (cell.attribute & 0x08) attributes |= A_BOLD;
        if (cell.attribute & 0x80) attributes |= A_BLINK;
        short pair = colours_ ? ColourPair(cell.attribute) : 0;
        cchar_t shown;
        setcchar(&shown, glyph, attributes, pair, nullptr);
        mvadd_wch(y, x, &shown);
      }
    }
    for (int y = rows; y < LINES; ++y) {
      move(y, 0);
      clrtoeol();
    }
    curs_set(console.CursorVisible() ? 1 : 0);
    int cursorY = console.CursorRow() - first;
    if (cursorY >= 0 && cursorY < rows)
      move(cursorY, std::min(console.CursorColumn() - 1, columns - 1));
    refresh();
  }

  // Reads one terminal key into the queue; false when none was there.
  bool TakeKey(Console& console, int& key) {
    key = wgetch(stdscr);
    if (key == ERR) return false;
    if (key == KEY_RESIZE) {
      Draw(console);
      return false;
    }
    for (const KeyMapping& mapping : kExtendedKeys)
      if (key == mapping.curses) {
        console.PushExtendedKey(mapping.scanCode);
        return true;
      }
    if (key == KEY_ENTER || key == '\n') key = 13;
    if (key == KEY_BACKSPACE || key == 127) key = 8;
    if (key < 0 || key > 255) return false;
    console.PushKey(static_cast<std::uint8_t>(key));
    return true;
  }

  SCREEN* screen_ = nullptr;
  bool tried_ = false;
  bool colours_ = false;
  // Under a locale without UTF-8 the cells show ASCII stand-ins, so that
  // the terminal gets no bytes it would show as something else.
  const bool utf8_ = LocaleIsUtf8();
  std::unique_ptr<ConsoleFrontEnd> plain_;
};

}  // namespace

std::unique_ptr<ConsoleFrontEnd> MakeTerminalFrontEnd() {
  return std::make_unique<TerminalFrontEnd>();
}

}  // namespace vpc
