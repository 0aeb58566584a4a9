// A report file (HMINFO.TXT) as a record: its lines sorted into the sections
// of the report, each with typed fields, as JSON; and the record back to the
// report's bytes. See fleet/record/README.md for the record's shape and
// share/hmpc/report.schema.json for its schema.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fleet {

// The version of the record's shape, written as "schema_version"; raised
// whenever a member changes meaning or goes away.
inline constexpr int kRecordSchemaVersion = 1;

// Bounds on what is read as a report. The program writes at most 100 lines
// of 78 characters; these leave room for other versions and for text an
// editor re-saved as UTF-8, and keep memory bounded on any input.
inline constexpr std::size_t kMaxReportBytes = 1 << 20;  // 1 MiB
inline constexpr std::size_t kMaxLineBytes = 1024;       // line end excluded
inline constexpr std::size_t kMaxLines = 10000;

// Why a file is not a report, and where: `line` counts from 1 (0 when the
// failure is not at a line, such as a file that cannot be opened).
// what() is the one-line message "FILE:LINE: MESSAGE" ("FILE: MESSAGE"
// without a line).
class RecordError : public std::runtime_error {
 public:
  enum class Kind {
    Unreadable,  // cannot open or read the file (an I/O error)
    NotReport,   // empty, binary, NUL bytes, no report header
    TooLarge,    // beyond kMaxReportBytes, kMaxLineBytes or kMaxLines
    Truncated,   // the report stops before its end
  };
  RecordError(Kind kind, std::string file, std::size_t line, std::string message);
  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }
  std::size_t line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string file_;
  std::size_t line_;
  std::string message_;
};

// The record of a report held in memory. `file` names it in errors and in
// the record's "source". Throws RecordError.
nlohmann::json ParseReport(std::string_view bytes, const std::string& file);

// The bytes of a report from a stream or a file ("-" is standard input), at
// most kMaxReportBytes + 1 of them: enough for ParseReport to refuse a
// larger file without it being read whole. For a store that keeps the
// bytes beside the record. Throws RecordError (Unreadable).
std::string ReadReportBytes(std::istream& in, const std::string& file);
std::string ReadReportBytes(const std::filesystem::path& path);

// The record of a report read from a stream or a file ("-" is standard
// input), as ParseReport of its bytes. Throws RecordError.
nlohmann::json ReadReport(std::istream& in, const std::string& file);
nlohmann::json ReadReportFile(const std::filesystem::path& path);

// The report's bytes again, exactly as read, from a record's "lines" and
// "source" members. Throws std::invalid_argument on a record that does not
// hold them.
std::string ReportBytes(const nlohmann::json& record);

// The first section of a record of the given kind ("cpu", "memory", ...),
// or nullptr when the report has none.
const nlohmann::json* FindSection(const nlohmann::json& record, std::string_view kind);

}  // namespace fleet
