// Real-mode memory: the first megabyte (plus the 64 KB a segment:offset can
// reach above it). ROM images, the BIOS data area and SMBIOS live here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "virtualpc/core/zeroed_array.h"

namespace vpc {

class MemoryMap {
 public:
  static constexpr std::uint32_t kSize = 0x10FFF0;

  // Zeroed, and touched only where a model writes it.
  MemoryMap() : bytes_(kSize) {}

  static std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
  }
  std::uint8_t Read8(std::uint32_t address) const {
    return address < kSize ? bytes_[address] : 0xFF;
  }
  std::uint16_t Read16(std::uint32_t address) const {
    return static_cast<std::uint16_t>(Read8(address) | (Read8(address + 1) << 8));
  }
  // Copies out what Read8 gives at `address` and the bytes after it.
  void Copy(std::uint32_t address, std::span<std::uint8_t> out) const {
    const std::size_t inside =
        address < kSize ? std::min<std::size_t>(out.size(), kSize - address) : 0;
    if (inside > 0) std::memcpy(out.data(), bytes_.data() + address, inside);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(inside), out.end(), std::uint8_t{0xFF});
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
    if (address >= kSize || data.empty()) return;
    std::memcpy(bytes_.data() + address, data.data(),
                std::min<std::size_t>(data.size(), kSize - address));
  }
  // The bytes from `address` on, at most `length` (none beyond the end of
  // memory), for a model to fill in place.
  std::span<std::uint8_t> Window(std::uint32_t address, std::size_t length) {
    if (address >= kSize) return {};
    return {bytes_.data() + address, std::min<std::size_t>(length, kSize - address)};
  }
  // Fills with `value`.
  void Fill(std::uint32_t address, std::uint32_t length, std::uint8_t value) {
    if (address >= kSize) return;
    std::memset(bytes_.data() + address, value, std::min<std::uint32_t>(length, kSize - address));
  }

 private:
  ZeroedArray<std::uint8_t> bytes_;
};

}  // namespace vpc
