// Small text helpers of the capture: lines, numbers as sysfs and procfs
// print them, and values as machine.toml writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

std::vector<std::string_view> Lines(std::string_view text);
std::string_view Trim(std::string_view text);
// "0x1f0", "1f0" (with `base` 16) or "640".
std::optional<std::uint64_t> ParseNumber(std::string_view text, int base = 0);
// "0x3C00" (digits upper case, at least `digits` of them).
std::string Hex(std::uint64_t value, int digits = 0);
// A TOML basic string, quoted and escaped.
std::string Quote(std::string_view text);
// A little-endian value from bytes.
std::uint32_t Little(std::string_view bytes, std::size_t offset, int size);

}  // namespace capture
