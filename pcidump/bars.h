// Base address registers and the expansion ROM: kind, base and the length
// found by writing ones into the live register and reading back what stuck.
#pragma once

#include <cstdint>

#include "hardware/pci_config.h"
#include "pcidump/configaccess.h"

namespace talvik {

// The base address block of the full report for the six register values
// (0 for registers the layout does not have).
void PrintBaseAddresses(PciLocation location,
                        const std::uint32_t values[pci::kDeviceBaseAddresses]);
// One register's line; true when it is a 64-bit memory register.
bool PrintBaseAddress(PciLocation location, int index, std::uint32_t value, std::uint32_t next);
// Sizes the live base address register at `offset` and prints its length.
void PrintRegionLength(PciLocation location, int offset);
// Sizes the live expansion ROM register at `offset` and prints size and state.
void PrintExpansionRom(PciLocation location, int offset);

}  // namespace talvik
