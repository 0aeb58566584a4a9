// The record's error type and the lookups shared by its readers.
#include "fleet/record/record.h"

#include <utility>

namespace fleet {

namespace {
std::string OneLine(const std::string& file, std::size_t line, const std::string& message) {
  return line == 0 ? file + ": " + message : file + ":" + std::to_string(line) + ": " + message;
}
}  // namespace

RecordError::RecordError(Kind kind, std::string file, std::size_t line, std::string message)
    : std::runtime_error(OneLine(file, line, message)),
      kind_(kind),
      file_(std::move(file)),
      line_(line),
      message_(std::move(message)) {}

const nlohmann::json* FindSection(const nlohmann::json& record, std::string_view kind) {
  const auto sections = record.find("sections");
  if (sections == record.end() || !sections->is_array()) return nullptr;
  for (const nlohmann::json& section : *sections) {
    if (section.value("kind", "") == kind) return &section;
  }
  return nullptr;
}

}  // namespace fleet
