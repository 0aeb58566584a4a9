// Device description files: device-specific register decoding with -v.
#pragma once

#include <cstdint>

namespace talvik {

// Prints the decode of the function's description file, if it has one.
void DescribeDevice(std::uint16_t vendorId, std::uint16_t deviceId, const std::uint8_t* configImage);

}  // namespace talvik
