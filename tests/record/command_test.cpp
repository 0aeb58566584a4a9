// hmpc record as a user runs it: a JSON document for one report, JSON
// Lines for several, one-line errors, and an exit code that says whether
// some file was not a report.
#include <gtest/gtest.h>

#include <sstream>

#include "fleet/record/record.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Quoted;
using testing_support::TempFolder;

// The exit code is that of the shell command, which ends with hmpc, also when its input comes
// through a pipe.
struct Outcome {
  int exitCode;
  std::string out, err;
};

// hmpc record with `arguments`, run in `folder`; standard output and error
// apart.
Outcome Record(const TempFolder& folder, const std::string& arguments,
               const std::string& input = "</dev/null") {
  // Standard error goes to a file in the test's folder, so that it does not mix with the output
  // RunCommand returns.
  const fs::path err = folder.path() / "stderr.txt";
  // The cd lets the tests name files without a folder, and the errors then show those short names.
  // The input stands before the program's name, where the shell takes a redirection such as
  // "<pc-p2.txt" as well as a command that ends in a pipe sign. By default nothing can be read
  // from standard input, so a run cannot wait for a terminal.
  testing_support::CommandOutcome run =
      testing_support::RunCommand("{ cd " + Quoted(folder.path()) + " && " + input + " " +
                                  Quoted(testing_support::BinDir() / "hmpc") + " record " +
                                  arguments + " 2>" + Quoted(err) + "; }");
  return {run.exitCode, run.output, testing_support::ReadHostFile(err)};
}

class RecordCommand : public testing::Test {
 protected:
  // Two reports and one text that is not a report. googletest builds the fixture anew for each
  // test, so no test sees the files of another.
  RecordCommand() {
    const fs::path expected = testing_support::SourceDir() / "tests/e2e/expected";
    folder_.Write("pc-p2.txt", testing_support::ReadHostFile(expected / "pc-p2.txt"));
    folder_.Write("q35.txt", testing_support::ReadHostFile(expected / "q35-p3.txt"));
    folder_.Write("notes.txt", "Dear technician,\r\n");
  }
  // The same file parsed in this process. The name must be the one given on the command line,
  // because the record keeps it in source.file.
  json Expected(const std::string& name) {
    return fleet::ParseReport(testing_support::ReadHostFile(folder_.path() / name), name);
  }
  TempFolder folder_;
};

TEST_F(RecordCommand, OneReportIsOneJsonDocument) {
  const Outcome run = Record(folder_, "pc-p2.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A count of line ends is enough to tell the indented form from JSON Lines, where one record
  // takes one line.
  EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 100) << "indented, for reading";
  EXPECT_EQ(json::parse(run.out), Expected("pc-p2.txt"));
}

TEST_F(RecordCommand, SeveralReportsAreJsonLinesInTheirOrder) {
  const Outcome run = Record(folder_, "q35.txt pc-p2.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string first, second, more;
  ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second));
  // A third line of any kind, even an empty one, fails here.
  EXPECT_FALSE(std::getline(lines, more));
  EXPECT_EQ(json::parse(first), Expected("q35.txt"));
  EXPECT_EQ(json::parse(second), Expected("pc-p2.txt"));
}

TEST_F(RecordCommand, JsonLinesForOneReportOnRequest) {
  const Outcome run = Record(folder_, "-l pc-p2.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
  EXPECT_EQ(json::parse(run.out), Expected("pc-p2.txt"));
}

TEST_F(RecordCommand, StandardInputAsDash) {
  const Outcome run = Record(folder_, "-", "<pc-p2.txt");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  json expected = Expected("pc-p2.txt");
  // Standard input has no name, so the record carries the dash; the rest must equal the record of
  // the file.
  expected["source"]["file"] = "-";
  EXPECT_EQ(json::parse(run.out), expected);
}

struct FailureCase {
  std::string name;
  std::string arguments;
  int exitCode;
  std::size_t goodRecords;  // printed despite the failures
  std::string errors;       // standard error, whole
};

// The fixture already is a testing::Test, so the parameter comes in through WithParamInterface and
// not through TestWithParam, which would bring in a second testing::Test.
class RecordFailures : public RecordCommand, public testing::WithParamInterface<FailureCase> {};

TEST_P(RecordFailures, GoodFilesGoThroughAndTheCodeTellsTheRest) {
  const FailureCase& c = GetParam();
  const Outcome run = Record(folder_, c.arguments);
  EXPECT_EQ(run.exitCode, c.exitCode);
  // Compared whole, so the order of the errors counts, and so does any further line.
  EXPECT_EQ(run.err, c.errors);
  std::istringstream lines(run.out);
  std::size_t records = 0;
  // Reads one record per line. That holds also where a single record is printed, since MissingFile
  // names two files and so gets JSON Lines.
  for (std::string line; std::getline(lines, line); ++records)
    EXPECT_EQ(json::parse(line)["schema_version"], 1);
  EXPECT_EQ(records, c.goodRecords);
}

using testing_support::PrintTo;

// The cases fix the codes: 64 for a wrong command line, 65 for a file that is not a report, 66 for
// one that cannot be opened. 65 wins over 66 even when the missing file comes first, and a failing
// file does not stop those after it. Behind "--" an argument such as -l is a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFailures,
    testing::Values(
        FailureCase{"NotAReportAmongReports", "pc-p2.txt notes.txt q35.txt", 65, 2,
                    "hmpc: notes.txt:1: not an HMINFO report (no report title on the first "
                    "line)\n"},
        FailureCase{"MissingFile", "pc-p2.txt gone.txt", 66, 1, "hmpc: gone.txt: cannot open\n"},
        FailureCase{"NotAReportWinsOverMissing", "gone.txt notes.txt", 65, 0,
                    "hmpc: gone.txt: cannot open\nhmpc: notes.txt:1: not an HMINFO report (no "
                    "report title on the first line)\n"},
        FailureCase{"NoFile", "", 64, 0,
                    "hmpc: record: no report file given\nTry 'hmpc --help' for more "
                    "information.\n"},
        FailureCase{"UnknownOption", "--pretty pc-p2.txt", 64, 0,
                    "hmpc: record: unrecognized option '--pretty'\nTry 'hmpc --help' for more "
                    "information.\n"},
        FailureCase{"DashedNameAfterTheOptionsEnd", "-- -l", 66, 0, "hmpc: -l: cannot open\n"}),
    testing_support::CaseName());

TEST_F(RecordCommand, EndlessInputEndsAtTheBound) {
  // yes repeats its line of blanks until hmpc stops reading and the pipe breaks. With fewer than
  // 100 blanks to a line, 10001 lines stay below 1 MiB, so the bound on lines is the one that is
  // met.
  const Outcome run = Record(
      folder_, "-",
      "{ echo '== System Configuration Report - Created by HMInfo v2.30 =='; yes "
      "'                                                                              '; } |");
  EXPECT_EQ(run.exitCode, 65);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "hmpc: -:10001: more than 10000 lines, not a report\n");
}

}  // namespace
