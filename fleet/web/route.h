// A request's address, read for the pages: the path in its segments,
// each percent-decoded on its own (a PC's name may hold a "/"), and the
// search box's text in the filters it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fleet::web {

struct Route {
  std::vector<std::string> segments;  // "/pc/lab%2F3/diff" -> {"pc", "lab/3", "diff"}
  bool json = false;                  // the path ended in ".json" (taken off)
};

// nullopt for a path that is refused: a bad %-escape, a NUL byte (%00), a
// segment "." or "..", or a target that is not a path.
std::optional<Route> ParseRoute(std::string_view target);

// The search box's text as the words a shell would pass to hmpc fleet
// find: split at blanks outside double quotes, the quotes kept for the
// filter parser (cpu~"Pentium II" stays one word).
std::vector<std::string> SearchWords(std::string_view text);

}  // namespace fleet::web
