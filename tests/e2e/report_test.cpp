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

#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

using whole_report::ProfileCase;

class WholeReport : public testing::TestWithParam<ProfileCase> {};

TEST_P(WholeReport, MatchesTheReviewedReport) {
  whole_report::Report report = whole_report::RunReport(GetParam());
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

// Two whole reports on different profiles in one process, the run state
// reset between them, are the reports of two separate runs byte for byte:
// nothing of the first run reaches the second, not even a state that a run
// stopped half-way would leave.
TEST(WholeReportInProcess, TwoProfilesInOneProcessMatchTwoSeparateRuns) {
  const std::string profiles[] = {"pc-p2", "q35-p3"};
  std::string separate[2], together[2];
  for (int i = 0; i < 2; ++i) separate[i] = whole_report::RunReport({profiles[i]}).file;
  for (int i = 0; i < 2; ++i) {
    hminfo::HminfoState& left = hminfo::State();
    left.PciDeviceCount = hminfo::kPciDeviceCapacity;
    left.CardIdCount = hminfo::kCardIdCapacity;
    left.IdeDriveCount = 3;
    left.AtapiFound = true;
    left.ScsiIndex = 4;
    left.ApplicationLine = "Applications: stale, ";
    whole_report::Report report = whole_report::RunReportInProcess(profiles[i]);
    EXPECT_EQ(report.exitCode, 0) << profiles[i];
    together[i] = report.file;
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(separate[i].empty()) << profiles[i];
    EXPECT_EQ(together[i], separate[i]) << "report of " << profiles[i];
  }
  EXPECT_NE(together[0], together[1]);
}

}  // namespace
