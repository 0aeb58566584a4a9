/*
 * Builds and drives the virtual PC on which the report tests run the program. The constructor
 * clears the shared report state, mounts a temporary folder as C:, captures printer and output,
 * and installs a front end that copies console writes into a string. A test then places files,
 * sets parameters, runs the program with its exit caught, and looks at files, screen rows or the
 * recorded text. The destructor clears the report state again, so the next test starts without
 * leftover lines. A short-named temporary folder and a CR LF splitter serve tests that need just
 * those.
 */
#include "tests/report/report_pc.h"

#include <fstream>
#include <random>
#include <sstream>

#include "report/flow.h"
#include "report/lines.h"

namespace report_testing {

namespace {

class RecordingFrontEnd : public vpc::ConsoleFrontEnd {
 public:
  // The console takes ownership of the front end, so the text is held by shared_ptr and stays
  // valid for ReportPc whichever of the two goes first.
  explicit RecordingFrontEnd(std::shared_ptr<std::string> written) : written_(std::move(written)) {}
  void Written(std::string_view bytes) override { written_->append(bytes); }

 private:
  std::shared_ptr<std::string> written_;
};

}  // namespace

ReportPc::ReportPc(const std::string& profile) : pc_(profile) {
  hminfo::ResetReportState();
  dos_ = &pc_->dos();
  console_ = &pc_->console();
  std::filesystem::create_directories(driveC_.path() / "TOOLS");
  // The mount comes before the directory change, which refers to this drive.
  dos_->Mount('C', driveC_.path());
  dos_->SetCurrentDirectory("C:\\");
  dos_->CapturePrinter();
  dos_->CaptureOutput();
  console_->SetFrontEnd(std::make_unique<RecordingFrontEnd>(written_));
  SetParameters({});
}

ReportPc::~ReportPc() { hminfo::ResetReportState(); }

void ReportPc::WriteIni(const std::string& bytes) { WriteFile("TOOLS/HMINFO.INI", bytes); }

void ReportPc::WriteFile(const std::string& relative, const std::string& bytes) {
  std::filesystem::path file = driveC_.path() / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::optional<std::string> ReportPc::ReadFile(const std::string& relative) const {
  std::ifstream in(driveC_.path() / relative, std::ios::binary);
  // No value means the file could not be opened; an empty file gives an empty string instead.
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void ReportPc::SetParameters(std::vector<std::string> parameters) {
  // The program's path goes in front as argument 0, in the folder where WriteIni puts HMINFO.INI.
  parameters.insert(parameters.begin(), "C:\\TOOLS\\HMINFO.EXE");
  dos_->SetCommandLine(std::move(parameters));
}

std::optional<int> ReportPc::Run() {
  return testing_support::CatchExit([] { hminfo::RunHminfo(); });
}

std::vector<std::string> ReportPc::Rows(int first, int last) const {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(console_->RowText(row));
  return rows;
}

int ReportPc::Count(const std::string& text) const {
  int count = 0;
  // The search goes on behind the whole match, so overlapping matches count once: "aa" is found
  // once in "aaa". The text must not be empty, since its length moves the search forward.
  for (std::size_t at = written_->find(text); at != std::string::npos;
       at = written_->find(text, at + text.size()))
    ++count;
  return count;
}

ShortNamedFolder::ShortNamedFolder() {
  std::random_device random;
  for (;;) {
    // The sum lies between 100000 and 999999, always six digits, which with "hm" fills the eight
    // characters of a DOS name.
    std::string digits = std::to_string(100000 + random() % 900000);
    path_ = std::filesystem::temp_directory_path() / ("hm" + digits);
    // create_directory gives false for a folder that already exists, so a taken name leads to
    // another draw and the folder is never shared.
    if (std::filesystem::create_directory(path_)) return;
  }
}

ShortNamedFolder::~ShortNamedFolder() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> SplitDosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    // "a\r\nb" gives "a", "b" and the marker, "a\r\n" gives just "a", and empty input gives no
    // lines.
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      lines.push_back("<no line end>");
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace report_testing
