// Processor identification and clock measurement.
#pragma once

namespace hminfo {
void ReportCpu();
}
