// What is not a report, or not all of one: a one-line error naming the
// file and the line, of the kind the command turns into its exit code, and
// never more read than the bounds allow.
#include <gtest/gtest.h>

#include <streambuf>

#include "fleet/record/record.h"
#include "tests/record/record_testing.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using fleet::RecordError;
using testing_support::PrintTo;
using Kind = fleet::RecordError::Kind;

std::string Reviewed() {
  return testing_support::ReadHostFile(testing_support::SourceDir() /
                                       "tests/e2e/expected/default.txt");
}

// The reviewed report with line `number` (from 1) replaced.
std::string WithLine(std::size_t number, const std::string& line) {
  std::vector<std::string> lines = testing_support::DosTextLines(testing_support::SourceDir() /
                                                                 "tests/e2e/expected/default.txt");
  // A number of 0 wraps round to a huge index, and at() throws for that as for a number beyond the
  // last line, so a case cannot quietly replace nothing.
  lines.at(number - 1) = line;
  return record_testing::DosText(lines);
}

std::string Lines(const std::string& line, std::size_t count) {
  std::string text = "== System Configuration Report - Created by HMInfo v2.30 ==\r\n";
  for (std::size_t i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

struct BadCase {
  std::string name;
  // Called when the test runs, so that texts of a megabyte and texts read from a file are not
  // built while the suite is being registered.
  std::function<std::string()> bytes;
  Kind kind;
  std::size_t line;
  std::string message;  // a part of the message
};

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsRefusedNamingFileAndLine) {
  const BadCase& c = GetParam();
  try {
    fleet::ParseReport(c.bytes(), "lab/pc7.txt");
    // Reached only when ParseReport returns. An exception of another type passes the catch below
    // and fails the test by itself.
    ADD_FAILURE() << "taken as a report";
  } catch (const RecordError& error) {
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_EQ(error.line(), c.line) << error.what();
    EXPECT_EQ(error.file(), "lab/pc7.txt");
    EXPECT_NE(error.message().find(c.message), std::string::npos) << error.what();
    // Ties the parts to the whole: what() must be exactly the file, the line and the message
    // joined.
    EXPECT_EQ(std::string(error.what()),
              "lab/pc7.txt:" + std::to_string(c.line) + ": " + error.message());
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadCase{"Empty", [] { return std::string(); }, Kind::NotReport, 1, "empty file"},
        BadCase{"EndOfFileByteAlone", [] { return std::string("\x1A"); }, Kind::NotReport, 1,
                "no text"},
        BadCase{"Binary",
                [] {
                  // The length is given because the text holds NUL bytes, at which a plain literal
                  // would end; 14 counts the literal's own closing NUL too. The literal is split
                  // after 7F because the E that follows would be read as one more hex digit.
                  return std::string(
                      "\x7F"
                      "ELF\x02\x01\x01\0\0\0\n\0\x3E",
                      14);
                },
                Kind::NotReport, 1, "NUL byte"},
        BadCase{"Pdf",
                [] { return std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nendobj\n"); },
                Kind::NotReport, 1, "not an HMINFO report"},
        BadCase{"OtherText", [] { return std::string("Dear technician,\r\nhello\r\n"); },
                Kind::NotReport, 1, "not an HMINFO report"},
        BadCase{"NulBytesInALine", [] { return WithLine(5, std::string(" Type: \0\0", 9)); },
                Kind::NotReport, 5, "NUL byte"},
        BadCase{"LineOf10000Characters", [] { return WithLine(12, std::string(10000, 'x')); },
                Kind::TooLarge, 12, "longer than 1024 bytes"},
        BadCase{"TooManyLines", [] { return Lines(" ", 10000); }, Kind::TooLarge, 10001,
                "more than 10000 lines"},
        BadCase{"BeyondTheSizeBound", [] { return Lines(std::string(1000, 'x'), 1100); },
                Kind::TooLarge, 1048, "larger than 1 MiB"},
        BadCase{"CutInTheMiddleOfALine",
                [] {
                  const std::string report = Reviewed();
                  // The added 15 is the length of the searched text, so the cut falls right behind
                  // "12", inside the memory size. What is left still reads as a number, so the
                  // missing line end has to give the cut away.
                  return report.substr(0, report.find("Memory Size: 12") + 15);
                },
                Kind::Truncated, 12, "cut in the middle"},
        BadCase{"CutAfterTheFirstByteOfALine", [] { return Reviewed().substr(0, 100); },
                Kind::Truncated, 3, "cut in the middle"},
        BadCase{"CutAtALineEnd",
                [] {
                  const std::string report = Reviewed();
                  // The cut falls between two lines and leaves each remaining line whole, so the
                  // fault can show only in the sections that are missing.
                  return report.substr(0, report.find("Video:"));
                },
                Kind::Truncated, 53, "stops before its last section"}),
    testing_support::CaseName());

TEST(WholeReport, TheProgramsFullHundredLinesNeedNoClosingHeading) {
  // The program keeps 100 lines; a report that fills them loses its end
  // and is still whole.
  std::vector<std::string> body;
  body.push_back("Applications: ");
  for (int i = 0; i < 96; ++i) body.push_back(" Application number " + std::to_string(i) + ", ");
  std::vector<std::string> lines = record_testing::ReportAround(body);
  // Title, time line, separator, 97 body lines and the closing heading make 101 lines; without the
  // heading exactly 100 are left.
  lines.pop_back();
  ASSERT_EQ(lines.size(), 100u);
  const nlohmann::json record =
      record_testing::ExpectLosslessRecord(record_testing::DosText(lines), "full");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ((*fleet::FindSection(record, "applications"))["applications"].size(), 96u);
  // One line fewer and the same text counts as cut: the missing heading is excused by the 100
  // lines, not by the long list of applications.
  lines.pop_back();
  EXPECT_THROW(fleet::ParseReport(record_testing::DosText(lines), "short"), RecordError);
}

// An endless text, as a pipe or a 2 GB file gives it: the reader stops one
// byte beyond the bound.
class EndlessText : public std::streambuf {
 public:
  // Counts the bytes handed to the stream in whole chunks, which may be more than the reader took
  // out of it.
  std::size_t given() const { return given_; }

 protected:
  int_type underflow() override {
    // The title goes first so that the text is not refused at once as no report, and the reader
    // has to go on to the size bound.
    chunk_ = given_ == 0 ? "== System Configuration Report - Created by HMInfo v2.30 ==\r\n"
                         : std::string(200, 'x') + "\r\n";
    given_ += chunk_.size();
    // The stream reads straight from chunk_, so the chunk must be a member that outlives this
    // call. It is replaced only when the stream has used it up and calls again.
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string chunk_;
  std::size_t given_ = 0;
};

TEST(BoundedReading, AnEndlessStreamIsRefusedAfterTheBound) {
  EndlessText endless;
  std::istream in(&endless);
  try {
    fleet::ReadReport(in, "-");
    ADD_FAILURE() << "an endless text taken as a report";
  } catch (const RecordError& error) {
    EXPECT_EQ(error.kind(), Kind::TooLarge) << error.what();
    EXPECT_GT(error.line(), 5000u) << error.what();
  }
  // One byte beyond the bound is allowed, and one chunk of 202 bytes on top, since the stream is
  // filled a chunk at a time.
  EXPECT_LE(endless.given(), fleet::kMaxReportBytes + 1 + 202);
}

TEST(Files, ThatCannotBeReadAreNamed) {
  testing_support::TempFolder folder;
  const std::filesystem::path missing = folder.path() / "missing.txt";
  // The folder itself is the second path: it exists, but it has no text to read.
  for (const std::filesystem::path& path : {missing, folder.path()}) {
    try {
      fleet::ReadReportFile(path);
      ADD_FAILURE() << path;
    } catch (const RecordError& error) {
      EXPECT_EQ(error.kind(), Kind::Unreadable) << error.what();
      EXPECT_EQ(error.line(), 0u);
      EXPECT_TRUE(std::string(error.what()).starts_with(path.string() + ": ")) << error.what();
    }
  }
  const std::filesystem::path good = folder.Write("good.txt", Reviewed());
  EXPECT_EQ(fleet::ReadReportFile(good)["source"]["file"], good.string());
}

TEST(Files, BytesAreReadUpToOneBeyondTheBound) {
  testing_support::TempFolder folder;
  const std::string report = Reviewed();
  EXPECT_EQ(fleet::ReadReportBytes(folder.Write("report.txt", report)), report);
  const std::string huge = report + std::string(3 << 20, 'x');
  const std::string read = fleet::ReadReportBytes(folder.Write("huge.txt", huge));
  // The one byte too many is what tells a file beyond the bound from one that fills it exactly,
  // without reading the rest of the 3 MiB.
  EXPECT_EQ(read.size(), fleet::kMaxReportBytes + 1);
  EXPECT_EQ(read, huge.substr(0, read.size()));
  EXPECT_THROW(fleet::ParseReport(read, "huge.txt"), RecordError);
}

}  // namespace
