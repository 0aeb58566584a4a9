// A whole run whose own files cannot be written on the host (a full disk
// under the run's private folder, under the folder it was started from or
// under its kept folder, a limit on the size of a file): the run ends with exit 73 and one message
// naming the folder and the error, and the report named keeps its old
// contents; it never goes on to a report with sections missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::ReadHostFile;

constexpr char kOldReport[] = "old report\r\n";

enum class Fault { kFullRuntimeFolder, kFullStartFolder, kFullKeptFolder, kFileSizeLimit };

struct FaultCase {
  const char* name;
  Fault fault;
  const char* error;  // strerror of what the host said
};

class HostWriteFault : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {Work(), Runtime(), Kept(), Results()})
      fs::create_directories(folder);
  }
  fs::path Work() const { return scratch_.path() / "work"; }
  fs::path Runtime() const { return scratch_.path() / "runtime"; }
  fs::path Kept() const { return scratch_.path() / "kept"; }
  fs::path Results() const { return scratch_.path() / "results"; }

  // "hminfo R.TXT /NOVIEW" in the work folder, its private folder made in
  // the runtime folder, its drives kept for the kept folder's case;
  // `limit`: shell commands that go before it.
  testing_support::CommandOutcome RunHminfo(const std::string& limit = "") const {
    const std::string keep =
        GetParam().fault == Fault::kFullKeptFolder ? " HMPC_KEEP=" + Quoted(Kept()) : std::string();
    return testing_support::RunCommand(
        "cd " + Quoted(Work()) + " && " + limit + " env -u HMPC_MACHINE -u HMPC_KEEP" + keep +
        " XDG_RUNTIME_DIR=" + Quoted(Runtime()) + " TMPDIR=" + Quoted(Runtime()) + " " +
        Quoted(testing_support::BinDir() / "hminfo") + " R.TXT /NOVIEW </dev/null");
  }

  // Runs hminfo on a full disk at `disk` in a child process; the outcome is
  // kept in the results folder. False when the system gives no small disk.
  bool RunOnFullDisk(const fs::path& disk, testing_support::CommandOutcome& outcome) {
    auto code = testing_support::OnSmallDisk(disk, "size=200k", [&] {
      std::ofstream(Work() / "R.TXT", std::ios::binary) << kOldReport;
      // A kept folder of the default profile already: the run gets as far
      // as its first write on drive C:.
      if (GetParam().fault == Fault::kFullKeptFolder)
        std::ofstream(Kept() / ".hmpc-profile")
            << fs::canonical(testing_support::SourceDir() / "machines" / "default").string()
            << "\n";
      testing_support::FillDisk(disk);
      testing_support::CommandOutcome run = RunHminfo();
      std::ofstream(Results() / "code") << run.exitCode;
      std::ofstream(Results() / "output", std::ios::binary) << run.output;
      std::ofstream(Results() / "report", std::ios::binary) << ReadHostFile(Work() / "R.TXT");
      std::ofstream left(Results() / "left");
      for (const auto& entry : fs::directory_iterator(Runtime()))
        if (entry.path().filename() != "filler") left << entry.path().filename().string() << "\n";
      return 0;
    });
    if (!code) return false;
    EXPECT_EQ(*code, 0) << "the child did not finish";
    outcome.exitCode = std::stoi(ReadHostFile(Results() / "code"));
    outcome.output = ReadHostFile(Results() / "output");
    return true;
  }

  testing_support::TempFolder scratch_;
};

std::vector<std::string> VirtualPcLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);)
    if (line.starts_with("virtual PC: ")) lines.push_back(line);
  return lines;
}

TEST_P(HostWriteFault, EndsTheRunAndLeavesTheReportAsItWas) {
  const FaultCase& c = GetParam();
  testing_support::CommandOutcome run;
  std::string report, left;
  if (c.fault == Fault::kFileSizeLimit) {
    std::ofstream(Work() / "R.TXT", std::ios::binary) << kOldReport;
    // 1 KiB: the run's first listing on C: is larger (SIGXFSZ ignored, the
    // write fails with EFBIG).
    run = RunHminfo("trap '' XFSZ && ulimit -f 2 &&");
    report = ReadHostFile(Work() / "R.TXT");
    for (const auto& entry : fs::directory_iterator(Runtime()))
      left += entry.path().filename().string() + "\n";
  } else {
    const fs::path disk = c.fault == Fault::kFullStartFolder  ? Work()
                          : c.fault == Fault::kFullKeptFolder ? Kept()
                                                              : Runtime();
    if (!RunOnFullDisk(disk, run)) GTEST_SKIP() << "no mount namespace for a small disk here";
    report = ReadHostFile(Results() / "report");
    left = ReadHostFile(Results() / "left");
  }
  EXPECT_EQ(run.exitCode, 73) << run.output;
  std::vector<std::string> said = VirtualPcLines(run.output);
  ASSERT_EQ(said.size(), 1u) << run.output;
  const std::string place =
      c.fault == Fault::kFullStartFolder
          ? "the folder the run was started from, " + fs::canonical(Work()).string()
      : c.fault == Fault::kFullKeptFolder
          ? "the HMPC_KEEP folder " + fs::canonical(Kept()).string()
          : "the run's private folder " + fs::canonical(Runtime()).string() + "/hmpc-";
  EXPECT_TRUE(said[0].starts_with("virtual PC: cannot write in " + place)) << said[0];
  EXPECT_TRUE(said[0].ends_with(std::string(": ") + c.error)) << said[0];
  EXPECT_EQ(run.output.find("write error on standard output"), std::string::npos) << run.output;
  EXPECT_EQ(report, kOldReport);
  EXPECT_EQ(left, "") << "the run's private folder stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostWriteFault,
    testing::Values(
        FaultCase{"FullRuntimeFolder", Fault::kFullRuntimeFolder, "No space left on device"},
        FaultCase{"FullStartFolder", Fault::kFullStartFolder, "No space left on device"},
        FaultCase{"FullKeptFolder", Fault::kFullKeptFolder, "No space left on device"},
        FaultCase{"FileSizeLimit", Fault::kFileSizeLimit, "File too large"}),
    testing_support::CaseName{});

}  // namespace
