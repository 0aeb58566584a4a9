// A SCSI host adapter with its DOS ASPI manager. Programs find the manager by
// opening its character device "SCSIMGR$" (INT 0x21 AX=0x3D00) and reading
// its entry point with IOCTL (AX=0x4402, 4 bytes); they then far-call that
// entry point with SCSI request blocks (FarCallWithBlock), which
// CallAspiEntry serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/aspi.h"
#include "virtualpc/core/machine.h"

namespace vpc {

struct ScsiTarget {
  int id = 0;
  std::string type = "disk";  // peripheral type as the profile names it
  std::string vendor, product, revision, serial;
  std::uint64_t blocks = 0;  // capacity in 512-byte blocks; 0: no medium
};

class ScsiBus : public Device {
 public:
  bool managerPresent = false;
  bool managerOpen = false;
  std::string adapterName = "HMPC SCSI";
  int adapterId = 7;
  std::vector<ScsiTarget> targets;  // in target ID order

  const ScsiTarget* Target(int id) const;
};

// The handle the manager's device gets when it is opened.
inline constexpr std::uint16_t kAspiHandle = 0x0013;
// The entry point IOCTL reads give (segment:offset, offset first).
inline constexpr std::uint32_t kAspiEntryPoint = 0xC8001234;

// ASPI for DOS request codes and request status values.
enum AspiCommand : std::uint8_t {
  kAspiHostAdapterInquiry = aspi::kHostAdapterInquiry,
  kAspiGetDeviceType = aspi::kGetDeviceType,
  kAspiExecuteScsi = aspi::kExecuteScsi,
};
enum AspiStatus : std::uint8_t {
  kAspiPending = aspi::kPending,
  kAspiDone = aspi::kDone,
  kAspiFailed = aspi::kFailed,
  kAspiInvalidCommand = aspi::kInvalidCommand,
  kAspiInvalidAdapter = aspi::kInvalidAdapter,
  kAspiNoDevice = aspi::kNoDevice,
};

// Peripheral device types of INQUIRY byte 0 (0x1F: no such device).
std::uint8_t ScsiDeviceType(const std::string& profileType);

// One SCSI request block, its fields as a program fills them in and the
// manager's answers.
struct AspiRequest {
  std::uint8_t command = kAspiHostAdapterInquiry;
  std::uint8_t status = kAspiPending;
  std::uint8_t adapter = 0;
  std::uint8_t target = 0, lun = 0;
  std::vector<std::uint8_t> cdb;   // kAspiExecuteScsi: the command block
  std::vector<std::uint8_t> data;  // data in, sized to the allocation length
  std::uint8_t targetStatus = 0;   // 0x00 GOOD, 0x02 CHECK CONDITION
  // kAspiHostAdapterInquiry
  std::uint8_t adapterCount = 0, adapterTargetId = 0;
  std::string managerId, adapterId;
  // kAspiGetDeviceType
  std::uint8_t deviceType = 0;
};

// The far call of `entryPoint` with `request`; false when no ASPI manager
// is resident there (the call would run into nothing).
bool CallAspiEntry(std::uint32_t entryPoint, AspiRequest& request);

// The ASPI manager's DOS device SCSIMGR$ on INT 0x21 (open, IOCTL read of
// the entry point, close); added ahead of DOS's own handler.
void AddAspiManagerServices(Machine& machine, ScsiBus& bus);

}  // namespace vpc
