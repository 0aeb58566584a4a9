#include "programs/hmpc/fleet_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace hmpc {
namespace {

// Display width of UTF-8 text: one column per character.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Whether `out` is a terminal, asked once per stream.
bool Terminal(std::FILE* out) {
  static std::FILE* asked = nullptr;
  static bool terminal = false;
  if (asked != out) {
    asked = out;
    terminal = isatty(fileno(out)) != 0;
  }
  return terminal;
}

}  // namespace

bool ColourWanted(std::FILE* out) {
  const char* none = std::getenv("NO_COLOR");
  if (none != nullptr && *none != '\0') return false;
  return Terminal(out);
}

std::string Printable(const std::string& text, std::FILE* out) {
  if (!Terminal(out)) return text;
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintJson(std::FILE* out, const nlohmann::json& value, bool oneLine) {
  std::string text =
      value.dump(oneLine ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
}

TableOutput::TableOutput(std::FILE* out, std::vector<std::string> headings)
    : out_(out), headings_(std::move(headings)) {}

void TableOutput::Row(std::vector<std::string> cells, const char* colour) {
  for (std::string& cell : cells) cell = Printable(cell, out_);
  rows_.push_back(std::move(cells));
  colours_.push_back(colour);
}

void TableOutput::Print() const {
  std::vector<std::size_t> widths;
  for (const std::string& heading : headings_) widths.push_back(Width(heading));
  for (const auto& row : rows_)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], Width(row[i]));
  bool colour = ColourWanted(out_);
  auto line = [&](const std::vector<std::string>& cells, const char* sgr) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) text += std::string(widths[i] - Width(cells[i]) + 2, ' ');
    }
    if (colour && *sgr != '\0')
      std::fprintf(out_, "\033[%sm%s\033[0m\n", sgr, text.c_str());
    else
      std::fprintf(out_, "%s\n", text.c_str());
  };
  line(headings_, "1");
  for (std::size_t i = 0; i < rows_.size(); ++i) line(rows_[i], colours_[i]);
}

void TableOutput::PrintCsv() const {
  auto line = [this](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : ",") + CsvField(cells[i]);
    std::fprintf(out_, "%s\n", text.c_str());
  };
  line(headings_);
  for (const auto& row : rows_) line(row);
}

}  // namespace hmpc
