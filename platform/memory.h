// Reads of real-mode memory: ROM images, the BIOS data area.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint8_t ReadMemoryByte(std::uint16_t segment, std::uint16_t offset);
std::uint16_t ReadMemoryWord(std::uint16_t segment, std::uint16_t offset);
// Copies `length` bytes from segment:offset on to `dest`; the offset wraps
// inside the segment as the processor's would, so byte k is the one
// ReadMemoryByte(segment, offset + k) gives.
void ReadMemoryBlock(std::uint16_t segment, std::uint16_t offset, std::size_t length,
                     std::uint8_t* dest);
