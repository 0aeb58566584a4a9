/*
 * Builds sparse BIOS hard disks from profile entries and finds their sectors by LBA or their
 * drives by BIOS number. ReadBiosDisk loads the image, then the pieces, and notes the furthest
 * sector they reach. That extent can supply the disk's size, and the size in turn the geometry, so
 * the steps depend on their order.
 */
#include "virtualpc/disk/bios_disk.h"

#include <algorithm>

#include "hardware/lba_assist.h"

namespace vpc {

BiosGeometry TranslatedGeometry(std::uint64_t sectors, BiosGeometry physical) {
  // A default `physical` is all zeros and fails this test, so a caller without a geometry gets the
  // translated one.
  if (physical.cylinders > 0 && physical.cylinders <= 1024 && physical.heads > 0 &&
      physical.heads <= 16 && physical.sectors > 0 && physical.sectors <= 63)
    return physical;
  const lba_assist::Chs chs = lba_assist::Translate(sectors);
  return {chs.cylinders, chs.heads, chs.sectors};
}

const Sector* BiosDisk::Find(std::uint64_t lba) const {
  auto it = sectors_.find(lba);
  return it == sectors_.end() ? nullptr : &it->second;
}

void BiosDisk::Write(std::uint64_t lba, std::span<const std::uint8_t> data) {
  for (std::size_t at = 0; at < data.size(); at += 512, ++lba) {
    Sector sector{};
    std::size_t n = std::min<std::size_t>(512, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, sector.begin());
    // Erasing matters when zeros overwrite earlier data: a skipped write would leave the old
    // sector for Find to return.
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }))
      sectors_.erase(lba);
    else
      sectors_[lba] = sector;
  }
}

BiosDisk* DiskBios::Drive(std::uint8_t number) {
  // With two disks, 0x81 gives index 1 and 0x82 gives nullptr.
  if (number < 0x80 || static_cast<std::size_t>(number - 0x80) >= disks.size()) return nullptr;
  return &disks[number - 0x80u];
}

BiosDisk ReadBiosDisk(const ProfileTable& entry, std::uint64_t totalSectors,
                      BiosGeometry physical) {
  BiosDisk disk;
  disk.name = entry.Path();
  std::uint64_t extent = 0;
  // The sectors a profile gives are the few that matter (boot records,
  // partition tables), not whole disks.
  static constexpr FileLimit kSectors{64 << 20, "a disk image or piece holds at most 64 MB"};
  auto load = [&](const ProfileTable& table, const std::string& key, std::uint64_t lba) {
    auto file = table.ReadFile(key, kSectors);
    if (!file) return;
    disk.Write(lba, file->bytes);
    // Rounds a partial sector up: 513 bytes at LBA 10 fill two sectors, so the extent becomes at
    // least 12. All-zero sectors count here although Write drops them.
    extent = std::max(extent, lba + (file->bytes.size() + 511) / 512);
  };
  // The image goes first so that a piece covering the same LBA replaces its sectors.
  load(entry, "image", 0);
  for (const ProfileTable& piece : entry.TableArray("pieces")) {
    auto lba = piece.Int("lba", 0, 0xFFFFFFFFFFFFll);
    if (!lba) piece.Fail("lba", "each piece needs the LBA of its first sector");
    if (!piece.Has("file")) piece.Fail("file", "each piece needs a file");
    load(piece, "file", static_cast<std::uint64_t>(*lba));
  }
  disk.totalSectors = totalSectors > 0 ? totalSectors : extent;
  if (auto chs = entry.IntArray("geometry", 1, 1024)) {
    // The shared limit of 1024 suits only cylinders, so heads and sectors get their tighter limits
    // here.
    if (chs->size() != 3 || (*chs)[1] > 255 || (*chs)[2] > 63)
      entry.Fail("geometry", "expected [cylinders 1-1024, heads 1-255, sectors 1-63]");
    disk.geometry = {static_cast<std::uint16_t>((*chs)[0]), static_cast<std::uint16_t>((*chs)[1]),
                     static_cast<std::uint16_t>((*chs)[2])};
  } else {
    disk.geometry = TranslatedGeometry(disk.totalSectors, physical);
  }
  // With neither a size nor data, the geometry sets the size: [1024, 255, 63] gives 16450560
  // sectors.
  if (disk.totalSectors == 0)
    disk.totalSectors = static_cast<std::uint64_t>(disk.geometry.cylinders) * disk.geometry.heads *
                        disk.geometry.sectors;
  disk.readFails = entry.Bool("read_fails", false);
  return disk;
}

}  // namespace vpc
