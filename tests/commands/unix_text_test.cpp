// What the Linux commands write to pipes and files: UTF-8 with LF line ends
// (HMPC_TEXT=dos: the DOS bytes), honest ends on write errors, a closed pipe
// that loses nothing, where the report went, and the stop signals.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/commands/linux_side.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/console/console.h"

namespace {

using testing_support::PrintTo;

namespace fs = std::filesystem;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support_commands::LinuxSide;

TEST_F(LinuxSide, APipeGetsUtf8WithLineFeeds) {
  auto run = Shell(Command("hmtalvik") + " -t '*' 2>/dev/null | cat");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.find('\r'), std::string::npos);
  EXPECT_EQ(run.output.find('\xBA'), std::string::npos);
  EXPECT_NE(run.output.find("\u2551 Class 06: bridge"), std::string::npos) << run.output;
}

// Unix text is the DOS text mapped as the terminal maps it, CR LF as LF;
// HMPC_TEXT=dos gives the DOS bytes, to a pipe and to a file alike.
TEST_F(LinuxSide, UnixTextIsTheDosTextMapped) {
  for (const char* args : {"-t '*'", "'*'", "-v 0 7 1"}) {
    auto dos = Shell("HMPC_TEXT=dos " + Command("hmtalvik") + " " + args + " 2>/dev/null | cat");
    auto unix = Shell(Command("hmtalvik") + " " + args + " 2>/dev/null >unix.txt; cat unix.txt");
    ASSERT_EQ(dos.exitCode, 0) << args;
    EXPECT_NE(dos.output.find("\r\n"), std::string::npos) << args;
    std::string expected = vpc::Cp437ToUtf8(dos.output);
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(unix.output, expected) << args;
  }
  auto file = Shell("HMPC_TEXT=dos " + Command("hmtalvik") + " -t '*' >dos.txt 2>/dev/null");
  EXPECT_EQ(file.exitCode, 0);
  EXPECT_NE(testing_support::ReadHostFile(Work() / "dos.txt").find("\xBA Class 06: bridge"),
            std::string::npos);
}

struct LocaleCase {
  const char* name;
  const char* environment;
  const char* line;  // the first bridge's line from its vertical bar on
};

class LocaleText : public LinuxSide, public testing::WithParamInterface<LocaleCase> {};

// A pipe gets the code page 437 graphics as the locale can show them:
// UTF-8, or ASCII stand-ins where the character set is not UTF-8.
TEST_P(LocaleText, APipeGetsWhatTheLocaleShows) {
  auto run = Shell(std::string("env ") + GetParam().environment + " " + Command("hmtalvik") +
                   " -t '*' 2>/dev/null | cat");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find(GetParam().line), std::string::npos) << run.output;
  const bool utf8 = std::string(GetParam().line).find('|') == std::string::npos;
  if (!utf8) {
    for (char c : run.output) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleText,
    testing::Values(LocaleCase{"C", "LC_ALL=C", "  | Class 06: bridge"},
                    LocaleCase{"Posix", "LANG=POSIX", "  | Class 06: bridge"},
                    LocaleCase{"CtypeOverLang", "LANG=C.UTF-8 LC_CTYPE=C", "  | Class 06: bridge"},
                    LocaleCase{"Utf8", "LC_ALL=C.UTF-8", "  \u2551 Class 06: bridge"},
                    LocaleCase{"Utf8NotInstalled", "LC_ALL=xx_XX.UTF-8",
                               "  \u2551 Class 06: bridge"}),
    testing_support::CaseName{});

// Inside the virtual PC a redirection to a DOS file stays DOS text: the
// command interpreter marks the child's streams so (the whole-report
// tests read such files back).
TEST_F(LinuxSide, DosRedirectionInsideStaysDosText) {
  auto run = Shell("HMPC_DOS_STREAMS=1 " + Command("hmtalvik") + " -t '*' 2>/dev/null | cat");
  EXPECT_NE(run.output.find("\xBA Class 06: bridge"), std::string::npos) << run.output;
}

TEST_F(LinuxSide, StandardErrorStartsWithoutALineOfBlanks) {
  auto run = Shell(Command("hmtalvik") + " 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output.find(std::string(47, ' ')), std::string::npos) << run.output;
  EXPECT_EQ(run.output.rfind("\nUsage:\tTALVIK [flag(s)] bus device func\n", 0), 0u) << run.output;
  auto dos = Shell("HMPC_TEXT=dos " + Command("hmtalvik") + " 2>&1 >/dev/null");
  EXPECT_EQ(dos.output.rfind(std::string(47, ' ') + "\r\n\r\nUsage:", 0), 0u) << dos.output;
}

TEST_F(LinuxSide, AWriteErrorOnStandardOutputIsAnErrorExit) {
  for (const char* redirect : {">/dev/full", ">&-"}) {
    auto run = Shell(Command("hmtalvik") + " -t '*' " + redirect);
    EXPECT_EQ(run.exitCode, 74) << redirect << ": " << run.output;
    EXPECT_NE(run.output.find("virtual PC: write error on standard output: "), std::string::npos)
        << run.output;
  }
  auto full = Shell(Command("hmtalvik") + " -t '*' >/dev/full");
  EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
}

// A pipe whose reader is gone before the command writes: descriptor 5.
constexpr char kReaderGone[] = "rm -f pipe && mkfifo pipe && exec 4<>pipe 5>pipe 4<&- && ";

// The reader going away ends nothing but the output: the report is saved,
// the temporaries and the run folder go, and the exit is 141 (128+SIGPIPE)
// without a word.
TEST_F(LinuxSide, AClosedPipeLosesNoReport) {
  auto run =
      Shell(kReaderGone + Command("hminfo") + " P.TXT /NOVIEW </dev/null >&5; echo \"exit $?\"");
  // (HMTALVIK says on standard error that the report kit has no TALVIK.DAT.)
  EXPECT_TRUE(run.output.ends_with("\nexit 141\n")) << run.output;
  EXPECT_EQ(run.output.find("virtual PC"), std::string::npos) << run.output;
  std::vector<std::string> report = testing_support::DosTextLines(Work() / "P.TXT");
  ASSERT_GT(report.size(), 40u) << run.output;
  EXPECT_NE(std::find(report.begin(), report.end(), "PnP Cards: "), report.end());
  EXPECT_FALSE(fs::exists(Kept() / "drive_c" / "SYSLIST.TXT"));
  EXPECT_FALSE(fs::exists(Kept() / "drive_c" / "PCI.TXT"));
  EXPECT_TRUE(RunFoldersGone());

  auto dump = Shell(kReaderGone + Command("hmtalvik") + " '*' >&5; echo \"exit $?\"");
  EXPECT_EQ(dump.output, "exit 141\n");
}

// What a reader took before it went is what the command wrote first.
TEST_F(LinuxSide, AReaderThatStopsEarlyGetsTheFirstLines) {
  auto run = Shell("{ " + Command("hminfo") +
                   " P.TXT /NOVIEW </dev/null 2>errors.txt; echo \"exit $?\" >status.txt; } "
                   "| head -1");
  EXPECT_EQ(run.output, "== Holmark PC Info ==  v2.30\n");
  EXPECT_GT(testing_support::DosTextLines(Work() / "P.TXT").size(), 40u);
  std::string status = testing_support::ReadHostFile(Work() / "status.txt");
  // 0 when everything fitted in the pipe before head ended.
  EXPECT_TRUE(status == "exit 141\n" || status == "exit 0\n") << status;
  std::string errors = testing_support::ReadHostFile(Work() / "errors.txt");
  EXPECT_EQ(errors.find("virtual PC"), std::string::npos) << errors;
}

// A failed run keeps its own code when its reader went away too.
TEST_F(LinuxSide, AClosedPipeKeepsAFailure) {
  auto run = Shell(kReaderGone + Command("hmtalvik") + " >&5 2>&5; echo \"exit $?\"");
  EXPECT_EQ(run.output, "exit 1\n");
}

// After the run, the report's host path when it is not what was typed.
TEST_F(LinuxSide, ALongReportNameIsSaidAsItsShortName) {
  auto run = Shell(Command("hminfo") + " HMINFO-pc-p2.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("hminfo: report saved as " + (Work() / "HMINFO-P.TXT").string() + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::exists(Work() / "HMINFO-P.TXT"));
  auto same = Shell(Command("hminfo") + " R.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(same.exitCode, 0) << same.output;
  EXPECT_EQ(same.output.find("report saved as"), std::string::npos) << same.output;
}

// The current folder cannot take R.TXT (a folder of that name): HMINFO
// saves it to C:\R.TXT, which HMPC_KEEP keeps; without it the report is
// lost with the run, which is said, exit 73.
TEST_F(LinuxSide, TheRetryOnDriveCIsSaidHonestly) {
  fs::create_directories(Work() / "R.TXT");
  auto kept = Shell(Command("hminfo") + " R.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_NE(kept.output.find("hminfo: report saved as " + (Kept() / "drive_c" / "R.TXT").string()),
            std::string::npos)
      << kept.output;
  EXPECT_GT(testing_support::DosTextLines(Kept() / "drive_c" / "R.TXT").size(), 40u);
  auto lost =
      Shell("unset HMPC_KEEP; " + Command("hminfo") + " R.TXT /NOVIEW </dev/null 2>&1 >/dev/null");
  EXPECT_EQ(lost.exitCode, 73) << lost.output;
  EXPECT_NE(lost.output.find("hminfo: the report went to C:\\R.TXT, on a drive of the virtual PC"),
            std::string::npos)
      << lost.output;
  EXPECT_TRUE(RunFoldersGone());
}

struct StopCase {
  const char* name;
  const char* kill;  // the kill command(s) for $pid
  int exitCode;
};

class StopSignal : public LinuxSide, public testing::WithParamInterface<StopCase> {};

// The viewer waits for a key on standard input, the report saved; the
// signal ends the run, its folder removed, with 128 + the signal.
TEST_P(StopSignal, EndsTheRunWithItsExitCode) {
  // A FIFO opened for reading and writing: no key ever comes, nor an end.
  auto run = Shell("mkfifo keys && { env --default-signal=INT " + Command("hminfo") +
                   " R.TXT <>keys >screen.txt 2>&1 & } ; pid=$!; for i in $(seq 300); do "
                   "grep -q 'Drive Controllers:' screen.txt && break; sleep 0.05; done; " +
                   GetParam().kill + "; wait $pid; echo \"exit $?\"");
  EXPECT_NE(run.output.find("exit " + std::to_string(GetParam().exitCode)), std::string::npos)
      << run.output;
  EXPECT_TRUE(RunFoldersGone());
  EXPECT_GT(testing_support::DosTextLines(Work() / "R.TXT").size(), 40u);
  EXPECT_EQ(testing_support::ReadHostFile(Work() / "screen.txt").find("virtual PC"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(StopCase{"INT", "kill -INT $pid", 130},
                                         StopCase{"TERM", "kill -TERM $pid", 143},
                                         StopCase{"HUP", "kill -HUP $pid", 129},
                                         StopCase{"TERMTwice", "kill -TERM $pid $pid", 143}),
                         [](const testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
