// Reading one report line field by field, left to right: literals, decimal
// numbers, and texts that run up to a delimiter.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fleet {

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  bool Done() const { return rest_.empty(); }

  // Takes `literal` when the rest starts with it.
  bool Skip(std::string_view literal) {
    if (!rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }

  // Takes a label such as "Serial: "; also its form without the trailing
  // blank when nothing follows, as an editor that strips trailing blanks
  // leaves it.
  bool SkipLabel(std::string_view label) {
    if (Skip(label)) return true;
    if (!label.ends_with(' ') || rest_ != label.substr(0, label.size() - 1)) return false;
    rest_ = {};
    return true;
  }

  // Takes a decimal number of 1 to 18 digits (so it fits any JSON reader).
  std::optional<std::uint64_t> Number() {
    std::size_t digits = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') ++digits;
    if (digits == 0 || digits > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (rest_[i] - '0');
    rest_.remove_prefix(digits);
    return value;
  }

  // Takes the text up to the first `delimiter` and the delimiter itself.
  std::optional<std::string_view> Before(std::string_view delimiter) {
    const std::size_t at = rest_.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view text = rest_.substr(0, at);
    rest_.remove_prefix(at + delimiter.size());
    return text;
  }

  // Drops `suffix` from the end of the rest when it ends with it.
  bool SkipBack(std::string_view suffix) {
    if (!rest_.ends_with(suffix)) return false;
    rest_.remove_suffix(suffix.size());
    return true;
  }

 private:
  std::string_view rest_;
};

// The whole text as a decimal number (1 to 18 digits), or nothing.
inline std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  LineCursor cursor(text);
  std::optional<std::uint64_t> value = cursor.Number();
  return cursor.Done() ? value : std::nullopt;
}

inline bool IsUpperHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace fleet
