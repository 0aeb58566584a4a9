// The fixed-disk services of INT 0x13: AH=0x02 reads sectors addressed by
// cylinder, head and sector, AH=0x08 returns a drive's geometry. Floppy
// drives (DL below 0x80) and the other functions are left to other models.
#include <algorithm>
#include <cstring>

#include "virtualpc/core/attach.h"
#include "virtualpc/disk/bios_disk.h"

namespace vpc {
namespace {

// BIOS status codes in AH.
constexpr std::uint8_t kBadCommand = 0x01;
constexpr std::uint8_t kSectorNotFound = 0x04;
constexpr std::uint8_t kTimeout = 0x80;

bool Fail(Registers& r, std::uint8_t status) {
  r.SetAh(status);
  r.SetAl(0);
  r.carry = true;
  return true;
}

bool ReadSectors(BiosDisk& disk, Registers& r) {
  std::uint16_t cylinder = static_cast<std::uint16_t>(r.ch() | ((r.cl() & 0xC0) << 2));
  std::uint8_t sector = r.cl() & 0x3F;
  std::uint8_t head = r.dh();
  std::uint8_t count = r.al();
  const BiosGeometry& g = disk.geometry;
  if (count == 0 || r.buffer == nullptr || r.bufferSize < std::size_t{512} * count)
    return Fail(r, kBadCommand);
  if (disk.readFails) return Fail(r, kTimeout);
  if (sector == 0 || sector > g.sectors || head >= g.heads || cylinder >= g.cylinders)
    return Fail(r, kSectorNotFound);
  std::uint64_t lba =
      (static_cast<std::uint64_t>(cylinder) * g.heads + head) * g.sectors + sector - 1;
  if (lba + count > disk.totalSectors) return Fail(r, kSectorNotFound);
  auto* out = static_cast<std::uint8_t*>(r.buffer);
  for (unsigned i = 0; i < count; ++i, out += 512) {
    if (const Sector* s = disk.Find(lba + i))
      std::memcpy(out, s->data(), 512);
    else
      std::memset(out, 0, 512);
  }
  r.SetAh(0);
  r.carry = false;
  return true;
}

bool DriveParameters(const DiskBios& bios, const BiosDisk& disk, Registers& r) {
  const BiosGeometry& g = disk.geometry;
  int kept = bios.diagnosticCylinder && g.cylinders > 1 ? 2 : 1;
  std::uint16_t maxCylinder = static_cast<std::uint16_t>(g.cylinders - kept);
  r.SetAx(0);
  r.SetCh(static_cast<std::uint8_t>(maxCylinder));
  r.SetCl(static_cast<std::uint8_t>((g.sectors & 0x3F) | ((maxCylinder >> 2) & 0xC0)));
  r.SetDh(static_cast<std::uint8_t>(g.heads - 1));
  r.SetDl(static_cast<std::uint8_t>(bios.disks.size()));
  r.carry = false;
  return true;
}

}  // namespace

// [disk_bios]  diagnostic_cylinder = true: AH=0x08 keeps the last cylinder
//              back for diagnostics and reports one cylinder less, as many
//              BIOSes do; reads still reach it.
// [[disk]]  a BIOS hard disk on no legacy IDE port (for example behind AHCI)
//   sectors = 1048576   the drive's size (default: the image's extent)
//   and the image and geometry keys of ReadBiosDisk.
// The hard-disk count of the BIOS data area (0x475) follows the disk list
// when [bios_data_area] does not give `hard_disks`.
DiskBios& AttachDiskBios(Machine& machine, const BiosDataArea& biosData, ControllerDisks ide,
                         ControllerDisks scsi) {
  DiskBios& bios = machine.Add(std::make_unique<DiskBios>());
  if (auto table = machine.profile().Root().Table("disk_bios"))
    bios.diagnosticCylinder = table->Bool("diagnostic_cylinder", false);
  bios.disks = std::move(ide.disks);
  for (const ProfileTable& entry : machine.profile().Root().TableArray("disk")) {
    auto sectors = entry.Int("sectors", 1, 0xFFFFFFFFFFFFll);
    bios.disks.push_back(ReadBiosDisk(entry, sectors ? static_cast<std::uint64_t>(*sectors) : 0));
  }
  for (BiosDisk& disk : scsi.disks) bios.disks.push_back(std::move(disk));
  if (!bios.disks.empty()) biosData.CountHardDisks(bios.disks.size());
  machine.interrupts().Add(0x13, [&bios](Registers& r) {
    if ((r.ah() != 0x02 && r.ah() != 0x08) || r.dl() < 0x80) return false;
    BiosDisk* disk = bios.Drive(r.dl());
    if (disk == nullptr) return Fail(r, kBadCommand);
    return r.ah() == 0x02 ? ReadSectors(*disk, r) : DriveParameters(bios, *disk, r);
  });
  return bios;
}

}  // namespace vpc
