// The PCI device list, read from the terse output of HMTALVIK.
#pragma once

#include <cstdint>
#include <string>

#include "report/state.h"

namespace hminfo {

// The values that carry from one line of the list to the next.
struct PciReaderState {
  std::string VendorId;   // 4 characters
  std::string DeviceKey;  // vendor ID then device ID
  std::string ClassCode;  // class, then class and subclass
};

// 0 to 255 from two upper-case hex digits; any other character counts as 0.
std::uint8_t HexByteValue(const std::string& twoCharacters);
// "Disk - IDE" for "0101": the class name and, when known, the subclass name.
std::string PciDescription(const std::string& classCode);
// The directory of a program path, ending in "\\" ("\\" alone without one).
std::string ProgramDirectory(const std::string& programPath);
// Takes one line of the terse listing; a subclass line adds a device.
void TakePciLine(const std::string& line, PciReaderState& state);
// Reads a terse listing file into PciDeviceList and deletes it; nothing when
// the file is missing.
void ReadPciListFile(const std::string& fileName);
void ReadPciDevices();

}  // namespace hminfo
