// Profiles by name: `hmpc capture --name NAME` keeps the profile among the
// user's ($XDG_DATA_HOME/hmpc/machines), where HMPC_MACHINE=NAME, hmpc
// machines and hmpc show find it beside the shipped ones; an unknown name
// gets the nearest known ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/capture/fake_host.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CaseName;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::RunCommand;

// Gives each test a private user data folder inside the scratch folder, so named profiles are
// neither read from nor written to the real user's.
class NamedProfile : public capture_testing::PentiumTwoTree {
 protected:
  fs::path Data() const { return out("data"); }
  fs::path Mine() const { return Data() / "hmpc" / "machines"; }
  // A built command line ("hmpc show x") with the user's data folder set
  // and `environment`; standard error joined.
  testing_support::CommandOutcome Run(const std::string& line,
                                      const std::string& environment = "") const {
    // Only the program folder is quoted, so the first word of `line` completes the path and the
    // shell splits the rest; callers quote their own arguments. `environment` must be VAR=value
    // words, which env takes before the command. Running in the scratch folder keeps relative
    // names, like "elsewhere" below, inside it.
    return RunCommand("cd " + Quoted(out("")) + " && env XDG_DATA_HOME=" + Quoted(Data()) + " " +
                      environment + " " + Quoted(testing_support::BinDir()) + "/" + line +
                      " </dev/null");
  }
};

TEST_F(NamedProfile, ACaptureByNameIsFoundByEveryCommand) {
  auto capture = Run("hmpc capture --root " + Quoted(root()) + " --name lab-pc");
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  ASSERT_TRUE(fs::is_regular_file(Mine() / "lab-pc" / "machine.toml")) << capture.output;

  auto machines = Run("hmpc machines");
  EXPECT_EQ(machines.exitCode, 0);
  // The newline put in front lets the first line match like the others, and the space after the
  // name rejects longer names that merely begin with it.
  for (const char* name : {"default", "pc-p2", "q35-p3", "lab-pc"})
    EXPECT_NE(("\n" + machines.output).find(std::string("\n") + name + " "), std::string::npos)
        << name << " not listed:\n"
        << machines.output;

  const fs::path trace = out("trace.txt");
  auto dump = Run("hmtalvik -t '*'", "HMPC_MACHINE=lab-pc HMPC_TRACE=" + Quoted(trace));
  EXPECT_EQ(dump.exitCode, 0) << dump.output;
  // The trace names the profile's full path, which shows that the bare name led to the user's
  // folder.
  EXPECT_NE(testing_support::ReadHostFile(trace).find(" on " + (Mine() / "lab-pc").string()),
            std::string::npos);

  auto show = Run("hmpc show --json lab-pc");
  ASSERT_EQ(show.exitCode, 0) << show.output;
  nlohmann::json facts = nlohmann::json::parse(show.output);
  // The path is compared in canonical form, so a scratch folder reached through a symbolic link
  // still compares equal.
  EXPECT_EQ(facts["profile"], fs::weakly_canonical(Mine() / "lab-pc").string());
  EXPECT_FALSE(facts["pci"].empty());
}

struct NameCase {
  const char* name;
  const char* arguments;  // after "hmpc capture --root ROOT"
  const char* says;
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class CaptureName : public NamedProfile, public testing::WithParamInterface<NameCase> {};

TEST_P(CaptureName, IsAUsageErrorWhenItCannotBeAProfileName) {
  auto run = Run("hmpc capture --root " + Quoted(root()) + " " + GetParam().arguments);
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
  // Either no folder or an empty one passes. The exists() test must come first, because is_empty()
  // throws on a missing path.
  EXPECT_FALSE(fs::exists(Mine()) && !fs::is_empty(Mine())) << "a profile was written";
}

// "--name=" passes an empty value, while a bare "--name" has no value at all; the two get
// different messages.
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureName,
    testing::Values(NameCase{"Shipped", "--name default", "a shipped profile is named default"},
                    NameCase{"WithASlash", "--name a/b", "a profile name holds no \"/\""},
                    NameCase{"DotDot", "--name ..", "'..' is not a profile name"},
                    NameCase{"Empty", "--name=", "'' is not a profile name"},
                    NameCase{"Missing", "--name", "--name needs a profile name"},
                    NameCase{"AndAFolder", "--name x elsewhere", "--name takes the place of DIR"}),
    CaseName{});

struct UnknownCase {
  // The name labels the case in test output; `environment` may be empty, and `says` is a part of
  // the expected message, not the whole.
  const char* name;
  const char* environment;
  const char* command;
  const char* says;
};

class UnknownName : public NamedProfile, public testing::WithParamInterface<UnknownCase> {};

// Nothing is captured here, so the user's folder holds no profiles and the names offered are the
// shipped ones.
TEST_P(UnknownName, GetsTheNearestKnownNames) {
  auto run = Run(GetParam().command, GetParam().environment);
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
}

// The slips are one wrong character (p4 for p3), two swapped (defualt) and one left out (pc-p).
// "workstation" resembles no profile, so the message lists the names instead of suggesting one.
INSTANTIATE_TEST_SUITE_P(
    Names, UnknownName,
    testing::Values(UnknownCase{"OneSlip", "HMPC_MACHINE=q35-p4", "hmtalvik -t '*'",
                                "; did you mean q35-p3?"},
                    UnknownCase{"Transposed", "", "hmpc show defualt", "; did you mean default?"},
                    UnknownCase{"ACharacterShort", "", "hmpc check pc-p", "; did you mean pc-p2?"},
                    UnknownCase{"NothingNear", "", "hmpc show workstation",
                                "; the profiles are default, pc-486, pc-p2, q35-p3 "}),
    CaseName{});

// The JSON says what the text says: the same PCI functions and BIOS disks.
TEST(ShowJson, AgreesWithTheText) {
  for (const char* name : {"default", "pc-p2", "q35-p3"}) {
    const std::string hmpc = Quoted(testing_support::BinDir() / "hmpc");
    auto text = RunCommand(hmpc + " show " + name);
    auto json = RunCommand(hmpc + " show --json " + name);
    ASSERT_EQ(json.exitCode, 0) << json.output;
    nlohmann::json facts = nlohmann::json::parse(json.output);
    // The count in the text must equal the length of the JSON array.
    EXPECT_NE(text.output.find("PCI:        " + std::to_string(facts["pci"].size()) + " functions"),
              std::string::npos)
        << name;
    for (const auto& disk : facts["bios_disks"]) {
      char line[160];
      // The JSON gives the disk number as a plain number and the text as two hexadecimal digits:
      // 128 becomes "BIOS disk 80h".
      std::snprintf(line, sizeof line, "BIOS disk %02Xh: %llu sectors, geometry %u/%u/%u",
                    disk["number"].get<unsigned>(), disk["sectors"].get<unsigned long long>(),
                    disk["cylinders"].get<unsigned>(), disk["heads"].get<unsigned>(),
                    disk["sectors_per_track"].get<unsigned>());
      EXPECT_NE(text.output.find(line), std::string::npos) << name << ": " << line;
    }
    // 12 is the length of "processor:  ". With the label at 40 and the line's end at 70, the value
    // is the 18 characters from 52.
    EXPECT_EQ(facts["processor"].get<std::string>(),
              text.output.substr(text.output.find("processor:  ") + 12,
                                 text.output.find('\n', text.output.find("processor:  ")) -
                                     text.output.find("processor:  ") - 12));
  }
}

// hmpc show's BIOS geometry and the report's " BIOS  Params:" lines are the
// same INT 13h answer; the report counts one cylinder more, as show says.
TEST(ShowJson, AgreesWithTheReportsBiosParams) {
  testing_support::TempFolder work;
  const std::string bin = Quoted(testing_support::BinDir());
  // HMPC_KEEP is unset so that a value in the tester's environment cannot affect the run; standard
  // error is dropped to leave only the report for parsing.
  auto report = RunCommand("cd " + Quoted(work.path()) + " && env -u HMPC_KEEP " + bin +
                           "/hminfo -o - /NOVIEW </dev/null 2>/dev/null");
  auto json = RunCommand(bin + "/hmpc show --json default");
  ASSERT_EQ(json.exitCode, 0) << json.output;
  nlohmann::json disks = nlohmann::json::parse(json.output)["bios_disks"];
  int compared = 0;
  // Each pass starts one character after the last match, so every Params line is visited once.
  for (std::size_t at = 0; (at = report.output.find(" BIOS  Params: ", at)) != std::string::npos;
       ++at) {
    unsigned cylinders = 0, heads = 0, sectors = 0;
    ASSERT_EQ(std::sscanf(report.output.c_str() + at, " BIOS  Params: %u Cyl, %u Hd, %u Sect",
                          &cylinders, &heads, &sectors),
              3);
    bool found = false;
    for (const auto& disk : disks)
      found |= disk["cylinders"] == cylinders - 1 && disk["heads"] == heads &&
               disk["sectors_per_track"] == sectors;
    EXPECT_TRUE(found) << report.output.substr(at, 50) << "\n" << disks.dump();
    ++compared;
  }
  // Without this a report that has no Params line would pass with nothing compared.
  EXPECT_GT(compared, 0) << report.output;
  EXPECT_NE(RunCommand(bin + "/hmpc show default").output.find("count one cylinder more"),
            std::string::npos);
}

}  // namespace
