// Direct hardware access: I/O ports and pauses.
#pragma once

#include <cstdint>

std::uint8_t PortInByte(std::uint16_t port);
std::uint16_t PortInWord(std::uint16_t port);
std::uint32_t PortInDword(std::uint16_t port);
void PortOutByte(std::uint16_t port, std::uint8_t value);
void PortOutWord(std::uint16_t port, std::uint16_t value);
void PortOutDword(std::uint16_t port, std::uint32_t value);

// Waits the given number of milliseconds.
void Pause(unsigned milliseconds);
