// The PCI bus of the virtual PC: functions replayed from configuration-space
// dumps, reached through configuration mechanism 1 (0xCF8 address latch and
// 0xCFC data), mechanism 2 (0xCF8 enable register, 0xCFA forward register and
// the window 0xC000-0xCFFF) and the PCI BIOS of INT 0x1A AH=0xB1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "virtualpc/core/machine.h"
#include "virtualpc/core/zeroed_array.h"

namespace vpc {

struct PciFunction {
  std::uint8_t bus = 0, device = 0, function = 0;
  std::array<std::uint8_t, 256> config{};
  // Per byte, the bits a write changes; all others keep what the dump holds.
  std::array<std::uint8_t, 256> writable{};
  // Per byte, the error bits that a write of one clears (status registers).
  std::array<std::uint8_t, 256> clearedByOne{};

  std::uint8_t HeaderLayout() const { return config[0x0E] & 0x7F; }
};

class PciBus : public Device, public PortDevice {
 public:
  struct Options {
    bool mechanism1 = true;
    bool mechanism2 = false;
    bool bios = true;
    std::uint8_t biosMechanisms = 1;  // AL of INT 0x1A AX=0xB101
    std::uint8_t lastBus = 0;         // CL of INT 0x1A AX=0xB101
  };

  explicit PciBus(const Options& options) : options_(options) {}

  const Options& options() const { return options_; }
  // Adds `functions` in their order up to the first whose address is taken
  // already; how many were added.
  std::size_t Add(std::vector<PciFunction>&& functions);
  PciFunction* Find(unsigned bus, unsigned device, unsigned function);
  const std::vector<PciFunction>& Functions() const { return functions_; }

  // Configuration cycles: `width` bytes from `offset`; an absent function
  // (or bytes past offset 255) read all ones and ignore writes.
  std::uint32_t ReadConfig(unsigned bus, unsigned device, unsigned function, unsigned offset,
                           unsigned width);
  void WriteConfig(unsigned bus, unsigned device, unsigned function, unsigned offset,
                   std::uint32_t value, unsigned width);

  std::uint32_t PortIn(std::uint16_t port, unsigned width) override;
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override;
  std::string PortOwnerName() const override { return "the PCI configuration mechanism"; }

  // A scan reads every word of each slot's space, empty or not: the word
  // read of INT 0x1A (AX=0xB109, an even register) answered at once, all
  // ones for an empty slot (BH:BL is the slot's key); false, the registers
  // untouched, for any other call.
  bool AnswerWordRead(Registers& regs) const {
    if (regs.ax() != 0xB109 || regs.di() > 0xFE || (regs.di() & 1) != 0) return false;
    const std::uint32_t slot = index_[regs.bx()];
    const std::uint8_t* bytes = slot == 0 ? nullptr : &functions_[slot - 1].config[regs.di()];
    regs.SetCx(bytes == nullptr ? 0xFFFF : static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
    regs.SetAh(0x00);
    regs.carry = false;
    return true;
  }
  // INT 0x1A with AH=0xB1, decoded; false for other calls.
  bool BiosCall(Registers& regs);

 private:
  static unsigned Key(unsigned bus, unsigned device, unsigned function) {
    return (bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 7);
  }

  Options options_;
  std::vector<PciFunction> functions_;
  // By bus, device and function, the function's index plus one; 0 where
  // there is none. All 65536 may be there; most machines fill a few pages.
  ZeroedArray<std::uint32_t> index_{65536};
  std::uint32_t address_ = 0;  // mechanism 1 address latch
  std::uint8_t enable_ = 0;    // mechanism 2 configuration space enable
  std::uint8_t forward_ = 0;   // mechanism 2 forward (bus number)
};

}  // namespace vpc
