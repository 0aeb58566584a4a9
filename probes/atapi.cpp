// Placeholder: this section is not built yet and adds no line.
#include "probes/atapi.h"

namespace hminfo {
bool AtapiFound = false;
void ReportAtapiDevice(std::uint16_t, int) {}
}  // namespace hminfo
