// SCSI drives through the ASPI identification tool.
#pragma once

#include <cstdint>

namespace hminfo {
std::int16_t DetectAspiManager();
void ReportScsiDrives();
}  // namespace hminfo
