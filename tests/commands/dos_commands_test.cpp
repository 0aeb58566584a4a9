// hminfo and hmtalvik as Linux commands: their own --help and --version, the
// HMPC_ variables checked before a run, profiles taken by name.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support::TempFolder;

// A command run from an empty folder with a folder of its own for what it
// keeps (HMPC_KEEP), so that a test sees everything the run wrote.
class DosCommand : public testing::Test {
 protected:
  // Only Work() is made here. State() is left unmade so that its presence after a run shows that
  // the run got as far as making it, which UnusableSetting checks.
  void SetUp() override { fs::create_directories(Work()); }
  fs::path Work() const { return scratch_.path() / "work"; }
  fs::path State() const { return scratch_.path() / "kept"; }
  testing_support::CommandOutcome Run(const std::string& environment, const std::string& command,
                                      const std::string& arguments) {
    // HMPC_MACHINE is removed first so that a value inherited from the tester's shell cannot
    // change the profile; `environment` follows, so a test can still set it. `environment` and
    // `arguments` go in as raw shell text: several assignments fit in one string, but "*" or "|"
    // needs shell quotes of its own. Input from /dev/null ends at once, so nothing waits for a
    // key.
    return RunCommand("cd " + Quoted(Work()) +
                      " && env -u HMPC_MACHINE HMPC_KEEP=" + Quoted(State()) + " " + environment +
                      " " + Quoted(testing_support::BinDir() / command) + " " + arguments +
                      " </dev/null");
  }
  // Folders are listed as well as files, so an empty folder left by a run counts as written too.
  std::vector<std::string> Written() const {
    std::vector<std::string> files;
    for (const fs::path& folder : {Work(), State()}) {
      // The error_code form keeps a missing folder from throwing: State() often does not exist,
      // and the loop then adds nothing for it.
      std::error_code error;
      for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error))
        files.push_back(it->path().string());
    }
    return files;
  }
  TempFolder scratch_;
};

struct OptionCase {
  const char* command;
  const char* option;
  const char* says;
};

// GoogleTest finds this by the namespace of OptionCase, so both must stay in the same one.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.command << " " << c.option; }

class GnuOption : public DosCommand, public testing::WithParamInterface<OptionCase> {};

TEST_P(GnuOption, AnswersWithoutStartingTheVirtualPc) {
  // The trace file is placed in Work(), so a run that opened it would show up in Written() below.
  auto run =
      Run("HMPC_TRACE=" + Quoted(Work() / "trace.txt"), GetParam().command, GetParam().option);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
  EXPECT_EQ(Written(), std::vector<std::string>{}) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, GnuOption,
    testing::Values(OptionCase{"hminfo", "--help",
                               "Usage: hminfo [-o FILE] [REPORT-FILE [/QC|/NOVIEW]]"},
                    OptionCase{"hminfo", "--help", "HMPC_PRINTER"},
                    OptionCase{"hminfo", "--version", "hminfo (hmpc) "},
                    OptionCase{"hmtalvik", "--help", "Usage: hmtalvik [-t] [-v]"},
                    OptionCase{"hmtalvik", "--help", "HMPC_MACHINE"},
                    OptionCase{"hmtalvik", "--version", "hmtalvik (hmpc) "}),
    [](const testing::TestParamInfo<OptionCase>& param) {
      // Test names must be unique and may hold only letters, digits and underscores. The index
      // separates the repeated pairs, and + 2 skips the "--": the first two cases become
      // hminfo_0_help and hminfo_1_help.
      return std::string(param.param.command) + "_" + std::to_string(param.index) + "_" +
             (param.param.option + 2);
    });

TEST_F(DosCommand, OtherDashArgumentsStillGoToTheDosProgram) {
  // -t '*' still does its work after the complaint about -x, so the exit code stays 0 and the PCI
  // dump follows in the same output.
  auto run = Run("", "hmtalvik", "-x -t '*'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("unrecognized option '-x'"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("PCI bus 00 device 00 function 00:"), std::string::npos);
}

// `environment` is shell text handed to Run; `says` is the whole message after "virtual PC: ", not
// a part of it.
struct EnvironmentCase {
  const char* name;
  const char* environment;
  const char* says;
};

class UnusableSetting : public DosCommand, public testing::WithParamInterface<EnvironmentCase> {};

TEST_P(UnusableSetting, IsAnErrorBeforeTheRun) {
  for (const char* command : {"hmtalvik", "hminfo"}) {
    // Comparing with a std::string compares the text; two const char pointers would compare
    // addresses.
    auto run = Run(GetParam().environment, command,
                   command == std::string("hminfo") ? "R.TXT /NOVIEW" : "-t '*'");
    EXPECT_EQ(run.exitCode, 64) << command << ": " << run.output;
    // Equality, not a search: the message must be the only line, with no DOS program output around
    // it.
    EXPECT_EQ(run.output, std::string("virtual PC: ") + GetParam().says + "\n") << command;
    // Only hminfo is given this report name, so this check tells something in its round alone.
    EXPECT_FALSE(fs::exists(Work() / "R.TXT"));
    EXPECT_FALSE(fs::exists(State())) << "the run started";
  }
}

// The single quotes in the printer cases keep the shell from taking "|" as a pipe; they are gone
// from the value that the message repeats. "HMPC_TRACE=." means Work(), since Run changes to it
// first.
INSTANTIATE_TEST_SUITE_P(
    Variables, UnusableSetting,
    testing::Values(
        EnvironmentCase{"TraceInAMissingFolder", "HMPC_TRACE=/nonexistent/t.txt",
                        "HMPC_TRACE=/nonexistent/t.txt: No such file or directory"},
        EnvironmentCase{"TraceIsAFolder", "HMPC_TRACE=.", "HMPC_TRACE=.: Is a directory"},
        EnvironmentCase{"TraceOnAFullDevice", "HMPC_TRACE=/dev/full",
                        "HMPC_TRACE=/dev/full: No space left on device"},
        EnvironmentCase{"ConsoleUnknown", "HMPC_CONSOLE=bogus",
                        "HMPC_CONSOLE=bogus: expected one of auto, plain, terminal, none"},
        EnvironmentCase{"PrinterCommandMissing", "HMPC_PRINTER='|no-such-printer -x'",
                        "HMPC_PRINTER=|no-such-printer -x: no program no-such-printer to print "
                        "through"},
        EnvironmentCase{"PrinterCommandEmpty", "HMPC_PRINTER='|'",
                        "HMPC_PRINTER=|: no command after \"|\""},
        EnvironmentCase{"PrinterFileInAMissingFolder", "HMPC_PRINTER=/nonexistent/lpt1.txt",
                        "HMPC_PRINTER=/nonexistent/lpt1.txt: no folder /nonexistent"},
        EnvironmentCase{"PrinterFileIsAFolder", "HMPC_PRINTER=/", "HMPC_PRINTER=/: is a directory"},
        EnvironmentCase{"TextUnknown", "HMPC_TEXT=latin1",
                        "HMPC_TEXT=latin1: expected dos or unix"}),
    [](const testing::TestParamInfo<EnvironmentCase>& param) { return param.param.name; });

TEST_F(DosCommand, AProfileIsTakenByName) {
  // This assignment comes after Run's "env -u HMPC_MACHINE", so it takes effect.
  auto run = Run("HMPC_MACHINE=q35-p3 HMPC_TRACE=" + Quoted(scratch_.path() / "t.txt"), "hmtalvik",
                 "-t '*'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("PCI bus 03 device 03 function 00:"), std::string::npos) << run.output;
  std::string trace = testing_support::ReadHostFile(scratch_.path() / "t.txt");
  // HMPC_SOURCE_DIR is a string literal joined at compile time. The "\n" after the name makes the
  // path end there, so a longer name that starts with q35-p3 would not match.
  EXPECT_NE(trace.find(" on " HMPC_SOURCE_DIR "/machines/q35-p3\n"), std::string::npos)
      << trace.substr(0, 200);
}

TEST_F(DosCommand, AnUnknownProfileNameIsRefused) {
  auto run = Run("HMPC_MACHINE=q35-p4", "hmtalvik", "-t '*'");
  // The same code as for an unusable variable, 64. The search stops at "in ", leaving the place
  // that was searched out of the test.
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_NE(run.output.find("virtual PC: no machine profile named \"q35-p4\" in "),
            std::string::npos)
      << run.output;
}

}  // namespace
