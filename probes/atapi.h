// ATAPI device identification.
#pragma once

#include <cstdint>

namespace hminfo {

extern bool AtapiFound;
void ReportAtapiDevice(std::uint16_t basePort, int device);

}  // namespace hminfo
