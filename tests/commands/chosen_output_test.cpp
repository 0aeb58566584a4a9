// Where the Linux commands put what they make: hminfo -o FILE and its
// atomic replace, Unix text unless HMPC_TEXT=dos, the word on a report
// name that DOS shortens onto another file; their own GNU options; and the
// line that says what a DOS program's exit code means.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "programs/report_output.h"
#include "tests/commands/linux_side.h"
#include "tests/support/case_printer.h"

namespace {

using testing_support::CaseName;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support_commands::LinuxSide;
namespace fs = std::filesystem;

constexpr char kFirstLine[] = "== System Configuration Report - Created by HMInfo v2.30 ==";

// The files the run left in the work folder, by name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct OutputCase {
  const char* name;
  std::string options;   // the command line, {} standing for the scratch folder
  std::string relative;  // where the report lands, under the scratch folder
};

class ReportOutput : public LinuxSide, public testing::WithParamInterface<OutputCase> {
 protected:
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
      text.replace(at, 2, scratch_.path().string());
    return text;
  }
};

// The report goes to exactly the file named, as Unix text, and nothing is
// written in the current folder (not even the DOS name's own file).
TEST_P(ReportOutput, GoesToTheFileNamedAsUnixText) {
  fs::create_directories(Work() / "sub");
  auto run = Shell(Command("hminfo") + " " + Expand(GetParam().options) + " </dev/null 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // /NOVIEW reached the DOS program as its option, not as the report's name.
  EXPECT_EQ(run.output.find("Use Arrow & Page keys"), std::string::npos) << run.output;
  std::string report = testing_support::ReadHostFile(scratch_.path() / GetParam().relative);
  EXPECT_TRUE(report.starts_with(std::string(kFirstLine) + "\n")) << report.substr(0, 200);
  EXPECT_EQ(report.find('\r'), std::string::npos);
  EXPECT_NE(report.find("PnP Cards: "), std::string::npos);
  std::vector<std::string> left = Names(Work());
  std::erase(left, "sub");
  std::erase(left, fs::path(GetParam().relative).filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << run.output;
  EXPECT_TRUE(RunFoldersGone());
}

const std::string kLongName = std::string(120, 'r') + ".report";

INSTANTIATE_TEST_SUITE_P(
    Names, ReportOutput,
    testing::Values(OutputCase{"Relative", "-o out.txt /NOVIEW", "work/out.txt"},
                    OutputCase{"QuickOption", "-o out.txt /QC", "work/out.txt"},
                    OutputCase{"Attached", "-oout.txt /NOVIEW", "work/out.txt"},
                    OutputCase{"LongOption", "--output=out.txt R.TXT /NOVIEW", "work/out.txt"},
                    OutputCase{"LongOptionApart", "--output out.txt /NOVIEW", "work/out.txt"},
                    OutputCase{"AfterTheDosLine", "R.TXT /NOVIEW -o out.txt", "work/out.txt"},
                    OutputCase{"Absolute", "-o {}/abs.txt /NOVIEW", "abs.txt"},
                    OutputCase{"UpAndDown", "-o ../work/sub/../../up.txt /NOVIEW", "up.txt"},
                    OutputCase{"InAFolder", "-o sub/In-A-Folder.Report.txt /NOVIEW",
                               "work/sub/In-A-Folder.Report.txt"},
                    OutputCase{"LongName", "-o sub/" + kLongName + " /NOVIEW",
                               "work/sub/" + kLongName}),
    CaseName{});

TEST_F(LinuxSide, TheReportToStandardOutputIsItAlone) {
  auto run = Shell(Command("hminfo") + " -o - /NOVIEW </dev/null 2>/dev/null | cat");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.starts_with(std::string(kFirstLine) + "\n")) << run.output.substr(0, 300);
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
  EXPECT_EQ(Names(Work()), std::vector<std::string>{});
}

// HMPC_TEXT=dos: the DOS file's bytes; the Unix text is those bytes mapped.
TEST_F(LinuxSide, DosTextWhenAskedAndTheSameReportMappedOtherwise) {
  auto dos = Shell("HMPC_TEXT=dos " + Command("hminfo") + " -o dos.txt /NOVIEW </dev/null 2>&1");
  ASSERT_EQ(dos.exitCode, 0) << dos.output;
  std::string bytes = testing_support::ReadHostFile(Work() / "dos.txt");
  EXPECT_TRUE(bytes.starts_with(std::string(kFirstLine) + "\r\n")) << bytes.substr(0, 200);
  auto unix = Shell(Command("hminfo") + " -o unix.txt /NOVIEW </dev/null 2>&1");
  ASSERT_EQ(unix.exitCode, 0) << unix.output;
  std::string text = testing_support::ReadHostFile(Work() / "unix.txt");
  // The second line holds the clock.
  auto withoutClock = [](const std::string& report) {
    std::size_t first = report.find('\n');
    return report.substr(0, first) + report.substr(report.find('\n', first + 1));
  };
  EXPECT_EQ(withoutClock(text), withoutClock(hmpc_cli::UnixText(bytes)));
}

// A run that fails leaves the file as it was; a replaced file keeps its mode.
TEST_F(LinuxSide, TheOldFileStaysUnlessAWholeReportReplacesIt) {
  testing_support::TempFolder other;
  fs::path old = other.Write("old.txt", "the report of last week\n");
  ::chmod(old.c_str(), 0640);
  auto refused = Shell("HMPC_MACHINE=" + Quoted(other.path()) + " " + Command("hminfo") + " -o " +
                       Quoted(old) + " /NOVIEW </dev/null 2>&1");
  EXPECT_EQ(refused.exitCode, 78) << refused.output;
  EXPECT_EQ(testing_support::ReadHostFile(old), "the report of last week\n");
  auto replaced = Shell(Command("hminfo") + " -o " + Quoted(old) + " /NOVIEW </dev/null 2>&1");
  EXPECT_EQ(replaced.exitCode, 0) << replaced.output;
  EXPECT_TRUE(testing_support::ReadHostFile(old).starts_with(kFirstLine));
  struct stat info {};
  ASSERT_EQ(::stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(other.path()), std::vector<std::string>{"old.txt"});
}

struct TargetCase {
  const char* name;
  const char* target;
  const char* says;
};

class UnusableTarget : public LinuxSide, public testing::WithParamInterface<TargetCase> {};

// Said before the run, which writes nothing.
TEST_P(UnusableTarget, IsRefusedBeforeTheRun) {
  fs::create_directories(Work() / "folder");
  auto run = Shell(Command("hminfo") + " -o " + GetParam().target + " /NOVIEW </dev/null 2>&1");
  EXPECT_EQ(run.exitCode, 73) << run.output;
  EXPECT_EQ(run.output, std::string("hminfo: cannot write the report to ") + GetParam().target +
                            ": " + GetParam().says + "\n");
  EXPECT_EQ(Names(Work()), std::vector<std::string>{"folder"});
}

INSTANTIATE_TEST_SUITE_P(Targets, UnusableTarget,
                         testing::Values(TargetCase{"AFolder", "folder", "Is a directory"},
                                         TargetCase{"InAMissingFolder", "missing/r.txt",
                                                    "No such file or directory"}),
                         CaseName{});

struct StreamCase {
  const char* name;
  const char* shell;  // {} stands for the hminfo command, which gets -o FILE
  const char* file;   // read after the run
};

class StreamTarget : public LinuxSide, public testing::WithParamInterface<StreamCase> {};

// A target that is no file (a named pipe, /dev/stdout) is written into, as
// Unix text; nothing is made beside it and it stays what it was.
TEST_P(StreamTarget, GetsTheReportWrittenIntoIt) {
  ASSERT_EQ(::mkfifo((Work() / "pipe").c_str(), 0600), 0);
  std::string shell = GetParam().shell;
  shell.replace(shell.find("{}"), 2, Command("hminfo"));
  auto run = Shell(shell);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string got = testing_support::ReadHostFile(Work() / GetParam().file);
  EXPECT_TRUE(got.starts_with(std::string(kFirstLine) + "\n")) << got.substr(0, 200);
  EXPECT_NE(got.find("PnP Cards: "), std::string::npos);
  EXPECT_EQ(got.find('\r'), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((Work() / "pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  std::vector<std::string> left = Names(Work());
  std::erase(left, "pipe");
  std::erase(left, GetParam().file);
  EXPECT_EQ(left, std::vector<std::string>{}) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StreamTarget,
    testing::Values(
        StreamCase{"NamedPipe",
                   "timeout 20 cat pipe >got.txt & {} -o pipe /NOVIEW </dev/null 2>&1; wait",
                   "got.txt"},
        StreamCase{"StandardOutput",
                   "{} -o /dev/stdout /NOVIEW </dev/null 2>/dev/null | cat >got.txt", "got.txt"}),
    CaseName{});

// Two typed names that DOS shortens to one 8.3 name: the second run
// replaces the first's file, and says so.
TEST_F(LinuxSide, AShortNameThatReplacesAnotherFileIsSaid) {
  auto first = Shell(Command("hminfo") + " REPORT-PC.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("hminfo: report saved as " + (Work() / "REPORT-P.TXT").string()),
            std::string::npos)
      << first.output;
  auto second = Shell(Command("hminfo") + " REPORT-PRINTER.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("hminfo: REPORT-P.TXT already existed and was replaced; use -o to "
                               "choose the file\n"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("report saved as"), std::string::npos) << second.output;
}

struct OptionCase {
  const char* name;
  const char* command;  // and its arguments
  int exitCode;
  const char* says;  // a line of what it writes
};

class OwnOption : public LinuxSide, public testing::WithParamInterface<OptionCase> {};

// The Linux command's options are answered, or refused as a usage error,
// before any run: nothing is written, no report named after an option.
TEST_P(OwnOption, IsTheLinuxCommands) {
  auto run = Shell(Command("") + GetParam().command + " </dev/null 2>&1");
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
  EXPECT_EQ(Names(Work()), std::vector<std::string>{}) << run.output;
  EXPECT_TRUE(RunFoldersGone());
}

INSTANTIATE_TEST_SUITE_P(
    Options, OwnOption,
    testing::Values(
        OptionCase{"ShortHelp", "hminfo -h", 0, "Usage: hminfo [-o FILE]"},
        OptionCase{"HelpListsTextValues", "hminfo --help", 0, "HMPC_TEXT          unix (the"},
        OptionCase{"HelpAfterTheDosLine", "hminfo R.TXT /NOVIEW --help", 0, "Usage: hminfo"},
        OptionCase{"ShortVersion", "hminfo -V", 0, "hminfo (hmpc) "},
        OptionCase{"Copyright", "hminfo --version", 0, "Copyright (c) "},
        OptionCase{"UnknownLong", "hminfo --VERBOS", 64,
                   "hminfo: unrecognized option '--VERBOS'; try 'hminfo --help'\n"},
        OptionCase{"UnknownLongLater", "hminfo R.TXT --verbose", 64,
                   "hminfo: unrecognized option '--verbose'; try 'hminfo --help'\n"},
        OptionCase{"OutputWithoutAFile", "hminfo R.TXT -o", 64,
                   "hminfo: option '-o' needs a file name; try 'hminfo --help'\n"},
        OptionCase{"OutputEmpty", "hminfo --output= R.TXT", 64,
                   "hminfo: an empty file name for the report; try 'hminfo --help'\n"},
        OptionCase{"DumperHelp", "hmtalvik --help", 0, "Usage: hmtalvik [-t] [-v]"},
        OptionCase{"HelpListsDosText", "hminfo --help", 0,
                   "dos: the DOS bytes (code page 437, CR LF)"},
        OptionCase{"DumperVersion", "hmtalvik --version", 0, "hmtalvik (hmpc) "},
        OptionCase{"DumperCopyright", "hmtalvik --version", 0, "\nCopyright (c) "}),
    CaseName{});

// After "--" everything is the DOS command line, dashes included.
TEST_F(LinuxSide, DoubleDashEndsTheOptions) {
  auto run = Shell(Command("hminfo") + " -- --R.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GT(testing_support::DosTextLines(Work() / "--R.TXT").size(), 40u) << run.output;
  auto dumper = Shell(Command("hmtalvik") + " -- --help -t '*' 2>&1");
  EXPECT_EQ(dumper.exitCode, 0) << dumper.output;
  EXPECT_NE(dumper.output.find("unrecognized option '--help'"), std::string::npos);
  EXPECT_NE(dumper.output.find("PCI bus 00 device 00 function 00:"), std::string::npos);
}

// hmtalvik's DOS flags stay its own, -h and --x included.
TEST_F(LinuxSide, TheDumpersDashFlagsGoToTheDosProgram) {
  for (const char* flag : {"-h", "-V", "--x"}) {
    auto run = Shell(Command("hmtalvik") + " " + flag + " -t '*' 2>&1");
    EXPECT_EQ(run.exitCode, 0) << flag << ": " << run.output;
    EXPECT_NE(run.output.find(std::string("unrecognized option '") + flag + "'"), std::string::npos)
        << run.output;
  }
  auto terse = Shell(Command("hmtalvik") + " -b1 -v -t '*' 2>/dev/null");
  EXPECT_NE(terse.output.find("PCI bus 00 device 00 function 00:"), std::string::npos);
}

struct MeaningCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* line;  // the last line on standard error
};

class ExitMeaning : public LinuxSide, public testing::WithParamInterface<MeaningCase> {};

// One line after the DOS program's own output, which stays as it was.
TEST_P(ExitMeaning, IsSaidLastOnStandardError) {
  auto run = Shell(Command("hmtalvik") + " " + GetParam().arguments + " 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  const std::string line = std::string("hmtalvik: ") + GetParam().line + "\n";
  EXPECT_TRUE(run.output == line || run.output.ends_with("\n" + line)) << run.output;
  EXPECT_EQ(run.output.find(line), run.output.size() - line.size()) << "said once";
  auto dos = Shell("HMPC_TEXT=dos " + Command("hmtalvik") + " " + GetParam().arguments +
                   " 2>&1 >/dev/null");
  EXPECT_TRUE(dos.output.ends_with("\r\n" + line)) << "the DOS bytes come first, whole";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExitMeaning,
    testing::Values(MeaningCase{"Usage", "", 1, "the usage was shown (exit 1)"},
                    MeaningCase{"NoSuchBus", "300 0 0", 3,
                                "the requested PCI bus does not exist (exit 3)"},
                    MeaningCase{"MergeFailed", "-v -m missing.txt", 2, "a merge failed (exit 2)"}),
    CaseName{});

TEST_F(LinuxSide, ASuccessSaysNothingMore) {
  auto run = Shell(Command("hmtalvik") + " -t '*' 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.find("hmtalvik:"), std::string::npos) << run.output;
}

// On a terminal every run names its virtual PC once, on standard error and
// never in the report; to a pipe or file it says nothing of it.
TEST_F(LinuxSide, TheVirtualPcIsNamedOnceOnATerminal) {
  if (RunCommand("script --version").exitCode != 0) GTEST_SKIP() << "no script(1) for a terminal";
  const std::string said =
      "hminfo: virtual PC 'default' \u2014 Pentium II 400 on a 440BX board with an AGP Matrox "
      "card (a shipped example, not this computer; see hmpc inventory)";
  auto run =
      Shell("script -qec " +
            Quoted(Command("hminfo") + " R.TXT /NOVIEW </dev/null 2>&1 >/dev/null") + " /dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::size_t at = run.output.find(said);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("virtual PC '", at + said.size()), std::string::npos) << "said twice";
  EXPECT_EQ(testing_support::ReadHostFile(Work() / "R.TXT").find("virtual PC"), std::string::npos);
  auto piped = Shell(Command("hmtalvik") + " 0 0 0 2>&1 | cat");
  EXPECT_EQ(piped.output.find("virtual PC"), std::string::npos) << piped.output;
  auto ascii = Shell("script -qec " +
                     Quoted("env -u HMPC_KEEP LC_ALL=C HMPC_MACHINE=pc-p2 " + Command("hmtalvik") +
                            " 0 0 0 2>&1 >/dev/null") +
                     " /dev/null");
  EXPECT_NE(ascii.output.find("hmtalvik: virtual PC 'pc-p2' - QEMU -M pc"), std::string::npos)
      << ascii.output;
}

}  // namespace
