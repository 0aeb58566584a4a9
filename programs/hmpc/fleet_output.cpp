/*
 * Turns results into text for a terminal, a pipe or a file. A table's rows are collected first and
 * printed afterwards, because a column's width is known only once its last cell has been seen.
 * Whether the stream is a terminal decides two things: control characters are escaped when a cell
 * is added, and colour is chosen when the table is printed. CSV lines come from the same stored
 * cells, while JSON bypasses the table.
 */
#include "programs/hmpc/fleet_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "virtualpc/core/data_file.h"

namespace hmpc {
namespace {

// Display width of UTF-8 text: one column per character.
std::size_t Width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the two bytes C3
    // A9 and counts as 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Whether `out` is a terminal, asked once per stream.
bool Terminal(std::FILE* out) {
  // Remembers the last stream only, which spares a system call for each row and cell; a different
  // stream is asked afresh.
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
  // A NO_COLOR that is set but empty does not count.
  if (none != nullptr && *none != '\0') return false;
  return Terminal(out);
}

std::string Printable(const std::string& text, std::FILE* out) {
  return Terminal(out) ? vpc::ShownName(text) : text;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled: a"b,c becomes "a""b,c".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintJson(std::FILE* out, const nlohmann::json& value, bool oneLine) {
  // An indent of -1 puts everything on one line. Without the replace handler, dump() would throw
  // on text that is not valid UTF-8.
  std::string text =
      value.dump(oneLine ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(out, "%s\n", text.c_str());
}

TableOutput::TableOutput(std::FILE* out, std::vector<std::string> headings)
    : out_(out), headings_(std::move(headings)) {
  for (const std::string& heading : headings_) widths_.push_back(Width(heading));
}

void TableOutput::Row(std::span<const std::string_view> cells, const char* colour) {
  bool terminal = Terminal(out_);
  // Stored before the cells are appended, so cellEnds_.size() is the index of this row's first
  // cell. The colour is kept as a pointer, not copied, so it must outlive the table; string
  // literals do.
  rows_.push_back({cellEnds_.size(), cells.size(), colour});
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Declared outside the view that may point into it, so the escaped text lives until it is
    // appended. For a pipe or file the cell is used without a copy.
    std::string printable = terminal ? Printable(std::string(cells[i]), out_) : std::string();
    std::string_view shown = terminal ? std::string_view(printable) : cells[i];
    // A cell beyond the last heading is stored but has no column width.
    if (i < widths_.size()) widths_[i] = std::max(widths_[i], Width(shown));
    cellText_ += shown;
    cellEnds_.push_back(cellText_.size());
  }
}

void TableOutput::Row(const std::vector<std::string>& cells, const char* colour) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  Row(std::span<const std::string_view>(views), colour);
}

std::string_view TableOutput::Cell(std::size_t index) const {
  // A cell starts where the one before it ends: for "ab" and "c" the text is "abc" and the ends
  // are 2 and 3, so cell 1 is one character from position 2.
  std::size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
  return std::string_view(cellText_).substr(begin, cellEnds_[index] - begin);
}

void TableOutput::EachCell(const StoredRow& row,
                           const std::function<void(std::string_view)>& each) const {
  for (std::size_t i = 0; i < row.cells; ++i) each(Cell(row.firstCell + i));
}

void TableOutput::Print() const {
  bool colour = ColourWanted(out_);
  // The lines gathered in one text and written a large piece at a time.
  constexpr std::size_t kPiece = 1 << 16;
  std::string text;
  // Twice the piece size, so that a line crossing the limit seldom makes the text grow before it
  // is written out.
  text.reserve(2 * kPiece);
  auto line = [&](std::size_t cells, const auto& cell, const char* sgr) {
    bool coloured = colour && *sgr != '\0';
    if (coloured) text.append("\033[").append(sgr).append("m");
    for (std::size_t i = 0; i < cells; ++i) {
      std::string_view shown = cell(i);
      text += shown;
      // The last cell is not padded, so lines carry no trailing spaces.
      if (i + 1 < cells) {
        std::size_t width = i < widths_.size() ? widths_[i] : 0;
        std::size_t used = Width(shown);
        // Two spaces part the columns: a cell of 4 in a column of 6 gets 2 + 2. The max keeps the
        // unsigned subtraction from wrapping when a cell has no known width.
        text.append(std::max(width, used) - used + 2, ' ');
      }
    }
    if (coloured) text += "\033[0m";
    text += '\n';
    if (text.size() >= kPiece) {
      std::fwrite(text.data(), 1, text.size(), out_);
      text.clear();
    }
  };
  line(
      headings_.size(), [this](std::size_t i) { return std::string_view(headings_[i]); }, "1");
  for (const StoredRow& row : rows_)
    line(
        row.cells, [&](std::size_t i) { return Cell(row.firstCell + i); }, row.colour);
  // Writes what is left, less than one piece.
  std::fwrite(text.data(), 1, text.size(), out_);
}

void TableOutput::PrintCsv() const {
  std::string text;
  bool first = true;
  auto field = [&](std::string_view cell) {
    if (!first) text += ',';
    first = false;
    text += CsvField(std::string(cell));
  };
  auto end = [&] {
    text += '\n';
    // Written line by line, with the text's capacity reused for the next one.
    std::fwrite(text.data(), 1, text.size(), out_);
    text.clear();
    first = true;
  };
  for (const std::string& heading : headings_) field(heading);
  end();
  for (const StoredRow& row : rows_) {
    EachCell(row, field);
    end();
  }
}

}  // namespace hmpc
