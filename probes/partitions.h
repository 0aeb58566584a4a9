// Partition table listing of a BIOS hard disk.
#pragma once

#include <cstdint>

namespace hminfo {
// driveNumber: report drive number (1 = first drive, BIOS drive 0x80);
// cylinderSector: CX of the BIOS sector read.
void ListPartitions(std::uint8_t driveNumber, std::uint16_t cylinderSector);
}  // namespace hminfo
