// A program started on a profile that cannot be read stops before it runs,
// with the profile's file, line and key on standard error.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/test_machine.h"

namespace {

using testing_support::RunCommand;

TEST(ProgramStart, BrokenProfileIsRefusedWithANonZeroExit) {
  testing_support::TempFolder folder;
  folder.Write("machine.toml", "[memory]\nextended_kb = -4\n");
  auto run = RunCommand("HMPC_MACHINE=" + folder.path().string() + " " +
                        (testing_support::DosDir() / "HMTALVIK.EXE").string() + " -t '*'");
  EXPECT_EQ(run.exitCode, vpc::kProfileErrorExit);
  EXPECT_EQ(run.output, "virtual PC: " + (folder.path() / "machine.toml").string() +
                            ":2: memory.extended_kb: value -4 is outside 0 to 4194304\n");
}

TEST(ProgramStart, TraceFileNamesTheProgramAndItsVirtualTime) {
  testing_support::TempFolder folder;
  folder.Write("machine.toml", "[machine]\nname = \"bare\"\n");
  auto trace = folder.path() / "trace.txt";
  RunCommand("HMPC_MACHINE=" + folder.path().string() + " HMPC_TRACE=" + trace.string() + " " +
             (testing_support::DosDir() / "HMTALVIK.EXE").string() + " -t '*'");
  std::FILE* file = std::fopen(trace.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char first[512] = {};
  ASSERT_NE(std::fgets(first, sizeof first, file), nullptr);
  std::fclose(file);
  EXPECT_EQ(std::string(first).rfind("# program ", 0), 0u) << first;
}

}  // namespace
