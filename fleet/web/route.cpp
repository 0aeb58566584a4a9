/*
 * Turns a raw request target into decoded path segments and a JSON flag, and the search text into
 * filter words. ParseRoute cuts off the query, takes off the suffix and splits at slashes, all
 * before DecodeSegment touches a piece. It works on its arguments alone, with no shared state.
 */
#include "fleet/web/route.h"

namespace fleet::web {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> DecodeSegment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must lie inside this segment: "%4" is refused, while "%4a" gives 4 * 16 + 10 =
      // 74, a "J".
      if (i + 2 >= raw.size()) return std::nullopt;
      int high = HexValue(raw[i + 1]), low = HexValue(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  // Tested after decoding, so "%2E%2E" is refused as well.
  if (out == "." || out == "..") return std::nullopt;
  return out;
}

}  // namespace

std::optional<Route> ParseRoute(std::string_view target) {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return std::nullopt;
  Route route;
  constexpr std::string_view kJson = ".json";
  if (path.size() > kJson.size() && path.substr(path.size() - kJson.size()) == kJson) {
    route.json = true;
    path.remove_suffix(kJson.size());
  }
  while (!path.empty()) {
    path.remove_prefix(1);
    auto slash = path.find('/');
    std::string_view raw = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    auto segment = DecodeSegment(raw);
    if (!segment) return std::nullopt;
    // Empty pieces are dropped: "//pcs/" gives {"pcs"}, and "/" gives no segments.
    if (!segment->empty()) route.segments.push_back(std::move(*segment));
  }
  return route;
}

std::vector<std::string> SearchWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    word += c;
    inWord = true;
  }
  // A quote left open runs to the end of the text, blanks included.
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace fleet::web
