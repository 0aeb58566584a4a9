// PCI configuration access: the PCI BIOS of INT 0x1A, configuration mechanism
// 1 (0xCF8/0xCFC) and mechanism 2 (0xCF8/0xCFA and the 0xC000 window), chosen
// at every call from the run settings.
#pragma once

#include <cstdint>

namespace talvik {

// The last PCI bus number when the PCI BIOS answers, else -1.
int DetectPciBios();
// For a -b flag without a mechanism digit: mechanism 1 or 2 as the BIOS
// reports the hardware; unchanged when no BIOS answers.
void SelectMechanismFromBios();

// Register numbers are passed as the program holds them (signed 16-bit);
// only the bits each path can carry reach the hardware.
bool ReadConfigDword(int bus, int device, int function, int offset, std::uint32_t& value);
void WriteConfigDword(int bus, int device, int function, int offset, std::uint32_t value);
// Fills the shared ConfigImage with the 64 registers of the function;
// nullptr when a read failed (the image may then hold part of the data).
const std::uint8_t* ReadConfigSpace(int bus, int device, int function);

}  // namespace talvik
