// CMOS RAM on ports 0x70 (index; bit 7 is the NMI mask) and 0x71 (data).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "virtualpc/core/machine.h"

namespace vpc {

class Cmos : public Device, public PortDevice {
 public:
  static constexpr std::size_t kSize = 128;

  std::uint32_t PortIn(std::uint16_t port, unsigned width) override;
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override;
  std::string PortOwnerName() const override { return "the CMOS"; }

  std::uint8_t Get(std::uint8_t reg) const { return bytes_[reg & 0x7F]; }
  void Set(std::uint8_t reg, std::uint8_t value) { bytes_[reg & 0x7F] = value; }
  void Load(std::span<const std::uint8_t> bytes);
  std::uint8_t Index() const { return index_; }
  bool NmiMasked() const { return nmiMasked_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::uint8_t index_ = 0;
  bool nmiMasked_ = false;
};

// Parses the text dump "NN: xx xx ..." (16 bytes a line, "#" comments);
// false when a line is malformed.
bool ParseCmosHex(const std::string& text, std::array<std::uint8_t, Cmos::kSize>& bytes);

}  // namespace vpc
