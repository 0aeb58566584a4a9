// The interactive front-end on a real terminal: the test program runs a
// screen scene (screen_programs.cpp) in a tmux pane, reads the pane back and
// types keys into it. Skipped where tmux is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

using testing_support::RunCommand;
using testing_support::TempFolder;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One tmux server of our own with one pane of `columns` x `rows` that runs
// the test program's screen `scene`; `inShell`: under a shell that stays
// and says how the program ended ("exit 130"); `environment`: assignments
// that come after the pane's own (LC_ALL=C).
class TmuxPane {
 public:
  TmuxPane(const std::string& scene, int columns, int rows, bool inShell = false,
           const std::string& environment = "") {
    folder_.Write("machine.toml", "");
    folder_.Write("tmux.conf", "set -g remain-on-exit on\n");
    // The server's socket lives in a short folder of its own and goes with it.
    tmux_ = "tmux -u -f " + (folder_.path() / "tmux.conf").string() + " -S " +
            (sockets_.path() / "tmux.socket").string();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string program = "env HMPC_MACHINE=" + folder_.path().string() +
                          " HMPC_CONSOLE=auto LANG=C.UTF-8 " + environment + " " + self +
                          " --screen-program " + keysFile().string() + " " + scene;
    // The shell's trap lets the terminal's SIGINT end the program only.
    if (inShell) program = "sh -c \"trap : INT; " + program + "; echo exit \\$?; exec sleep 600\"";
    started_ = RunCommand(tmux_ + " new-session -d -s pane -x " + std::to_string(columns) + " -y " +
                          std::to_string(rows) + " '" + program + "'")
                   .exitCode == 0;
  }
  ~TmuxPane() { RunCommand(tmux_ + " kill-server"); }

  bool started() const { return started_; }
  std::filesystem::path keysFile() const { return folder_.path() / "keys.txt"; }

  // The pane's rows as text; `options` of capture-pane: "-e" adds the escape
  // sequences of the colours, "-N" keeps blanks at the ends of rows.
  std::vector<std::string> Capture(const std::string& options = "") const {
    return SplitLines(RunCommand(tmux_ + " capture-pane -p " + options + " -t pane").output);
  }
  // Captures until a row holds `text` (the program draws in its own time).
  std::vector<std::string> WaitFor(const std::string& text) const {
    std::vector<std::string> rows;
    for (int tries = 0; tries < 200; ++tries) {
      rows = Capture();
      for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "\"" << text << "\" never showed";
    return rows;
  }
  // A tmux format of the pane ("#{alternate_on}").
  std::string Format(const std::string& format) const {
    return RunCommand(tmux_ + " display-message -p -t pane '" + format + "'").output;
  }
  // The terminal changes size under the running program.
  void Resize(int columns, int rows) const {
    EXPECT_EQ(RunCommand(tmux_ + " resize-window -t pane -x " + std::to_string(columns) + " -y " +
                         std::to_string(rows))
                  .exitCode,
              0);
  }
  void SendKeys(const std::string& keys) const {
    EXPECT_EQ(RunCommand(tmux_ + " send-keys -t pane " + keys).exitCode, 0);
  }
  // The key lines the program wrote, once it wrote `last`.
  std::vector<std::string> WaitForKeys(const std::string& last) const {
    std::vector<std::string> keys;
    for (int tries = 0; tries < 200; ++tries) {
      std::ifstream in(keysFile());
      keys = SplitLines(std::string(std::istreambuf_iterator<char>(in), {}));
      if (!keys.empty() && keys.back() == last) return keys;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the program never read " << last;
    return keys;
  }

 private:
  TempFolder folder_;
  testing_support::SocketFolder sockets_;
  std::string tmux_;
  bool started_ = false;
};

bool HaveTmux() { return RunCommand("tmux -V").exitCode == 0; }

class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalFrontEnd, ShowsTheWindowColoursAndTheRuleLine) {
  TmuxPane pane("window", 80, 25);
  ASSERT_TRUE(pane.started());
  std::vector<std::string> rows = pane.WaitFor("Press keys");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "HMPC SCREEN TEST");
  EXPECT_EQ(rows[4], std::string(10, ' ') + "Inside the window");
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "\u2500";
  EXPECT_EQ(rows[6], std::string(10, ' ') + rule);  // 0xC4 as a line
  EXPECT_EQ(rows[8], std::string(10, ' ') + "Blinking");
  EXPECT_EQ(rows[19], "Press keys");

  // Colours: the window is yellow on blue (bright), its text blinks where
  // asked, and the rest is light grey on black.
  std::vector<std::string> coloured = pane.Capture("-e");
  ASSERT_GE(coloured.size(), 9u);
  auto before = [](const std::string& row, const std::string& text) {
    return row.substr(0, row.find(text));
  };
  std::string window = before(coloured[4], "Inside");
  EXPECT_NE(window.find("\x1b[44m"), std::string::npos) << window;
  EXPECT_NE(window.find("\x1b[33m"), std::string::npos) << window;
  EXPECT_NE(window.find("\x1b[1m"), std::string::npos) << window;
  EXPECT_NE(before(coloured[8], "Blinking").find("\x1b[5m"), std::string::npos) << coloured[8];
  EXPECT_EQ(coloured[0].find("\x1b[44m"), std::string::npos) << coloured[0];
  pane.SendKeys("q");
  pane.WaitForKeys("113");
}

// A locale without UTF-8 gets ASCII stand-ins for the graphics; NO_COLOR
// keeps the attributes (bold, blink) but sends no colour.
TEST_F(TerminalFrontEnd, TheLocaleAndNoColorAreHeeded) {
  TmuxPane plain("window", 80, 25, false, "LC_ALL=C NO_COLOR=1");
  ASSERT_TRUE(plain.started());
  std::vector<std::string> rows = plain.WaitFor("Press keys");
  ASSERT_GE(rows.size(), 9u);
  EXPECT_EQ(rows[6], std::string(10, ' ') + std::string(30, '-'));
  for (const std::string& row : rows)
    for (char c : row) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << row;
  std::vector<std::string> coloured = plain.Capture("-e");
  ASSERT_GE(coloured.size(), 9u);
  std::string window = coloured[4].substr(0, coloured[4].find("Inside"));
  EXPECT_EQ(window.find("\x1b[44m"), std::string::npos) << window;
  EXPECT_EQ(window.find("\x1b[33m"), std::string::npos) << window;
  EXPECT_NE(window.find("\x1b[1m"), std::string::npos) << window;
  plain.SendKeys("q");
  plain.WaitForKeys("113");
}

// A terminal made narrower while the program waits for a key is drawn
// again at its new width.
TEST_F(TerminalFrontEnd, AResizedTerminalIsRedrawn) {
  TmuxPane pane("window", 80, 25);
  ASSERT_TRUE(pane.started());
  pane.WaitFor("Press keys");
  pane.Resize(30, 25);
  std::string rule;
  for (int i = 0; i < 20; ++i) rule += "\u2500";
  std::vector<std::string> rows;
  for (int tries = 0; tries < 100; ++tries) {
    rows = pane.Capture();
    if (rows.size() > 6 && rows[6] == std::string(10, ' ') + rule) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(rows.size(), 6u);
  EXPECT_EQ(rows[6], std::string(10, ' ') + rule);
  EXPECT_EQ(rows[4], std::string(10, ' ') + "Inside the window");
  pane.SendKeys("q");
  pane.WaitForKeys("113");
}

TEST_F(TerminalFrontEnd, KeysReachTheQueueAsPcCodes) {
  TmuxPane pane("window", 80, 25);
  ASSERT_TRUE(pane.started());
  pane.WaitFor("Press keys");
  pane.SendKeys("Up Down Left Right PPage NPage Home End a Enter F1 F10 BSpace Escape");
  EXPECT_EQ(pane.WaitForKeys("27"),
            (std::vector<std::string>{"0 72", "0 80", "0 75", "0 77", "0 73", "0 81", "0 71",
                                      "0 79", "97", "13", "0 59", "0 68", "8", "27"}));
}

// The 8x8 font mode gives as many rows as the terminal shows (up to 50), so
// a program that sizes its pages by the BIOS's row count fills the window.
TEST_F(TerminalFrontEnd, TallModeOnA25RowTerminalGivesItsRows) {
  TmuxPane pane("tall", 80, 25);
  ASSERT_TRUE(pane.started());
  std::vector<std::string> rows = pane.WaitFor("BOTTOM ROW");
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "TOP ROW");
  EXPECT_EQ(rows[24], "BOTTOM ROW 25");
  pane.SendKeys("q");
  pane.WaitForKeys("113");
}

TEST_F(TerminalFrontEnd, NarrowAndShortTerminalsShowWhatFitsAroundTheCursor) {
  TmuxPane pane("window", 40, 12);
  ASSERT_TRUE(pane.started());
  // The cursor is on row 20: rows 9 to 20 are shown, cut to 40 columns.
  std::vector<std::string> rows = pane.WaitFor("Press keys");
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], std::string(10, ' ') + "Blinking");
  EXPECT_EQ(rows[11], "Press keys");
  std::vector<std::string> coloured = pane.Capture("-e -N");
  ASSERT_GE(coloured.size(), 3u);
  // Row 10, the window's last: blue from column 11 to the terminal's edge.
  std::string windowRow = coloured[1];
  std::size_t blue = windowRow.find("\x1b[44m");
  ASSERT_NE(blue, std::string::npos) << windowRow;
  std::string cells = windowRow.substr(blue + 5);
  EXPECT_EQ(cells.substr(0, cells.find('\x1b')), std::string(30, ' '));
  pane.SendKeys("q");
  pane.WaitForKeys("113");
}

// Ctrl-C is Ctrl-Break: not a key, the end of the run by SIGINT, with the
// terminal out of the full-screen mode and the screen's text left on it.
TEST_F(TerminalFrontEnd, CtrlCEndsTheRunBySigint) {
  TmuxPane pane("window", 80, 25, true);
  ASSERT_TRUE(pane.started());
  pane.WaitFor("Press keys");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1\n");
  pane.SendKeys("a");
  pane.WaitForKeys("97");
  pane.SendKeys("C-c");
  std::vector<std::string> rows = pane.WaitFor("exit 130");
  // Out of the alternate screen, the cursor shown, the screen's text left.
  EXPECT_EQ(pane.Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "HMPC SCREEN TEST");
  EXPECT_EQ(pane.WaitForKeys("97"), std::vector<std::string>{"97"});
}

// One row short: the banner stays, the bottom rule (row 25) is what goes.
TEST_F(TerminalFrontEnd, An80x24TerminalKeepsTheBannerRow) {
  TmuxPane pane("start", 80, 24);
  ASSERT_TRUE(pane.started());
  std::vector<std::string> rows = pane.WaitFor("Echo of the first line");
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "BANNER ROW");
  EXPECT_EQ(rows[1], "Compiling...");
  EXPECT_EQ(rows[3], "Echo of the first line");
  pane.SendKeys("q");
  pane.WaitForKeys("113");
}

TEST_F(TerminalFrontEnd, StandardOutputOnATerminalShowsCodePage437AsUnicode) {
  TmuxPane pane("stream", 80, 25);
  ASSERT_TRUE(pane.started());
  std::vector<std::string> rows = pane.WaitFor("stream");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "\u250C\u2500\u2500\u2510 stream \u2551");
  pane.SendKeys("q Enter");
  pane.WaitForKeys("113");
}

// A terminal that ncurses does not know: the screen goes out as plain text
// and the end of the input reads as Escape.
TEST(TerminalFallback, UnknownTerminalGetsPlainText) {
  TempFolder folder;
  folder.Write("machine.toml", "");
  // ncurses keeps what it set up for the terminal it could not open; the
  // leak check of a sanitizer build is told so.
  folder.Write("leaks.txt", "leak:new_prescr\n");
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto run = RunCommand(
      "LSAN_OPTIONS=suppressions=" + (folder.path() / "leaks.txt").string() +
      ":print_suppressions=0" +
      " HMPC_CONSOLE=terminal TERM=no-such-terminal HMPC_MACHINE=" + folder.path().string() + " " +
      self + " --screen-program " + (folder.path() / "keys").string() + " window </dev/null");
  EXPECT_EQ(run.exitCode, 0);
  std::string rule;
  for (int i = 0; i < 30; ++i) rule += "\u2500";
  EXPECT_EQ(run.output,
            "HMPC SCREEN TEST\nInside the window\n" + rule + "\nBlinking\nPress keys\n");
  std::ifstream keys(folder.path() / "keys");
  std::string key;
  std::getline(keys, key);
  EXPECT_EQ(key, "27");
}

}  // namespace
