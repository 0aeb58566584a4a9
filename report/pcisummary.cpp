// Placeholder: this section is not built yet and adds no line.
#include "report/pcisummary.h"

namespace hminfo {
PciDeviceEntry PciDeviceList[kPciDeviceCapacity];
std::int16_t PciDeviceCount = 0;
std::uint8_t HexByteValue(const std::string&) { return 0; }
void ReadPciDevices() { PciDeviceCount = 0; }
}  // namespace hminfo
