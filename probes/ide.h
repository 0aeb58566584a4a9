// IDE hard drive identification.
#pragma once

#include <cstdint>
#include <string>

namespace hminfo {

extern std::uint16_t IdentifyBuffer[256];
extern std::uint8_t IdeDriveCount;

std::string IdentifyText(int firstWord, int lastWord);
void ReportIdeDrive(std::uint16_t basePort, int driveIndex);

}  // namespace hminfo
