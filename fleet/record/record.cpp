// A report as a record: the text split and decoded, the header, the
// sections, and the bytes again from the record.
#include "fleet/record/record.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <utility>

#include "fleet/record/header.h"
#include "fleet/record/report_text.h"
#include "fleet/record/sections.h"

namespace fleet {

namespace {

// The program keeps at most this many lines of a report.
constexpr std::size_t kProgramLineCapacity = 100;

std::string OneLine(const std::string& file, std::size_t line, const std::string& message) {
  return line == 0 ? file + ": " + message : file + ":" + std::to_string(line) + ": " + message;
}

nlohmann::json Source(const ReportText& text, const std::string& file) {
  nlohmann::json source = {{"file", file},
                           {"encoding", text.utf8 ? "utf-8" : "cp437"},
                           {"bom", text.bom},
                           {"eof_mark", text.eofMark},
                           {"final_line_end", !text.ends.back().empty()}};
  // One line end for the whole file when all ended lines agree.
  std::string common;
  bool mixed = false;
  for (std::size_t i = 0; i < text.ends.size(); ++i) {
    if (text.ends[i].empty()) continue;
    if (common.empty()) common = text.ends[i];
    mixed = mixed || text.ends[i] != common;
  }
  source["line_end"] = mixed ? "mixed" : common.empty() ? "crlf" : common;
  if (mixed) source["line_ends"] = text.ends;
  return source;
}

// A whole report ends with its line end, and, when it is of the version
// whose sections are known, reaches its last heading or the program's
// line capacity.
void CheckWhole(const ReportText& text, const nlohmann::json& record, const std::string& file) {
  const std::size_t last = text.lines.size();
  if (text.ends.back().empty())
    throw RecordError(RecordError::Kind::Truncated, file, last,
                      "the last line has no line end: the report is cut in the middle");
  if (record["header"]["version"] != kKnownVersion || last >= kProgramLineCapacity) return;
  for (const nlohmann::json& section : record["sections"])
    if (section["kind"] == "pci" && section["category"] == "other") return;
  throw RecordError(RecordError::Kind::Truncated, file, last,
                    "the report stops before its last section (" + std::string(kLastHeading) + ")");
}

}  // namespace

RecordError::RecordError(Kind kind, std::string file, std::size_t line, std::string message)
    : std::runtime_error(OneLine(file, line, message)),
      kind_(kind),
      file_(std::move(file)),
      line_(line),
      message_(std::move(message)) {}

nlohmann::json ParseReport(std::string_view bytes, const std::string& file) {
  ReportText text = SplitReport(bytes, file);
  if (!IsTitleLine(text.lines.front()))
    throw RecordError(RecordError::Kind::NotReport, file, 1,
                      "not an HMINFO report (no report title on the first line)");
  nlohmann::json record = {{"schema_version", kRecordSchemaVersion},
                           {"source", Source(text, file)}};
  std::size_t used = 0;
  record["header"] = ParseHeader(text.lines, used);
  record["sections"] = ParseSections(text.lines, used);
  CheckWhole(text, record, file);
  record["lines"] = std::move(text.lines);
  return record;
}

std::string ReadReportBytes(std::istream& in, const std::string& file) {
  // Read a block at a time, not into room for the largest report made
  // first (a report is a few KB); one byte beyond the bound is enough to
  // refuse a larger file.
  std::string bytes;
  char block[65536];
  while (in && bytes.size() <= kMaxReportBytes) {
    in.read(block, static_cast<std::streamsize>(
                       std::min(sizeof block, kMaxReportBytes + 1 - bytes.size())));
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw RecordError(RecordError::Kind::Unreadable, file, 0, "read error");
  return bytes;
}

std::string ReadReportBytes(const std::filesystem::path& path) {
  if (path == "-") return ReadReportBytes(std::cin, "-");
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw RecordError(RecordError::Kind::Unreadable, path.string(), 0, "is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RecordError(RecordError::Kind::Unreadable, path.string(), 0, "cannot open");
  return ReadReportBytes(in, path.string());
}

nlohmann::json ReadReport(std::istream& in, const std::string& file) {
  return ParseReport(ReadReportBytes(in, file), file);
}

nlohmann::json ReadReportFile(const std::filesystem::path& path) {
  const std::string file = path == "-" ? "-" : path.string();
  return ParseReport(ReadReportBytes(path), file);
}

std::string ReportBytes(const nlohmann::json& record) {
  ReportText text;
  try {
    const nlohmann::json& source = record.at("source");
    text.utf8 = source.at("encoding") == "utf-8";
    text.bom = source.at("bom").get<bool>();
    text.eofMark = source.value("eof_mark", false);
    text.lines = record.at("lines").get<std::vector<std::string>>();
    if (source.contains("line_ends")) {
      text.ends = source["line_ends"].get<std::vector<std::string>>();
    } else {
      text.ends.assign(text.lines.size(), source.at("line_end").get<std::string>());
      if (!text.ends.empty() && !source.at("final_line_end").get<bool>()) text.ends.back().clear();
    }
  } catch (const nlohmann::json::exception& error) {
    throw std::invalid_argument(std::string("not a report record: ") + error.what());
  }
  return JoinReport(text);
}

const nlohmann::json* FindSection(const nlohmann::json& record, std::string_view kind) {
  const auto sections = record.find("sections");
  if (sections == record.end() || !sections->is_array()) return nullptr;
  for (const nlohmann::json& section : *sections) {
    if (section.value("kind", "") == kind) return &section;
  }
  return nullptr;
}

}  // namespace fleet
