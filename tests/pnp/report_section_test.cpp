// The "PnP Cards: " section of the report that the built HMINFO command
// writes for each shipped machine profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/test_machine.h"

namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The report file's lines without their carriage return and line feed.
std::vector<std::string> ReportLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct SectionCase {
  const char* name;
  const char* folder;
  std::vector<std::string> cards;  // the lines between the BIOS test and the separator
};

class PnpReportSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(PnpReportSection, ListsTheMachinesCards) {
  testing_support::TempFolder work;
  std::filesystem::path command = std::filesystem::path(HMPC_BIN_DIR) / "hminfo";
  ASSERT_TRUE(std::filesystem::exists(command));
  testing_support::CommandOutcome run = testing_support::RunCommand(
      "cd " + Quoted(work.path()) +
      " && HMPC_MACHINE=" + Quoted(testing_support::SourceDir() / "machines" / GetParam().folder) +
      " " + Quoted(command) + " R.TXT /NOVIEW </dev/null");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::vector<std::string> lines = ReportLines(work.path() / "R.TXT");
  auto heading = std::find(lines.begin(), lines.end(), "PnP Cards: ");
  ASSERT_NE(heading, lines.end());
  auto separator = std::find(heading, lines.end(), " ");
  ASSERT_NE(separator, lines.end());
  // Whether the system ROM carries "$PnP" is the ROM search's business.
  auto first = heading + 1;
  if (first != separator && *first == " PnP BIOS not found") ++first;
  EXPECT_EQ(std::vector<std::string>(first, separator), GetParam().cards);
  EXPECT_EQ(separator + 1 < lines.end() ? *(separator + 1) : "", "Other PCI Cards/Devices:");
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PnpReportSection,
    ::testing::Values(
        SectionCase{"default",
                    "default",
                    {" Creative Wave 64 Sound Cardversion 32, revision 1.0",
                     "  Inbuilt devices:  Audio Interface, Game Port, WaveTable Synthesizer",
                     " 56K Voice Faxmodem PnPversion 1, revision 1.0",
                     "  Inbuilt devices:  Voice Faxmodem"}},
        SectionCase{"pc_p2", "pc-p2", {" none"}}, SectionCase{"q35_p3", "q35-p3", {" none"}},
        SectionCase{"pc_486", "pc-486", {" none"}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
