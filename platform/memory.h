// Reads of real-mode memory: ROM images, the BIOS data area.
#pragma once

#include <cstdint>

std::uint8_t ReadMemoryByte(std::uint16_t segment, std::uint16_t offset);
std::uint16_t ReadMemoryWord(std::uint16_t segment, std::uint16_t offset);
