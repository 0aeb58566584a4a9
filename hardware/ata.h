// The ATA task file: register offsets from a channel's base port, the status
// bits and the commands the programs send, by name.
#pragma once

#include <cstdint>

namespace ata {

// Offsets from the command block base (0x1F0, 0x170, 0x1E8, 0x168).
inline constexpr std::uint16_t kData = 0;
inline constexpr std::uint16_t kError = 1;  // read; features when written
inline constexpr std::uint16_t kSectorCount = 2;
inline constexpr std::uint16_t kSectorNumber = 3;
inline constexpr std::uint16_t kCylinderLow = 4;
inline constexpr std::uint16_t kCylinderHigh = 5;
inline constexpr std::uint16_t kDriveHead = 6;
inline constexpr std::uint16_t kStatus = 7;  // read; command when written
inline constexpr std::uint16_t kCommand = 7;

// Drive/head register: the device select bit (0 master, 1 slave).
inline constexpr std::uint8_t kSelectSlave = 0x10;

// Status register bits.
inline constexpr std::uint8_t kBusy = 0x80;
inline constexpr std::uint8_t kReady = 0x40;
inline constexpr std::uint8_t kSeekDone = 0x10;
inline constexpr std::uint8_t kDataRequest = 0x08;
inline constexpr std::uint8_t kErrorBit = 0x01;

// Commands.
inline constexpr std::uint8_t kIdentifyDevice = 0xEC;
inline constexpr std::uint8_t kIdentifyPacketDevice = 0xA1;
inline constexpr std::uint8_t kDeviceReset = 0x08;

}  // namespace ata
