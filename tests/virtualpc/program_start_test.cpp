// A program started on a profile that cannot be read stops before it runs,
// with the profile's file, line and key on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

using testing_support::RunCommand;

TEST(ProgramStart, BrokenProfileIsRefusedWithANonZeroExit) {
  testing_support::TempFolder folder;
  folder.Write("machine.toml", "[memory]\nextended_kb = -4\n");
  // The variable is set for this one command. The quotes around the asterisk keep the shell from
  // expanding it to file names.
  auto run = RunCommand("HMPC_MACHINE=" + folder.path().string() + " " +
                        (testing_support::DosDir() / "HMTALVIK.EXE").string() + " -t '*'");
  EXPECT_EQ(run.exitCode, vpc::kProfileErrorExit);
  // The comparison covers the complete output, so a single line printed by the program itself
  // would fail the test. The bad key stands on the second line of the profile, hence the 2.
  EXPECT_EQ(run.output, "virtual PC: " + (folder.path() / "machine.toml").string() +
                            ":2: memory.extended_kb: value -4 is outside 0 to 4194304\n");
}

TEST(ProgramStart, TraceFileNamesTheProgramAndItsMachine) {
  testing_support::TempFolder folder;
  folder.Write("machine.toml", "[machine]\nname = \"bare\"\n");
  auto trace = folder.path() / "trace.txt";
  RunCommand("HMPC_MACHINE=" + folder.path().string() + " HMPC_TRACE=" + trace.string() + " " +
             (testing_support::DosDir() / "HMTALVIK.EXE").string() + " -t '*'");
  std::FILE* file = std::fopen(trace.c_str(), "r");
  ASSERT_NE(file, nullptr);
  // Room for the header line with both paths. A longer line would be cut by fgets and lose its
  // line feed, and the comparison below would fail.
  char first[512] = {};
  ASSERT_NE(std::fgets(first, sizeof first, file), nullptr);
  std::fclose(file);
  EXPECT_EQ(std::string(first), "# program " +
                                    (testing_support::DosDir() / "HMTALVIK.EXE").string() + " on " +
                                    folder.path().string() + "\n");
}

}  // namespace

// A child of the command interpreter continues its parent's clock and trace:
// its lines land between the parent's "exec" and the parent's end, and the
// parent's clock goes on from the child's end.
TEST(ProgramStart, ChildContinuesTheParentsClockAndTrace) {
  testing_support::TempFolder folder;
  auto trace = folder.path() / "trace.txt";
  // HMINFO is run as the parent, and the tools it starts inherit HMPC_TRACE, so parent and child
  // write to one file. Input comes from /dev/null, so a read from the keyboard ends at once
  // instead of waiting.
  auto run =
      RunCommand("cd " + folder.path().string() + " && HMPC_TRACE=" + trace.string() +
                 " HMPC_VIRTUAL_TIME=1 " + (testing_support::DosDir() / "HMINFO.EXE").string() +
                 " /NOVIEW </dev/null");
  EXPECT_NE(run.output.find("virtual PC: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" of virtual time\n"), std::string::npos) << run.output;

  std::FILE* file = std::fopen(trace.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::vector<std::string> notes;
  char line[1024];
  // Keeps the note lines, which start with '#', in file order; the positions compared below are
  // indexes into this filtered list, not line numbers of the trace.
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (line[0] == '#') notes.emplace_back(line);
  std::fclose(file);
  // Index of the first note that contains the text, or -1 when none does.
  auto at = [&notes](const std::string& text) {
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (notes[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  int exec = at("# exec C:\\COMMAND.COM /C ");
  int child = at("HMTALVIK.EXE on ");
  ASSERT_GE(exec, 0);
  // Since exec is at least 0 here, this also fails when the child was not found and its index is
  // -1.
  ASSERT_GT(child, exec);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.back().find("# exit code 0, virtual time "), std::string::npos);
  // The last note is the exit line checked above, so the child's note has to come before it.
  EXPECT_LT(child, static_cast<int>(notes.size()) - 1);
}

// Exercises both halves of the hand-over in one process: the environment given to a child, then
// the file a child leaves behind. The clock counts nanoseconds, as 7'250'000'000 formatted as
// 7.250 s shows.
TEST(ProgramStart, ChildClockHandOver) {
  testing_support::TestMachine parent;
  parent->clock().Advance(5'000'000'000u);
  testing_support::TempFolder folder;
  auto handBack = folder.path() / "clock";
  std::vector<std::string> environment{"HMPC_CLOCK_START=1", "PATH=/bin"};
  vpc::AddChildClockEnvironment(parent.machine(), handBack, environment);
  // The inherited start value of 1 is replaced, not kept beside the new one. The vectors are
  // compared in order, so the untouched PATH entry comes first and the two new entries follow.
  EXPECT_EQ(environment, (std::vector<std::string>{"PATH=/bin", "HMPC_CLOCK_START=5000000000",
                                                   "HMPC_CLOCK_FILE=" + handBack.string()}));

  folder.Write("clock", "7250000000\n");
  vpc::TakeChildClock(parent.machine(), handBack);
  EXPECT_EQ(parent->clock().Now(), 7'250'000'000u);
  // The file is used up when it is read, so a later child cannot be credited with an old time.
  EXPECT_FALSE(std::filesystem::exists(handBack));

  // A child that left nothing, or an earlier time, does not move the clock back.
  folder.Write("clock", "12\n");
  // The first call meets a time of 12, far behind the parent's clock; the second stands for the
  // child that left no file.
  vpc::TakeChildClock(parent.machine(), handBack);
  vpc::TakeChildClock(parent.machine(), handBack);
  EXPECT_EQ(parent->clock().Now(), 7'250'000'000u);
  EXPECT_EQ(vpc::FormatVirtualTime(7'250'000'000u), "7.250 s");
}
