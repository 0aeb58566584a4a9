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

// The outcome of a polling loop: the last value read and how many reads.
struct PortPoll {
  std::uint8_t value = 0;
  std::uint32_t reads = 0;
};

// Reads the byte port as long as (value & mask) == match, at most `limit`
// times, pausing `pauseMs` milliseconds after each read: exactly the loop
//   while (reads < limit) {
//     value = PortInByte(port); ++reads; if (pauseMs) Pause(pauseMs);
//     if ((value & mask) != match) break;
//   }
// A backend that knows how long a port keeps its value may serve a run of
// reads at once, with the same reads, pauses and time.
PortPoll PortInByteWhile(std::uint16_t port, std::uint8_t mask, std::uint8_t match,
                         std::uint32_t limit, unsigned pauseMs);
