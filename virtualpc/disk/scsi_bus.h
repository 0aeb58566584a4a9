// A SCSI host adapter with its DOS ASPI manager. Programs find the manager by
// opening its character device "SCSIMGR$" (INT 0x21 AX=0x3D00) and reading
// its entry point with IOCTL (AX=0x4402, 4 bytes). Our ASPI-ID.EXE lists the
// targets from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtualpc/core/machine.h"

namespace vpc {

struct ScsiTarget {
  int id = 0;
  std::string type = "disk";  // peripheral type as ASPI-ID names it
  std::string vendor, product, revision, serial;
  std::uint64_t blocks = 0;  // capacity in 512-byte blocks
};

class ScsiBus : public Device {
 public:
  bool managerPresent = false;
  bool managerOpen = false;
  std::string adapterName = "HMPC SCSI";
  int adapterId = 7;
  std::vector<ScsiTarget> targets;  // in target ID order
};

// The handle the manager's device gets when it is opened.
inline constexpr std::uint16_t kAspiHandle = 0x0013;
// The entry point IOCTL reads give (segment:offset, offset first).
inline constexpr std::uint32_t kAspiEntryPoint = 0xC8001234;

}  // namespace vpc
