// The capability list of a function's configuration space, with the power
// management and AGP entries decoded. Works on the image only.
#pragma once

#include <cstdint>

#include "pcibase/config_image.h"

namespace talvik {

// Prints the list from `first`. Faulty hardware may link the entries in a
// loop: the walk ends at a next pointer that leads back to a position already
// shown, so each position is shown once and a walk takes at most 255 steps.
void PrintCapabilityList(std::uint8_t first, const ConfigImage& image);
void PrintPowerManagement(const ConfigImage& image, unsigned offset);
void PrintAgpCapability(const ConfigImage& image, unsigned offset);

}  // namespace talvik
