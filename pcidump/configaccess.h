// PCI configuration access: the PCI BIOS of INT 0x1A, configuration mechanism
// 1 (0xCF8/0xCFC) and mechanism 2 (0xCF8/0xCFA and the 0xC000 window), one
// method record each; the run's method is the one its settings name.
#pragma once

#include <cstdint>

#include "pcibase/config_image.h"
#include "pcibase/settings.h"

namespace talvik {

// A function on the bus, the numbers as the program holds them (signed
// 16-bit from the command line); only the bits each method can carry reach
// the hardware.
struct PciLocation {
  int bus = 0;
  int device = 0;
  int function = 0;
};

// One way to reach configuration space: dword reads (false when the access
// failed) and writes at a register offset.
struct AccessMethod {
  const char* name;
  bool (*read)(PciLocation location, int offset, std::uint32_t& value);
  void (*write)(PciLocation location, int offset, std::uint32_t value);
};
const AccessMethod& MethodOf(AccessMechanism mechanism);

// The last PCI bus number when the PCI BIOS answers, else -1.
int DetectPciBios();
// For a -b flag without a mechanism digit: mechanism 1 or 2 as the BIOS
// reports the hardware; unchanged when no BIOS answers.
void SelectMechanismFromBios();

// Through the run's method (Settings().accessMechanism).
bool ReadConfigDword(PciLocation location, int offset, std::uint32_t& value);
void WriteConfigDword(PciLocation location, int offset, std::uint32_t value);
// Fills the run's configuration image with the 64 registers of the function;
// nullptr when a read failed (the image may then hold part of the data).
const ConfigImage* ReadConfigSpace(PciLocation location);

}  // namespace talvik
