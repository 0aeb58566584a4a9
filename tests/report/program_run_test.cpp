// HMINFO as a Linux user runs it: the built command on the default virtual PC.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/report/report_pc.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::Quoted;

using report_testing::SplitDosLines;

TEST(ProgramRun, DefaultPcWritesTheReportAndSaysWhere) {
  // The command runs with this folder as its current directory, so a report name without a path
  // lands here and goes away with the folder.
  report_testing::ShortNamedFolder work;
  std::filesystem::path command = std::filesystem::path(HMPC_BIN_DIR) / "hminfo";
  ASSERT_TRUE(std::filesystem::exists(command));
  // HMPC_MACHINE is set for this one command, and input comes from /dev/null, so the run cannot
  // wait for a key.
  testing_support::CommandOutcome run = testing_support::RunCommand(
      "cd " + Quoted(work.path()) +
      " && HMPC_MACHINE=" + Quoted(testing_support::SourceDir() / "machines" / "default") + " " +
      Quoted(command) + " </dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;

  // Trailing line ends go first, so that the text after the last remaining newline is the final
  // message. If no newline is left, npos + 1 wraps to 0 and the whole output is compared.
  std::string output = run.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  EXPECT_EQ(output.substr(output.rfind('\n') + 1), "Report Saved to: HMINFO.TXT") << run.output;

  std::ifstream in(work.path() / "HMINFO.TXT", std::ios::binary);
  ASSERT_TRUE(in) << "no HMINFO.TXT in the current directory";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> lines = SplitDosLines(bytes.str());
  ASSERT_GT(lines.size(), 20u);
  // SplitDosLines adds this marker when the last line lacks its CR LF.
  EXPECT_NE(lines.back(), "<no line end>");
  EXPECT_EQ(lines[0], "== System Configuration Report - Created by HMInfo v2.30 ==");
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 78u) << line;
    // The split is at CR LF pairs, so a lone CR or LF would still be inside a line.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Memory Size: 128 Mb"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Floppy Drives: 1.44M"), lines.end());
  // The PCI list survived its trip through C:\PCI.TXT: the IDE controller is listed.
  auto controllers = std::find(lines.begin(), lines.end(), "Drive Controllers:");
  ASSERT_NE(controllers, lines.end());
  // The heading must not be the last line, or the next check would read past the end.
  ASSERT_NE(controllers + 1, lines.end());
  EXPECT_NE(controllers[1], " ") << "no drive controller listed";
}

}  // namespace
