// How the fleet commands print: aligned columns (a bold heading and
// coloured changes on a terminal, never with NO_COLOR), CSV, or JSON.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hmpc {

enum class OutputForm { kTable, kCsv, kJson };

class TableOutput {
 public:
  TableOutput(std::FILE* out, std::vector<std::string> headings);
  // One row; `colour` is an SGR code for the whole row ("32" green) or "".
  void Row(std::span<const std::string_view> cells, const char* colour = "");
  void Row(const std::vector<std::string>& cells, const char* colour = "");
  // Prints the table: columns as wide as their widest cell.
  void Print() const;
  void PrintCsv() const;

 private:
  // The cells of every row one after the other in one text (a list of a
  // whole fleet holds a million cells: one allocation each would cost more
  // than reading them from the store).
  struct StoredRow {
    std::size_t firstCell = 0;  // in cellEnds_
    std::size_t cells = 0;
    const char* colour = "";
  };
  std::string_view Cell(std::size_t index) const;
  void EachCell(const StoredRow& row, const std::function<void(std::string_view)>& each) const;

  std::FILE* out_;
  std::vector<std::string> headings_;
  std::string cellText_;
  std::vector<std::size_t> cellEnds_;
  std::vector<StoredRow> rows_;
  std::vector<std::size_t> widths_;  // of each column, the headings' too
};

// Colour only to a terminal, and never when NO_COLOR is set.
bool ColourWanted(std::FILE* out);

// Text for a terminal: control characters shown as \xNN, never sent to it
// to act on. Unchanged to a pipe or file.
std::string Printable(const std::string& text, std::FILE* out);

// One CSV field, quoted when it must be (RFC 4180).
std::string CsvField(const std::string& text);

// JSON as one line (JSON Lines) or indented; bytes that are not UTF-8 are
// replaced rather than refused.
void PrintJson(std::FILE* out, const nlohmann::json& value, bool oneLine = false);

}  // namespace hmpc
