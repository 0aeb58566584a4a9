// The "PnP Cards: " section of the report that the built HMINFO command
// writes for each shipped machine profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;
using testing_support::Quoted;

// Runs the built command on the profile in `machineFolder`; the report lines
// from "PnP Cards: " up to the separator " " that ends the section.
std::vector<std::string> PnpSection(const std::filesystem::path& machineFolder) {
  testing_support::TempFolder work;
  std::filesystem::path command = std::filesystem::path(HMPC_BIN_DIR) / "hminfo";
  EXPECT_TRUE(std::filesystem::exists(command));
  testing_support::CommandOutcome run = testing_support::RunCommand(
      "cd " + Quoted(work.path()) + " && HMPC_MACHINE=" + Quoted(machineFolder) + " " +
      Quoted(command) + " R.TXT /NOVIEW </dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;

  std::vector<std::string> lines = testing_support::DosTextLines(work.path() / "R.TXT");
  auto heading = std::find(lines.begin(), lines.end(), "PnP Cards: ");
  auto separator = std::find(heading, lines.end(), " ");
  if (separator == lines.end()) {
    ADD_FAILURE() << "no PnP section ended by a separator in:\n" << run.output;
    return {};
  }
  EXPECT_EQ(separator + 1 < lines.end() ? *(separator + 1) : "", "Other PCI Cards/Devices:");
  return std::vector<std::string>(heading, separator + 1);
}

// The "$PnP" test of the system ROM decides only the BIOS line: the cards are
// isolated either way. Its upper-case letters match only themselves.
struct BiosCase {
  const char* name;
  const char* romText;  // at offset 0x100 of a 64 KB system ROM of zeros
  bool card;
  std::vector<std::string> section;
};

class PnpSectionBiosTest : public ::testing::TestWithParam<BiosCase> {};

TEST_P(PnpSectionBiosTest, AddsTheBiosLineOnlyWithoutTheSignature) {
  testing_support::TempFolder machine;
  std::string rom(0x10000, '\0');
  rom.replace(0x100, std::string(GetParam().romText).size(), GetParam().romText);
  machine.Write("system.bin", rom);
  machine.Write(
      "machine.toml",
      std::string("[rom]\nsystem = \"system.bin\"\n") +
          (GetParam().card ? "[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Card\"\n" : ""));
  EXPECT_EQ(PnpSection(machine.path()), GetParam().section);
}

const std::vector<std::string> kCardLines = {" Cardversion 16, revision 1.0", "  Inbuilt devices:"};

std::vector<std::string> Section(std::vector<std::string> middle) {
  middle.insert(middle.begin(), "PnP Cards: ");
  middle.push_back(" ");
  return middle;
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, PnpSectionBiosTest,
    ::testing::Values(BiosCase{"signature_and_card", "$PnP", true, Section(kCardLines)},
                      BiosCase{"signature_in_capitals_and_card", "$PNP", true, Section(kCardLines)},
                      BiosCase{"lower_case_signature_and_card", "$pnp", true,
                               Section({" PnP BIOS not found", kCardLines[0], kCardLines[1]})},
                      BiosCase{"signature_without_card", "$PnP", false, Section({" none"})},
                      BiosCase{"neither", "", false, Section({" PnP BIOS not found", " none"})}),
    [](const auto& param) { return std::string(param.param.name); });

struct SectionCase {
  const char* name;
  const char* folder;
  std::vector<std::string> cards;  // the lines between the BIOS test and the separator
};

class PnpReportSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(PnpReportSection, ListsTheMachinesCards) {
  std::vector<std::string> section =
      PnpSection(testing_support::SourceDir() / "machines" / GetParam().folder);
  ASSERT_GE(section.size(), 2u);
  // Which shipped ROMs carry "$PnP" is the ROM search's business.
  auto first = section.begin() + 1;
  if (*first == " PnP BIOS not found") ++first;
  EXPECT_EQ(std::vector<std::string>(first, section.end() - 1), GetParam().cards);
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
