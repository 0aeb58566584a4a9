#include "pcidump/configaccess.h"

#include "pcibase/settings.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace talvik {
namespace {

constexpr std::uint16_t kAddressPort = 0xCF8;  // mechanism 1 address; mechanism 2 enable
constexpr std::uint16_t kForwardPort = 0xCFA;  // mechanism 2 bus number
constexpr std::uint16_t kDataPort = 0xCFC;     // mechanism 1 data
constexpr std::uint16_t kWindowPort = 0xC000;  // mechanism 2 window

Registers PciBiosCall(std::uint16_t ax, int bus = 0, int device = 0, int function = 0,
                      int offset = 0, std::uint16_t cx = 0) {
  Registers regs;
  regs.SetAx(ax);
  regs.SetBh(static_cast<std::uint8_t>(bus));
  regs.SetBl(static_cast<std::uint8_t>(device << 3 | (function & 7)));
  regs.SetCx(cx);
  regs.SetDi(static_cast<std::uint16_t>(offset));
  Interrupt(0x1A, regs);
  return regs;
}

std::uint32_t Mechanism1Address(int bus, int device, int function, int offset) {
  return 0x80000000u | static_cast<std::uint32_t>(bus & 0xFF) << 16 |
         static_cast<std::uint32_t>(device & 0x1F) << 11 |
         static_cast<std::uint32_t>(function & 7) << 8 | static_cast<std::uint32_t>(offset & 0xFC);
}

std::uint16_t Mechanism2Port(int device, int offset) {
  return static_cast<std::uint16_t>(kWindowPort + (device & 0xF) * 256 + (offset & 0xFF));
}

// Mechanism 2: opens the function's configuration space in the window, runs
// `access` and puts the forward and enable registers back as they were.
template <class Access>
void WithMechanism2(int bus, int function, Access access) {
  const std::uint8_t savedEnable = PortInByte(kAddressPort);
  const std::uint8_t savedForward = PortInByte(kForwardPort);
  PortOutByte(kForwardPort, static_cast<std::uint8_t>(bus));
  PortOutByte(kAddressPort, static_cast<std::uint8_t>(0x80 + ((function & 7) << 1)));
  access();
  PortOutByte(kForwardPort, savedForward);
  PortOutByte(kAddressPort, savedEnable);
}

}  // namespace

int DetectPciBios() {
  Registers regs = PciBiosCall(0xB101);
  return regs.ah() == 0 ? regs.cl() : -1;
}

void SelectMechanismFromBios() {
  Registers regs = PciBiosCall(0xB101);
  if (regs.ah() != 0) return;
  Settings().mechanismNumber = (regs.al() & 1) ? 1 : (regs.al() & 2) ? 2 : 1;
}

bool ReadConfigDword(int bus, int device, int function, int offset, std::uint32_t& value) {
  switch (CurrentMechanism()) {
    case AccessMechanism::kPciBios: {
      Registers low = PciBiosCall(0xB109, bus, device, function, offset);
      if (low.carry) return false;
      value = (value & 0xFFFF0000u) | low.cx();
      Registers high = PciBiosCall(0xB109, bus, device, function, offset + 2);
      if (high.carry) return false;
      value = (value & 0xFFFFu) | static_cast<std::uint32_t>(high.cx()) << 16;
      return true;
    }
    case AccessMechanism::kMechanism1: {
      const std::uint32_t address = Mechanism1Address(bus, device, function, offset);
      const std::uint32_t saved = PortInDword(kAddressPort);
      PortOutDword(kAddressPort, address);
      value = PortInDword(kDataPort);
      PortOutDword(kAddressPort, saved);
      return true;
    }
    case AccessMechanism::kMechanism2:
      if (device > 15) {
        value = 0xFFFFFFFFu;
        return false;
      }
      WithMechanism2(bus, function, [&] { value = PortInDword(Mechanism2Port(device, offset)); });
      return true;
  }
  return false;
}

void WriteConfigDword(int bus, int device, int function, int offset, std::uint32_t value) {
  switch (CurrentMechanism()) {
    case AccessMechanism::kPciBios:
      PciBiosCall(0xB10C, bus, device, function, offset, static_cast<std::uint16_t>(value));
      PciBiosCall(0xB10C, bus, device, function, offset + 2,
                  static_cast<std::uint16_t>(value >> 16));
      return;
    case AccessMechanism::kMechanism1: {
      const std::uint32_t address = Mechanism1Address(bus, device, function, offset);
      const std::uint32_t saved = PortInDword(kAddressPort);
      PortOutDword(kAddressPort, address);
      PortOutDword(kDataPort, value);
      PortOutDword(kAddressPort, saved);
      return;
    }
    case AccessMechanism::kMechanism2:
      if (device > 15) return;
      WithMechanism2(bus, function, [&] { PortOutDword(Mechanism2Port(device, offset), value); });
      return;
  }
}

const std::uint8_t* ReadConfigSpace(int bus, int device, int function) {
  std::uint8_t* image = ConfigImage();
  for (int offset = 0; offset < static_cast<int>(kConfigSpaceSize); offset += 4) {
    std::uint32_t value = 0;
    if (!ReadConfigDword(bus, device, function, offset, value)) return nullptr;
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return image;
}

}  // namespace talvik
