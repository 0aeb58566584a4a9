#include "pcidump/bars.h"

#include "hardware/pci_config.h"
#include "pcibase/output.h"
#include "pcidump/configaccess.h"

namespace talvik {
namespace {

// The sizing sequence: read the register, write the ones (with the `keep`
// bits of the saved value), read back what stuck, write the saved value back
// (also after a failed read). A failed read prints "(error)". When even the
// first read fails there is no saved value, so nothing is written at all.
bool SizeLiveRegister(PciLocation location, int offset, std::uint32_t ones, std::uint32_t keep,
                      std::uint32_t& saved, std::uint32_t& pattern) {
  if (!ReadConfigDword(location, offset, saved)) {
    PrintOut("(error)");
    return false;
  }
  WriteConfigDword(location, offset, ones | (saved & keep));
  const bool read = ReadConfigDword(location, offset, pattern);
  WriteConfigDword(location, offset, saved);
  if (!read) PrintOut("(error)");
  return read;
}

int LowestSetBit(std::uint32_t value, int from, int to) {
  for (int bit = from; bit <= to; ++bit)
    if (value >> bit & 1) return bit;
  return -1;
}

// n: the lowest set bit of the low half (masked by the caller) from bit
// `from`, else 16 plus the lowest set bit of the high half, else 0.
int SizeExponent(std::uint32_t pattern, std::uint32_t lowMask, int from) {
  int n = LowestSetBit(pattern & lowMask, from, 15);
  if (n >= 0) return n;
  n = LowestSetBit(pattern >> 16, 0, 15);
  return n >= 0 ? 16 + n : 0;
}

}  // namespace

void PrintBaseAddresses(PciLocation location,
                        const std::uint32_t values[pci::kDeviceBaseAddresses]) {
  bool any = false;
  for (int i = 0; i < pci::kDeviceBaseAddresses; ++i) any = any || values[i] != 0;
  if (!any) {
    PrintOut("No base addresses\n");
    return;
  }
  PrintOut("Base Addresses:\n");
  bool upperHalf = false;
  for (int i = 0; i < pci::kDeviceBaseAddresses; ++i) {
    if (upperHalf) {
      upperHalf = false;
      continue;
    }
    upperHalf = PrintBaseAddress(location, i, values[i],
                                 i + 1 < pci::kDeviceBaseAddresses ? values[i + 1] : 0);
  }
}

bool PrintBaseAddress(PciLocation location, int index, std::uint32_t value, std::uint32_t next) {
  if (value == 0) return false;
  const bool io = value & pci::kBarIo;
  PrintOut("\t(%d) %8.08lX = %s ", index, static_cast<unsigned long>(value), io ? "I/O" : "mem");
  const int offset = static_cast<int>(pci::kBaseAddress0) + 4 * index;
  if (io) {
    PrintOut("base=%8.08lX ", static_cast<unsigned long>(value & 0xFFFFFFFCu));
    PrintRegionLength(location, offset);
    PrintOut("\n");
    return false;
  }
  const unsigned type = value >> pci::kBarMemoryTypeShift & 3;
  switch (type) {
    case 0:
      PrintOut("base=%8.08lX ", static_cast<unsigned long>(value & 0xFFFFFFF0u));
      break;
    case 1:
      PrintOut("base=%6.06lX ", static_cast<unsigned long>(value & 0x00FFFFF0u));
      break;
    case pci::kBarMemory64:
      PrintOut("base=%8.08lX%8.08lX ", static_cast<unsigned long>(next),
               static_cast<unsigned long>(value & 0xFFFFFFF0u));
      break;
    default:
      PrintOut("!reserved! ");
      break;
  }
  PrintRegionLength(location, offset);
  if (value & pci::kBarPrefetchable) PrintOut(" prefetchable");
  PrintOut("\n");
  return type == pci::kBarMemory64;
}

void PrintRegionLength(PciLocation location, int offset) {
  std::uint32_t saved = 0, pattern = 0;
  // An I/O register is sized with its I/O bit kept.
  if (!SizeLiveRegister(location, offset, 0xFFFFFFFCu, pci::kBarIo, saved, pattern)) return;
  if (pattern == 0) {
    PrintOut("(no region)");
    return;
  }
  const int n = SizeExponent(pattern, (saved & pci::kBarIo) ? 0xFFFCu : 0xFFF0u, 2);
  if (n < 10)
    PrintOut("len=%d", 1 << n);
  else if (n < 20)
    PrintOut("len=%dK", 1 << (n - 10));
  else
    PrintOut("len=%dM", 1 << (n - 20));
}

void PrintExpansionRom(PciLocation location, int offset) {
  std::uint32_t saved = 0, pattern = 0;
  if (!SizeLiveRegister(location, offset, 0xFFFFFC00u, 0, saved, pattern)) return;
  if (pattern == 0) {
    PrintOut("(no ROM)");
    return;
  }
  const int n = SizeExponent(pattern, 0xFC00u, 10);
  const char* state = (saved & pci::kRomEnable) ? "enabled" : "disabled";
  if (n < 20)
    PrintOut("(%dK,%s)", n >= 10 ? 1 << (n - 10) : 0, state);
  else
    PrintOut("(%dM,%s)", 1 << (n - 20), state);
}

}  // namespace talvik
