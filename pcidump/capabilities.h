// The capability list of a function's configuration space, with the power
// management and AGP entries decoded. Works on the image only.
#pragma once

#include <cstdint>

namespace talvik {

// A walk visits at most this many entries: a list has room for no more than
// 48 entries of 4 bytes above the 64-byte header, so a longer walk is a loop.
inline constexpr int kMaxCapabilityEntries = 48;

void PrintCapabilityList(std::uint8_t first, const std::uint8_t* image);
void PrintPowerManagement(const std::uint8_t* image, unsigned offset);
void PrintAgpCapability(const std::uint8_t* image, unsigned offset);

}  // namespace talvik
