// A virtual PC for the report program: drive C: on a temporary folder with
// the program in C:\TOOLS, the printer captured, and everything written to
// the console recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"
#include "virtualpc/console/console.h"
#include "virtualpc/dos/dos.h"

namespace report_testing {

class ReportPc {
 public:
  explicit ReportPc(const std::string& profile = "");
  ~ReportPc();

  vpc::Dos& dos() { return *dos_; }
  vpc::Console& console() { return *console_; }
  testing_support::TestMachine& machine() { return pc_; }
  const std::filesystem::path& driveC() const { return driveC_.path(); }

  // HMINFO.INI beside the program, bytes as given.
  void WriteIni(const std::string& bytes);
  // A file on drive C: (path relative to its root, "/" separated).
  void WriteFile(const std::string& relative, const std::string& bytes);
  std::optional<std::string> ReadFile(const std::string& relative) const;
  // The command line after the program's own path.
  void SetParameters(std::vector<std::string> parameters);
  // Runs HMINFO; its exit code (nothing if it returned, which it never should).
  std::optional<int> Run();

  // Everything written to the console since the start or the last Clear.
  const std::string& Written() const { return *written_; }
  void ClearWritten() { written_->clear(); }
  // The screen rows 1 to n as text.
  std::vector<std::string> Rows(int first, int last) const;
  int Count(const std::string& text) const;

 private:
  testing_support::TempFolder driveC_;
  testing_support::TestMachine pc_;
  vpc::Dos* dos_ = nullptr;
  vpc::Console* console_ = nullptr;
  std::shared_ptr<std::string> written_ = std::make_shared<std::string>();
};

// A fresh folder directly under the temporary folder with a valid 8.3 name
// ("hm123456"), removed afterwards. DOS then sees the folder under its own
// name, not under an alias that shifts when similarly named folders come and
// go beside it while a program runs in it.
class ShortNamedFolder {
 public:
  ShortNamedFolder();
  ~ShortNamedFolder();
  ShortNamedFolder(const ShortNamedFolder&) = delete;
  ShortNamedFolder& operator=(const ShortNamedFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The report file's lines, split at CR LF; a line end missing after the last
// line is reported as a line "<no line end>".
std::vector<std::string> SplitDosLines(const std::string& bytes);

}  // namespace report_testing
