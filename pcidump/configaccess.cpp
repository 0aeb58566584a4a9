#include "pcidump/configaccess.h"

#include <bit>

#include "pcibase/state.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace talvik {
namespace {

constexpr std::uint16_t kAddressPort = 0xCF8;  // mechanism 1 address; mechanism 2 enable
constexpr std::uint16_t kForwardPort = 0xCFA;  // mechanism 2 bus number
constexpr std::uint16_t kDataPort = 0xCFC;     // mechanism 1 data
constexpr std::uint16_t kWindowPort = 0xC000;  // mechanism 2 window

constexpr std::uint16_t kBiosPresent = 0xB101;
constexpr std::uint16_t kBiosReadWord = 0xB109;
constexpr std::uint16_t kBiosWriteWord = 0xB10C;

// Packs the location as the BIOS expects it: bus in BH, device and function sharing BL, so device
// 3 function 1 gives 0x19. The defaults serve the presence check, which needs no location.
Registers PciBiosCall(std::uint16_t ax, PciLocation location = {}, int offset = 0,
                      std::uint16_t cx = 0) {
  Registers regs;
  regs.SetAx(ax);
  regs.SetBh(static_cast<std::uint8_t>(location.bus));
  regs.SetBl(static_cast<std::uint8_t>(location.device << 3 | (location.function & 7)));
  regs.SetCx(cx);
  regs.SetDi(static_cast<std::uint16_t>(offset));
  Interrupt(0x1A, regs);
  return regs;
}

// The PCI BIOS moves words: a dword is two calls. The dword is stored
// whole, and each word of CX read as a word: a load wider than the stores
// before it waits for them to reach the cache (the BIOS sets CX by word, the
// scan reads the dword at once). Rotated, the high word is not a shift the
// compiler could take from a dword load.
bool BiosRead(PciLocation location, int offset, std::uint32_t& value) {
  Registers low = PciBiosCall(kBiosReadWord, location, offset);
  if (low.carry) return false;
  const std::uint32_t lowWord = low.cx();
  Registers high = PciBiosCall(kBiosReadWord, location, offset + 2);
  if (high.carry) {
    value = (value & 0xFFFF0000u) | lowWord;
    return false;
  }
  value = std::rotl(lowWord << 16 | high.cx(), 16);
  return true;
}

void BiosWrite(PciLocation location, int offset, std::uint32_t value) {
  PciBiosCall(kBiosWriteWord, location, offset, static_cast<std::uint16_t>(value));
  PciBiosCall(kBiosWriteWord, location, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t Mechanism1Address(PciLocation location, int offset) {
  // Bus 1, device 3, function 1, offset 0x10 gives 0x80011910. The low two offset bits are
  // dropped, since the data port moves the whole aligned dword.
  return 0x80000000u | static_cast<std::uint32_t>(location.bus & 0xFF) << 16 |
         static_cast<std::uint32_t>(location.device & 0x1F) << 11 |
         static_cast<std::uint32_t>(location.function & 7) << 8 |
         static_cast<std::uint32_t>(offset & 0xFC);
}

// Mechanism 1: the function's register in the address latch for `access`,
// the latch as it was afterwards.
template <class Access>
void WithMechanism1(PciLocation location, int offset, Access access) {
  const std::uint32_t saved = PortInDword(kAddressPort);
  PortOutDword(kAddressPort, Mechanism1Address(location, offset));
  access();
  PortOutDword(kAddressPort, saved);
}

// Always true, as the ports signal no failure; a function that is not there normally reads as all
// ones.
bool Mechanism1Read(PciLocation location, int offset, std::uint32_t& value) {
  WithMechanism1(location, offset, [&] { value = PortInDword(kDataPort); });
  return true;
}

void Mechanism1Write(PciLocation location, int offset, std::uint32_t value) {
  WithMechanism1(location, offset, [&] { PortOutDword(kDataPort, value); });
}

// Mechanism 2 reaches devices 0 to 15 only.
constexpr int kMechanism2Devices = 16;

std::uint16_t Mechanism2Port(PciLocation location, int offset) {
  // Each device owns 256 ports of the window: device 3, offset 0x10 is port 0xC310. Bus and
  // function are not in the port number; WithMechanism2 sets them.
  return static_cast<std::uint16_t>(kWindowPort + (location.device & 0xF) * 256 + (offset & 0xFF));
}

// Mechanism 2: opens the function's configuration space in the window, runs
// `access` and puts the forward and enable registers back as they were.
template <class Access>
void WithMechanism2(PciLocation location, Access access) {
  // Byte access here, whereas mechanism 1 uses the same port number as a dword.
  const std::uint8_t savedEnable = PortInByte(kAddressPort);
  const std::uint8_t savedForward = PortInByte(kForwardPort);
  // The bus is set before the window is opened, so it does not open on the previously selected
  // bus.
  PortOutByte(kForwardPort, static_cast<std::uint8_t>(location.bus));
  PortOutByte(kAddressPort, static_cast<std::uint8_t>(0x80 + ((location.function & 7) << 1)));
  access();
  PortOutByte(kForwardPort, savedForward);
  PortOutByte(kAddressPort, savedEnable);
}

bool Mechanism2Read(PciLocation location, int offset, std::uint32_t& value) {
  // Without this test the port mask would turn device 16 into device 0 and return another device's
  // registers.
  if (location.device >= kMechanism2Devices) {
    value = 0xFFFFFFFFu;
    return false;
  }
  WithMechanism2(location, [&] { value = PortInDword(Mechanism2Port(location, offset)); });
  return true;
}

void Mechanism2Write(PciLocation location, int offset, std::uint32_t value) {
  if (location.device >= kMechanism2Devices) return;
  WithMechanism2(location, [&] { PortOutDword(Mechanism2Port(location, offset), value); });
}

// In the order of AccessMechanism.
constexpr AccessMethod kMethods[] = {
    {"PCI BIOS", BiosRead, BiosWrite},
    {"mechanism 1", Mechanism1Read, Mechanism1Write},
    {"mechanism 2", Mechanism2Read, Mechanism2Write},
};

}  // namespace

const AccessMethod& MethodOf(AccessMechanism mechanism) {
  return kMethods[static_cast<std::size_t>(mechanism)];
}

// Returns the last bus number, which may be 0, or -1 when there is no PCI BIOS.
int DetectPciBios() {
  Registers regs = PciBiosCall(kBiosPresent);
  return regs.ah() == 0 ? regs.cl() : -1;
}

void SelectMechanismFromBios() {
  Registers regs = PciBiosCall(kBiosPresent);
  if (regs.ah() != 0) return;
  // Mechanism 1 wins when both bits are set: AL 3 gives 1, AL 2 gives 2, and neither bit gives 1.
  // accessMechanism is not changed here.
  Settings().mechanismNumber = (regs.al() & 1) ? 1 : (regs.al() & 2) ? 2 : 1;
}

bool ReadConfigDword(PciLocation location, int offset, std::uint32_t& value) {
  return MethodOf(Settings().accessMechanism).read(location, offset, value);
}

void WriteConfigDword(PciLocation location, int offset, std::uint32_t value) {
  MethodOf(Settings().accessMechanism).write(location, offset, value);
}

// The result points at the shared image, so the next call overwrites it. After a null return the
// image may hold a mix of new and earlier bytes.
const ConfigImage* ReadConfigSpace(PciLocation location) {
  ConfigImage& image = State().configImage;
  const AccessMethod& method = MethodOf(Settings().accessMechanism);
  for (int offset = 0; offset < static_cast<int>(kConfigSpaceSize); offset += 4) {
    std::uint32_t value = 0;
    if (!method.read(location, offset, value)) return nullptr;
    // Lowest byte first, as ConfigImage reads it: 0x11223344 is stored as 44 33 22 11, and Word at
    // that offset gives 0x3344.
    for (int i = 0; i < 4; ++i)
      image.bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return &image;
}

}  // namespace talvik
