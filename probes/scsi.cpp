// Placeholder: this section is not built yet and adds no line.
#include "probes/scsi.h"

namespace hminfo {
std::int16_t DetectAspiManager() { return -1; }
void ReportScsiDrives() {}
}  // namespace hminfo
