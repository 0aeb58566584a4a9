// HMINFO on a real terminal: the built command in a tmux pane, read back by
// capturing the pane with its attributes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/report_pc.h"
#include "tests/support/test_machine.h"

namespace {

using namespace std::chrono_literals;
using testing_support::RunCommand;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One character of a captured row with the attributes it was drawn in.
struct ShownCell {
  std::string glyph;  // UTF-8
  bool bold = false, blink = false;
};

// Splits a row of `capture-pane -e` output at its SGR sequences.
std::vector<ShownCell> ParseRow(const std::string& row) {
  std::vector<ShownCell> cells;
  bool bold = false, blink = false;
  for (std::size_t i = 0; i < row.size();) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      std::size_t end = row.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
      if (end == std::string::npos) break;
      if (row[end] == 'm') {
        std::string params = row.substr(i + 2, end - i - 2);
        std::size_t start = 0;
        for (;;) {
          std::size_t semicolon = params.find(';', start);
          std::string p = params.substr(start, semicolon - start);
          if (p.empty() || p == "0") bold = blink = false;
          if (p == "1") bold = true;
          if (p == "22") bold = false;
          if (p == "5") blink = true;
          if (p == "25") blink = false;
          if (semicolon == std::string::npos) break;
          start = semicolon + 1;
        }
      }
      i = end + 1;
      continue;
    }
    // A UTF-8 character: its first byte and the continuation bytes after it.
    std::size_t length = 1;
    while (i + length < row.size() && (static_cast<unsigned char>(row[i + length]) & 0xC0) == 0x80)
      ++length;
    cells.push_back({row.substr(i, length), bold, blink});
    i += length;
  }
  return cells;
}

std::string Text(const std::vector<ShownCell>& cells) {
  std::string text;
  for (const ShownCell& cell : cells) text += cell.glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "B" for every bold character of the row up to its last non-blank one, "n"
// for a normal one.
std::string BoldMarks(const std::vector<ShownCell>& cells) {
  std::size_t used = cells.size();
  while (used > 0 && cells[used - 1].glyph == " ") --used;
  std::string marks;
  for (std::size_t i = 0; i < used; ++i) marks += cells[i].bold ? 'B' : 'n';
  return marks;
}

// A tmux server of its own with one pane of 80 by 50 cells running `command`;
// its socket lives in a short folder of its own and goes with it.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& command) {
    started_ = Tmux("new-session -d -x 80 -y 50 -s run " + Quoted(command)).exitCode == 0;
  }
  ~TmuxPane() { Kill(); }
  // Ends the pane and the programs running in it.
  void Kill() { Tmux("kill-server"); }

  bool started() const { return started_; }

  // The pane's rows; with `attributes` each row carries its SGR sequences.
  std::vector<std::string> Rows(bool attributes = false) {
    std::string text =
        Tmux(std::string("capture-pane -p -N ") + (attributes ? "-e " : "") + "-t run").output;
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      rows.push_back(text.substr(start, end - start));
    return rows;
  }
  std::string Row(int row) {
    std::vector<std::string> rows = Rows();
    return row >= 1 && row <= static_cast<int>(rows.size()) ? Trimmed(rows[row - 1]) : "";
  }
  std::vector<ShownCell> Cells(int row) {
    std::vector<std::string> rows = Rows(true);
    return row >= 1 && row <= static_cast<int>(rows.size()) ? ParseRow(rows[row - 1])
                                                            : std::vector<ShownCell>{};
  }

  void Keys(const std::string& keys) { Tmux("send-keys -t run " + keys); }

  // Waits until `ready` holds for the pane (and stays so for a moment when
  // `steady`); false after `patience` (sanitizer builds run slowly).
  bool WaitFor(const std::function<bool(TmuxPane&)>& ready, bool steady = false,
               std::chrono::seconds patience = 60s) {
    auto limit = std::chrono::steady_clock::now() + patience;
    std::vector<std::string> last;
    while (std::chrono::steady_clock::now() < limit) {
      if (ready(*this)) {
        if (!steady) return true;
        std::vector<std::string> now = Rows(true);
        if (now == last) return true;
        last = now;
        std::this_thread::sleep_for(300ms);
        continue;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool WaitForText(const std::string& text, std::chrono::seconds patience = 60s) {
    return WaitFor(
        [&](TmuxPane& pane) {
          for (const std::string& row : pane.Rows())
            if (row.find(text) != std::string::npos) return true;
          return false;
        },
        false, patience);
  }

 private:
  static std::string Trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  testing_support::CommandOutcome Tmux(const std::string& arguments) {
    return RunCommand("tmux -S " + Quoted(sockets_.path() / "tmux.socket") + " -f /dev/null " +
                      arguments);
  }

  testing_support::SocketFolder sockets_;
  bool started_ = false;
};

class InteractiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunCommand("tmux -V").exitCode != 0) GTEST_SKIP() << "tmux is not installed";
  }
  // The shell command of the pane: hminfo on the default PC in a folder of
  // its own, then its exit code, then a wait so that the pane stays.
  std::string Command(const std::string& parameters, const std::string& environment = "") {
    std::string bin = std::string(HMPC_BIN_DIR) + "/hminfo";
    std::string machine = (testing_support::SourceDir() / "machines" / "default").string();
    return "cd " + Quoted(work_.path().string()) +
           " && TERM=screen HMPC_MACHINE=" + Quoted(machine) + " " + environment + " " +
           Quoted(bin) + " " + parameters + "; echo EXIT=$?; sleep 600";
  }
  report_testing::ShortNamedFolder work_;
};

const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "\u2500";
  return rule;
}();

TEST_F(InteractiveRun, StartScreenAndEchoWindowWhileTheReportIsGathered) {
  // The run is held in the middle of its sections: its trace goes into a pipe
  // that is read only later, so the program waits once the pipe is full.
  std::string fifo = (work_.path() / "trace.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TmuxPane pane(Command("R.TXT /NOVIEW", "HMPC_TRACE=" + Quoted(fifo)));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitFor([](TmuxPane& p) { return p.Row(5) != ""; }, true))
      << "the echo window never showed a report line";

  EXPECT_EQ(pane.Row(1), "== Holmark PC Info ==  v2.30");
  EXPECT_EQ(pane.Row(2), "Compiling to R.TXT. This may take a minute or so...");
  std::vector<ShownCell> rule = pane.Cells(3);
  EXPECT_EQ(Text(rule), kRule);
  ASSERT_EQ(rule.size(), 80u);
  EXPECT_TRUE(rule[0].blink && rule[78].blink) << "the upper rule blinks";
  EXPECT_EQ(Text(pane.Cells(25)), kRule);
  EXPECT_FALSE(pane.Cells(25)[0].blink) << "the lower rule is steady";
  // The echo window starts on row 4 with the report's first lines.
  EXPECT_EQ(pane.Row(4), "== System Configuration Report - Created by HMInfo v2.30 ==");
  EXPECT_EQ(pane.Row(5).substr(0, 3), "at ");

  // Let it run on: the pipe is drained, and with /NOVIEW the exit screen is
  // written inside the echo window, under the start-up rows.
  std::thread drain([reader] {
    ::fcntl(reader, F_SETFL, 0);
    char buffer[65536];
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
  });
  // Every access of the rest of the run still goes through the pipe: slow.
  bool ended = pane.WaitForText("EXIT=", 300s);
  if (!ended) pane.Kill();  // a hung run keeps the pipe open: end it, and so the drain
  drain.join();
  ::close(reader);
  ASSERT_TRUE(ended);
  std::vector<std::string> rows = pane.Rows();
  ASSERT_GE(rows.size(), 26u);
  EXPECT_EQ(pane.Row(1), "== Holmark PC Info ==  v2.30");
  EXPECT_EQ(pane.Row(2), "Compiling to R.TXT. This may take a minute or so...");
  EXPECT_EQ(pane.Row(3), kRule);
  EXPECT_EQ(pane.Row(4), "== Holmark PC Info ==  v2.30");
  EXPECT_EQ(pane.Row(6), "Report Saved to: R.TXT");
  EXPECT_EQ(pane.Row(25), kRule);
  // Then, on standard error, which virtual PC the report is of (two rows).
  EXPECT_TRUE(pane.Row(26).starts_with("hminfo: virtual PC 'default' ")) << pane.Row(26);
  EXPECT_EQ(pane.Row(28), "EXIT=0");
}

TEST_F(InteractiveRun, ViewerScrollsByArrowsAndPagesAndLeavesOnAnyOtherKey) {
  TmuxPane pane(Command(""));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitForText("Use Arrow & Page keys to move, other to exit"));
  EXPECT_EQ(pane.Row(50), std::string(14, ' ') + "  Use Arrow & Page keys to move, other to exit");
  std::string header = "== System Configuration Report - Created by HMInfo v2.30 ==";
  EXPECT_EQ(pane.Row(1), header);

  // Bright labels: the header whole, a heading up to its colon, details plain.
  std::vector<ShownCell> first = pane.Cells(1);
  EXPECT_EQ(BoldMarks(first), std::string(header.size(), 'B'));
  int memoryRow = 0, detailRow = 0;
  for (int row = 3; row <= 49; ++row) {
    std::string text = pane.Row(row);
    if (text == "Memory Size: 128 Mb") memoryRow = row;
    if (detailRow == 0 && text.size() > 2 && text[0] == ' ' && text[1] != ' ') detailRow = row;
  }
  ASSERT_NE(memoryRow, 0);
  EXPECT_EQ(BoldMarks(pane.Cells(memoryRow)), std::string(12, 'B') + std::string(7, 'n'));
  ASSERT_NE(detailRow, 0);
  EXPECT_EQ(BoldMarks(pane.Cells(detailRow)), std::string(pane.Row(detailRow).size(), 'n'));

  // The report file was written before the viewer started: it tells which
  // line each scroll brings to the top row.
  std::vector<std::string> lines;
  {
    std::optional<std::string> bytes = ReadWhole(work_.path() / "HMINFO.TXT");
    ASSERT_TRUE(bytes.has_value());
    for (std::string line : report_testing::SplitDosLines(*bytes)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
  }
  ASSERT_GE(lines.size(), 50u) << "a report of more than one page";
  int viewLines = static_cast<int>(lines.size()) + 1;
  auto topIs = [&](int top) {
    return pane.WaitFor([&](TmuxPane& p) {
      return p.Row(1) == lines[top - 1] &&
             p.Row(49) ==
                 (top + 48 <= static_cast<int>(lines.size()) ? lines[top + 47] : std::string());
    });
  };
  const std::pair<const char*, int> steps[] = {
      {"Down", 2},  {"Up", 1}, {"Right", 2}, {"Left", 1}, {"NPage", std::min(50, viewLines - 48)},
      {"PPage", 1},
  };
  for (const auto& [key, top] : steps) {
    pane.Keys(key);
    EXPECT_TRUE(topIs(top)) << key << " should bring line " << top << " to the top";
  }
  EXPECT_EQ(pane.Row(50), std::string(14, ' ') + "  Use Arrow & Page keys to move, other to exit");

  // Any other key leaves to the exit screen.
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitForText("EXIT="));
  EXPECT_EQ(pane.Row(1), "== Holmark PC Info ==  v2.30");
  EXPECT_EQ(pane.Row(2), "");
  EXPECT_EQ(pane.Row(3), "Report Saved to: HMINFO.TXT");
  std::vector<std::string> rows = pane.Rows();
  auto exitRow = std::find_if(rows.begin(), rows.end(),
                              [](const std::string& row) { return row.starts_with("EXIT="); });
  ASSERT_NE(exitRow, rows.end());
  EXPECT_EQ(*exitRow, "EXIT=0");
}

}  // namespace
