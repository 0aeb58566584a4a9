#include "virtualpc/core/toml_depth.h"

namespace vpc {
namespace {

class DepthScan {
 public:
  explicit DepthScan(std::string_view text) : text_(text) {}

  std::optional<DepthExcess> Run() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '"' || c == '\'') {
        SkipString(c);
        continue;
      }
      ++at_;
      switch (c) {
        case '\n':
          ++line_;
          dots_ = 0;
          break;
        case '#':
          while (at_ < text_.size() && text_[at_] != '\n') ++at_;
          break;
        case '.':
          if (++dots_ >= kMaxKeyParts)
            return DepthExcess{line_, "a key or table header of more than " +
                                          std::to_string(kMaxKeyParts) + " parts"};
          break;
        case '[':
        case '{':
          dots_ = 0;
          if (++open_ > kMaxNesting)
            return DepthExcess{line_, "arrays and tables nested more than " +
                                          std::to_string(kMaxNesting) + " deep"};
          break;
        case ']':
        case '}':
          dots_ = 0;
          if (open_ > 0) --open_;
          break;
        case '=':
        case ',':
          dots_ = 0;
          break;
        default:
          break;
      }
    }
    return std::nullopt;
  }

 private:
  // A basic ("...") or literal ('...') string, single or triple quoted;
  // escapes only in basic strings. Line feeds inside still count as lines.
  void SkipString(char quote) {
    const bool triple = text_.substr(at_, 3) == std::string(3, quote);
    at_ += triple ? 3 : 1;
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\\' && quote == '"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++line_;
        at_ += 2;
        continue;
      }
      if (c == '\n') {
        ++line_;
        if (!triple) {  // an unclosed string: the reader refuses it there
          ++at_;
          dots_ = 0;
          return;
        }
      }
      if (c == quote && (!triple || text_.substr(at_, 3) == std::string(3, quote))) {
        at_ += triple ? 3 : 1;
        // Up to two more quotes after a closing triple belong to the text.
        for (int extra = 0; triple && extra < 2 && at_ < text_.size() && text_[at_] == quote;
             ++extra)
          ++at_;
        return;
      }
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t dots_ = 0;  // dots since the last separator: parts of a key less one
  std::size_t open_ = 0;  // arrays and inline tables (and header brackets) open
};

}  // namespace

std::optional<DepthExcess> FindExcessDepth(std::string_view text) { return DepthScan(text).Run(); }

}  // namespace vpc
