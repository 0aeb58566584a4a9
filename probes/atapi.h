// ATAPI device identification.
#pragma once

#include <cstdint>

namespace hminfo {

void ReportAtapiDevice(std::uint16_t basePort, int device);

}  // namespace hminfo
