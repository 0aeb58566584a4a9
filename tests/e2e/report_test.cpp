// The whole report of each shipped profile and of the test profiles in
// tests/fixtures/e2e, made by the real programs: HMINFO starting HMTALVIK,
// HMSYSLIS and ASPI.BAT through the command interpreter, compared byte for
// byte with the reviewed report in expected/.
//
// HMPC_UPDATE_EXPECTED=1 rewrites the expected reports instead; review the
// difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// The profile copied with the DOS date and time pinned, so that the header
// line repeats from run to run.
fs::path PinnedProfile(const std::string& name, const TempFolder& scratch) {
  fs::path copy = scratch.path() / "machines" / name;
  fs::create_directories(copy.parent_path());
  fs::copy(testing_support::SourceDir() / "machines" / name, copy, fs::copy_options::recursive);
  std::string toml = testing_support::ReadHostFile(copy / "machine.toml");
  if (toml.find("\n[dos]\n") == std::string::npos && toml.rfind("[dos]\n", 0) != 0) {
    toml += "\n[dos]\ndate = \"1999-06-15\"\ntime = \"10:20:30\"\n";
  } else if (toml.find("\ndate = ") == std::string::npos) {
    std::size_t section = toml.find("[dos]\n") + 6;
    toml.insert(section, "date = \"1999-06-15\"\ntime = \"10:20:30\"\n");
  }
  std::ofstream(copy / "machine.toml", std::ios::binary | std::ios::trunc) << toml;
  return copy;
}

struct Report {
  int exitCode = -1;
  std::string output;  // what the run showed
  std::string file;    // HMINFO.TXT as written
};

// A shipped profile (machines/NAME) or a test profile; a test profile pins
// its own clock and runs where it lies, since it names the shipped profiles'
// data files by relative paths.
struct ProfileCase {
  std::string name;
  bool shipped = true;
};

void PrintTo(const ProfileCase& profile, std::ostream* out) { *out << profile.name; }

Report RunReport(const ProfileCase& profile) {
  TempFolder scratch;
  fs::path machine =
      profile.shipped ? PinnedProfile(profile.name, scratch)
                      : testing_support::SourceDir() / "tests" / "fixtures" / "e2e" / profile.name;
  // Run from a folder holding the DOS tools, as a technician runs it: the
  // SCSI tool is looked for in the current directory.
  fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  for (const auto& tool : fs::directory_iterator(testing_support::DosDir()))
    fs::create_symlink(tool.path(), work / tool.path().filename());
  auto run =
      testing_support::RunCommand("cd " + work.string() + " && HMPC_MACHINE=" + machine.string() +
                                  " HMPC_STATE=" + (scratch.path() / "state").string() + " " +
                                  "./HMINFO.EXE HMINFO.TXT /NOVIEW </dev/null");
  return {run.exitCode, run.output, testing_support::ReadHostFile(work / "HMINFO.TXT")};
}

class WholeReport : public testing::TestWithParam<ProfileCase> {};

TEST_P(WholeReport, MatchesTheReviewedReport) {
  Report report = RunReport(GetParam());
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_NE(report.output.find("Report Saved to: "), std::string::npos) << report.output;
  ASSERT_FALSE(report.file.empty()) << report.output;

  // A DOS text file: CR LF lines of at most 78 characters.
  std::istringstream lines(report.file);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    ASSERT_FALSE(line.empty()) << "line " << number << " ends without CR";
    EXPECT_EQ(line.back(), '\r') << "line " << number;
    EXPECT_LE(line.size() - 1, 78u) << "line " << number << ": " << line;
  }

  fs::path expected =
      testing_support::SourceDir() / "tests" / "e2e" / "expected" / (GetParam().name + ".txt");
  if (const char* update = std::getenv("HMPC_UPDATE_EXPECTED"); update && *update == '1') {
    std::ofstream(expected, std::ios::binary | std::ios::trunc) << report.file;
    GTEST_SKIP() << "wrote " << expected;
  }
  ASSERT_TRUE(fs::exists(expected)) << expected;
  EXPECT_EQ(report.file, testing_support::ReadHostFile(expected))
      << "report of " << GetParam().name;
}

// no-smbios: the default PC without SMBIOS structures, whose board tool
// lists no key line.
INSTANTIATE_TEST_SUITE_P(Profiles, WholeReport,
                         testing::Values(ProfileCase{"default"}, ProfileCase{"pc-p2"},
                                         ProfileCase{"q35-p3"}, ProfileCase{"pc-486"},
                                         ProfileCase{"no-smbios", false}),
                         [](const auto& profile) {
                           std::string name = profile.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
