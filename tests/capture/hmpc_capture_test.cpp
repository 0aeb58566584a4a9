// `hmpc capture` as a user runs it: the built hmpc on a host tree made from
// the captured Pentium II PC, its profile, its messages and exit codes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "capture/capture.h"
#include "tests/capture/fake_host.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support::TempFolder;

// The built hmpc run in `folder` with `arguments`.
testing_support::CommandOutcome Hmpc(const std::string& arguments, const fs::path& folder = ".") {
  return RunCommand("cd " + Quoted(folder) + " && " + Quoted(testing_support::BinDir() / "hmpc") +
                    " " + arguments + " </dev/null");
}

// Every file of a profile folder by its path in it.
std::map<std::string, std::string> ProfileFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] =
          testing_support::ReadHostFile(entry.path());
  return files;
}

using HmpcCapture = capture_testing::PentiumTwoTree;

// Through hmpc the capture writes what it writes in process, says what it
// wrote and what the tree lacked, and the profile passes hmpc check.
TEST_F(HmpcCapture, WritesTheProfileOfTheTree) {
  for (bool anonymize : {false, true}) {
    const fs::path byHmpc = out(anonymize ? "hmpc/anonymous" : "hmpc/plain");
    const fs::path inProcess = out("in-process") / byHmpc.filename();
    auto run = Hmpc("capture " + std::string(anonymize ? "--anonymize " : "") + "--root " +
                    Quoted(root()) + " " + Quoted(byHmpc));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("hmpc capture: wrote " + byHmpc.string() + "/machine.toml and "),
              std::string::npos)
        << run.output;
    // The tree gives every source; the CMOS comes from /dev/nvram, not the ports.
    EXPECT_NE(run.output.find("hmpc capture: read CMOS from /dev/nvram\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("hmpc capture: not captured: "), std::string::npos) << run.output;
    capture::CaptureProfile(root(), inProcess, anonymize);
    const auto written = ProfileFiles(byHmpc), expected = ProfileFiles(inProcess);
    ASSERT_EQ(written.size(), expected.size()) << byHmpc;
    for (const auto& [name, bytes] : expected) {
      ASSERT_TRUE(written.contains(name)) << name;
      EXPECT_TRUE(written.at(name) == bytes)
          << byHmpc / name << " differs from " << inProcess / name;
    }
    auto check = Hmpc("check " + Quoted(byHmpc));
    EXPECT_EQ(check.exitCode, 0) << check.output;
  }
  // The first disk's serial number as identification words.
  const char* serial = "514d 3030 3030 3120";
  EXPECT_NE(capture_testing::FolderBytes(out("hmpc/plain")).find(serial), std::string::npos);
  EXPECT_EQ(capture_testing::FolderBytes(out("hmpc/anonymous")).find(serial), std::string::npos);
}

// A write that fails half way (files may grow to 16 KB only, as on a full
// disk) leaves no folder, neither DIR nor the one it was written in; the
// retry then writes it.
TEST_F(HmpcCapture, AFailedWriteLeavesNothing) {
  const fs::path folder = out("profiles/pc");
  auto failed =
      RunCommand("trap '' XFSZ; ulimit -f 16; " + Quoted(testing_support::BinDir() / "hmpc") +
                 " capture --root " + Quoted(root()) + " " + Quoted(folder) + " </dev/null");
  EXPECT_EQ(failed.exitCode, capture::kExitCantCreate) << failed.output;
  EXPECT_NE(failed.output.find(": cannot write: File too large"), std::string::npos)
      << failed.output;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(out("profiles"))) << "a half-written folder is left";
  auto retry = Hmpc("capture --root " + Quoted(root()) + " " + Quoted(folder));
  EXPECT_EQ(retry.exitCode, 0) << retry.output;
  EXPECT_TRUE(fs::exists(folder / "machine.toml"));
}

struct ExitCase {
  const char* name;
  std::string arguments;  // after "hmpc capture", in the scratch folder
  int exitCode;
  std::string said;  // on standard output or error
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class HmpcCaptureExits : public testing::TestWithParam<ExitCase> {};

TEST_P(HmpcCaptureExits, NameTheirCause) {
  TempFolder work;
  work.Write("full/keep.txt", "mine");
  auto run = Hmpc("capture " + GetParam().arguments, work.path());
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_NE(run.output.find(GetParam().said), std::string::npos) << run.output;
  EXPECT_EQ(testing_support::ReadHostFile(work.path() / "full/keep.txt"), "mine");
  EXPECT_FALSE(fs::exists(work.path() / "new"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HmpcCaptureExits,
    testing::Values(
        ExitCase{"Help", "--help", 0, "  --anonymize  replace serial numbers"},
        ExitCase{"NoFolder", "", 64, "hmpc capture: no profile folder given"},
        ExitCase{"EmptyFolderName", "''", 64, "hmpc capture: the profile folder's name is empty"},
        ExitCase{"EmptyRoot", "--root '' new", 64, "hmpc capture: --root needs a folder"},
        ExitCase{"TwoFolders", "new other", 64, "hmpc capture: one profile folder only"},
        ExitCase{"UnknownOption", "--bogus new", 64, "unrecognized option '--bogus'"},
        ExitCase{"RootNotAFolder", "--root full/keep.txt new", 64, "not a folder"},
        ExitCase{"FolderNotEmpty", "--root . full", 73, "not an empty folder"}),
    [](const auto& c) { return std::string(c.param.name); });

// hmpc's own help lists the command.
TEST(HmpcHelp, ListsCapture) {
  auto help = Hmpc("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("\n  capture [OPTION]... DIR "), std::string::npos) << help.output;
}

}  // namespace
