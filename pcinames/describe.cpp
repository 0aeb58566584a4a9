// Placeholder: description files are not read yet; nothing is printed.
#include "pcinames/describe.h"

namespace talvik {
void DescribeDevice(std::uint16_t, std::uint16_t, const std::uint8_t*) {}
}  // namespace talvik
