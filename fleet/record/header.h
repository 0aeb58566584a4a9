// The report's first lines: the title with the program's version, and the
// line with the time and date of the run.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fleet {

// The version of the program whose reports this parser knows line for line.
inline constexpr std::string_view kKnownVersion = "2.30";

// True when the line is a report's title line, of any version.
bool IsTitleLine(std::string_view line);

// The "header" member from the first lines; `used` is set to the number of
// lines it took (1, or 2 with the time and date line).
nlohmann::json ParseHeader(const std::vector<std::string>& lines, std::size_t& used);

}  // namespace fleet
