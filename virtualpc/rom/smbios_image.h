// Placing a `dmidecode --dump-bin` image in the system ROM segment: the entry
// point on a paragraph boundary, the structure table right after it, and the
// entry point's table address and checksums made to fit the new place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vpc {

struct PlacedSmbios {
  std::vector<std::uint8_t> bytes;  // entry point, padding to 0x20, table
  std::string error;                // empty when the image could be placed
};

// The bytes to load at linear address `address` (a paragraph boundary). A
// table shorter than its entry point says is placed as far as it goes, and
// the entry point's table length is cut to match.
PlacedSmbios PlaceSmbiosImage(std::span<const std::uint8_t> image, std::uint32_t address);

// The table length the entry point of `image` declares (0 when none).
std::uint32_t DeclaredTableLength(std::span<const std::uint8_t> image);

}  // namespace vpc
