// The hard disks the BIOS serves through INT 0x13, numbered 0x80 upward in
// the order the BIOS counts them: IDE disks by channel and position, then
// the [[disk]] entries (disks on controllers without legacy ports), then the
// SCSI disks whose adapter BIOS hooks INT 0x13.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "virtualpc/core/machine.h"

namespace vpc {

using Sector = std::array<std::uint8_t, 512>;

struct BiosGeometry {
  std::uint16_t cylinders = 0;  // 1 to 1024
  std::uint16_t heads = 0;      // 1 to 255
  std::uint16_t sectors = 0;    // per track, 1 to 63
};

// The geometry a BIOS with LBA translation gives a drive of `sectors`
// (hardware/lba_assist.h). `physical` is kept when it already fits CHS
// addressing.
BiosGeometry TranslatedGeometry(std::uint64_t sectors, BiosGeometry physical = {});

// A disk image kept sparse: sectors never written read as zeros.
class BiosDisk {
 public:
  std::string name;  // the profile entry, for notes
  BiosGeometry geometry;
  std::uint64_t totalSectors = 0;
  bool readFails = false;

  const Sector* Find(std::uint64_t lba) const;
  // Stores `data` from `lba` on, in 512-byte sectors (a short last sector is
  // padded with zeros). All-zero sectors are not kept.
  void Write(std::uint64_t lba, std::span<const std::uint8_t> data);
  std::size_t StoredSectors() const { return sectors_.size(); }

 private:
  std::unordered_map<std::uint64_t, Sector> sectors_;
};

class DiskBios : public Device {
 public:
  std::vector<BiosDisk> disks;
  bool diagnosticCylinder = false;  // AH=0x08 reports one cylinder less
  // BIOS drive 0x80 + index, or nullptr.
  BiosDisk* Drive(std::uint8_t number);
};

// Reads the image and geometry keys of a profile entry that is a BIOS disk:
//   image = "disk.bin"                    raw sectors from LBA 0
//   pieces = [{ lba = 411648, file = "ebr.bin" }, ...]   more raw sectors
//   geometry = [cylinders, heads, sectors]   INT 0x13 geometry (default
//                                            translated from the size)
//   read_fails = true                       every sector read fails
// `totalSectors` is the drive's size; 0 takes it from the image extent.
BiosDisk ReadBiosDisk(const ProfileTable& entry, std::uint64_t totalSectors,
                      BiosGeometry physical = {});

}  // namespace vpc
