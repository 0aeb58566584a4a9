#include "virtualpc/disk/scsi_bus.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "virtualpc/core/attach.h"
#include "virtualpc/disk/bios_disk.h"

namespace vpc {
namespace {

bool IsManagerName(const Registers& r) {
  if (r.buffer == nullptr) return false;
  const char* name = static_cast<const char*>(r.buffer);
  std::size_t length = strnlen(name, r.bufferSize != 0 ? r.bufferSize : 128);
  std::string upper(name, length);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "SCSIMGR$";
}

void AddManagerServices(Machine& machine, ScsiBus& bus) {
  machine.interrupts().Add(0x21, [&bus](Registers& r) {
    if (r.ax() == 0x3D00 && bus.managerPresent && IsManagerName(r)) {
      bus.managerOpen = true;
      r.SetAx(kAspiHandle);
      r.carry = false;
      return true;
    }
    if (r.ax() == 0x4402 && bus.managerOpen && r.bx() == kAspiHandle) {
      std::uint16_t count = std::min<std::uint16_t>(r.cx(), 4);
      if (r.buffer == nullptr || r.bufferSize < count) {
        r.SetAx(0x000D);  // invalid data
        r.carry = true;
        return true;
      }
      std::memcpy(r.buffer, &kAspiEntryPoint, count);  // the PC is little-endian as well
      r.SetAx(count);
      r.carry = false;
      return true;
    }
    return false;
  });
}

}  // namespace

// [aspi]  the SCSI host adapter and its ASPI manager
//   manager = true          "SCSIMGR$" can be opened (default true)
//   adapter = "..."         host adapter name, adapter_id = 7
// [[scsi]]  one target
//   id = 0, type = "disk" | "cdrom" | "tape" | ...
//   vendor, product, revision, serial
//   sectors = 2097152       capacity in 512-byte blocks
//   bios_disk = true        the adapter's BIOS serves a disk as the next
//                           INT 0x13 drive (default true for disks), with the
//                           image and geometry keys of a BIOS disk
// Also sets the BIOS data area's hard-disk count (0x475) from the disk list
// when [bios_data_area] does not give `hard_disks`.
void AttachScsi(Machine& machine) {
  ProfileTable root = machine.profile().Root();
  DiskBios& bios = DiskBiosOf(machine);
  auto aspi = root.Table("aspi");
  std::vector<ProfileTable> entries = root.TableArray("scsi");
  if (aspi || !entries.empty()) {
    ScsiBus& bus = machine.Add(std::make_unique<ScsiBus>());
    if (aspi) {
      bus.managerPresent = aspi->Bool("manager", true);
      bus.adapterName = aspi->String("adapter", bus.adapterName);
      bus.adapterId = static_cast<int>(aspi->Int("adapter_id", 7, 0, 15));
    }
    for (const ProfileTable& entry : entries) {
      ScsiTarget target;
      auto id = entry.Int("id", 0, 15);
      if (!id) entry.Fail("id", "each [[scsi]] target needs its ID");
      if (*id == bus.adapterId) entry.Fail("id", "the host adapter has this ID");
      for (const ScsiTarget& other : bus.targets)
        if (other.id == *id) entry.Fail("id", "two targets with one ID");
      target.id = static_cast<int>(*id);
      target.type = entry.String("type", "disk");
      target.vendor = entry.String("vendor", "");
      target.product = entry.String("product", "");
      target.revision = entry.String("revision", "");
      target.serial = entry.String("serial", "");
      target.blocks = static_cast<std::uint64_t>(entry.Int("sectors", 0, 0, 0xFFFFFFFFFFFFll));
      if (target.type == "disk" && entry.Bool("bios_disk", true))
        bios.disks.push_back(ReadBiosDisk(entry, target.blocks));
      bus.targets.push_back(target);
    }
    std::sort(bus.targets.begin(), bus.targets.end(),
              [](const ScsiTarget& a, const ScsiTarget& b) { return a.id < b.id; });
    AddManagerServices(machine, bus);
  }

  auto area = root.Table("bios_data_area");
  if (!bios.disks.empty() && !(area && area->Has("hard_disks")))
    machine.memory().Write8(
        0x475, static_cast<std::uint8_t>(std::min<std::size_t>(bios.disks.size(), 255)));
}

}  // namespace vpc
