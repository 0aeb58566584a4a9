// Real-mode memory: the first megabyte (plus the 64 KB a segment:offset can
// reach above it). ROM images, the BIOS data area and SMBIOS live here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vpc {

class MemoryMap {
 public:
  static constexpr std::uint32_t kSize = 0x10FFF0;

  MemoryMap() : bytes_(kSize, 0) {}

  static std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
  }
  std::uint8_t Read8(std::uint32_t address) const {
    return address < kSize ? bytes_[address] : 0xFF;
  }
  std::uint16_t Read16(std::uint32_t address) const {
    return static_cast<std::uint16_t>(Read8(address) | (Read8(address + 1) << 8));
  }
  void Write8(std::uint32_t address, std::uint8_t value) {
    if (address < kSize) bytes_[address] = value;
  }
  void Write16(std::uint32_t address, std::uint16_t value) {
    Write8(address, static_cast<std::uint8_t>(value));
    Write8(address + 1, static_cast<std::uint8_t>(value >> 8));
  }
  // Copies `data` to `address`; bytes beyond the end of memory are dropped.
  void Load(std::uint32_t address, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); ++i)
      Write8(static_cast<std::uint32_t>(address + i), data[i]);
  }
  // Fills with `value`.
  void Fill(std::uint32_t address, std::uint32_t length, std::uint8_t value) {
    for (std::uint32_t i = 0; i < length; ++i) Write8(address + i, value);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vpc
