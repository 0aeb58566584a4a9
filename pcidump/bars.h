// Base address registers and the expansion ROM: kind, base and the length
// found by writing ones into the live register and reading back what stuck.
#pragma once

#include <cstdint>

namespace talvik {

// The base address block of the full report for the six register values
// (0 for registers the layout does not have).
void PrintBaseAddresses(int bus, int device, int function, const std::uint32_t values[6]);
// One register's line; true when it is a 64-bit memory register.
bool PrintBaseAddress(int bus, int device, int function, int index, std::uint32_t value,
                      std::uint32_t next);
// Sizes the live base address register at `offset` and prints its length.
void PrintRegionLength(int bus, int device, int function, int offset);
// Sizes the live expansion ROM register at `offset` and prints size and state.
void PrintExpansionRom(int bus, int device, int function, int offset);

}  // namespace talvik
