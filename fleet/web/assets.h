// The files the pages use, built into the program from fleet/web/assets/:
// one style sheet and one small script, served under /static/.
#pragma once

#include <string_view>

namespace fleet::web {

struct Asset {
  std::string_view name;  // "style.css"
  std::string_view contentType;
  std::string_view content;
};

// nullptr for a name that is not one of them.
const Asset* FindAsset(std::string_view name);

}  // namespace fleet::web
