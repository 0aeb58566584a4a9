// Placeholder: this section is not built yet and adds no line.
#include "probes/partitions.h"

namespace hminfo {
void ListPartitions(std::uint8_t, std::uint16_t) {}
}  // namespace hminfo
