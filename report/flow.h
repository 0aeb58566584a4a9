// The run of HMINFO from start to exit.
#pragma once

#include <cstdint>
#include <string>

#include "report/state.h"

namespace hminfo {

// Runs the whole program; ends through ExitScreen or AboutScreen.
[[noreturn]] void RunHminfo();

// The sections the flow builds itself, each adding its own lines.
void AddMemorySize();
void AddFloppyDrives();
void AddCdromDrive();
// The drive sections: the BIOS hard-disk count, the IDE drives, the SCSI
// drives the IDE probe did not account for, the ATAPI devices and the CD-ROM
// drive letter.
void AddDrives();
// Adds `indent` and the display text of every PciDeviceList entry whose
// category digit is one of `digits` (with `other`: is none of them); gives the
// number of entries added.
int AddPciCategory(const std::string& digits, bool other = false, const std::string& indent = "");

}  // namespace hminfo
