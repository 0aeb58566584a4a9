// The configuration space of one function as read, byte n holding register
// offset n, with little-endian fields read by offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hardware/pci_config.h"

namespace talvik {

inline constexpr std::size_t kConfigSpaceSize = pci::kConfigSpaceSize;

struct ConfigImage {
  std::array<std::uint8_t, kConfigSpaceSize> bytes{};

  // Bytes past offset 255 read as 0, so a field near the end of the space
  // never reaches outside the image.
  std::uint8_t Byte(std::size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
  std::uint16_t Word(std::size_t offset) const {
    return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  std::uint32_t Dword(std::size_t offset) const {
    return Word(offset) | static_cast<std::uint32_t>(Word(offset + 2)) << 16;
  }
};

}  // namespace talvik
