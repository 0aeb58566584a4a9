// Placeholder: this section is not built yet and adds no line.
#include "probes/cpu.h"

namespace hminfo {
void ReportCpu() {}
}  // namespace hminfo
