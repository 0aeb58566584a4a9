// The PCI device list, read from the terse output of HMTALVIK.
#pragma once

#include <cstdint>
#include <string>

namespace hminfo {

struct PciDeviceEntry {
  std::string Text;       // display text, beginning with a blank
  std::string ClassCode;  // four upper-case hex digits: class, subclass
};
inline constexpr int kPciDeviceCapacity = 20;
extern PciDeviceEntry PciDeviceList[kPciDeviceCapacity];
extern std::int16_t PciDeviceCount;

std::uint8_t HexByteValue(const std::string& twoCharacters);
void ReadPciDevices();

}  // namespace hminfo
