// A printer command that fails is said on standard error with the command
// and how it ended; the run and its report go on as the printer port told
// the DOS program.
#include <gtest/gtest.h>

#include "tests/commands/linux_side.h"
#include "tests/support/case_printer.h"

namespace {

using testing_support::CaseName;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support_commands::LinuxSide;

struct PrinterCase {
  const char* name;
  const char* printer;  // HMPC_PRINTER
  const char* says;     // the line on standard error; "" for none
};

class PrinterCommand : public LinuxSide, public testing::WithParamInterface<PrinterCase> {};

// "P" in the viewer prints the report, then the end of input leaves it.
TEST_P(PrinterCommand, EndsAsItSays) {
  auto run = Shell("printf P | HMPC_PRINTER=" + Quoted(GetParam().printer) + " " +
                   Command("hminfo") + " R.TXT 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GT(testing_support::DosTextLines(Work() / "R.TXT").size(), 40u);
  const std::string says = GetParam().says;
  if (says.empty()) {
    EXPECT_EQ(run.output.find("printer command"), std::string::npos) << run.output;
  } else {
    EXPECT_NE(run.output.find("virtual PC: the printer command " + says + "\n"), std::string::npos)
        << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PrinterCommand,
    testing::Values(PrinterCase{"False", "|false", "'false' failed with exit status 1"},
                    PrinterCase{"ReadsAllThenFails", "|grep -q no-such-line",
                                "'grep -q no-such-line' failed with exit status 1"},
                    // Commands that end without reading the whole print, however
                    // little of it the pipe holds.
                    PrinterCase{"ClosesItsInputUnread", "|true",
                                "'true' stopped reading before the print ended"},
                    PrinterCase{"ReadsAPieceAndEnds", "|head -c 10",
                                "'head -c 10' stopped reading before the print ended"},
                    PrinterCase{"Succeeds", "|cat", ""}),
    CaseName{});

// The print itself reaches a command that works.
TEST_F(LinuxSide, APrinterCommandGetsThePrint) {
  auto run = Shell("printf P | HMPC_PRINTER=" + Quoted("|tee " + (Work() / "lpt.txt").string()) +
                   " " + Command("hminfo") + " R.TXT >/dev/null 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(testing_support::ReadHostFile(Work() / "lpt.txt").find("PnP Cards: "),
            std::string::npos);
}

}  // namespace
