// Placeholder: this section is not built yet and adds no line.
#include "probes/ide.h"

namespace hminfo {
std::uint16_t IdentifyBuffer[256];
std::uint8_t IdeDriveCount = 0;
std::string IdentifyText(int, int) { return {}; }
void ReportIdeDrive(std::uint16_t, int) {}
}  // namespace hminfo
