// Small builders for the disk tests: partition sectors, identification
// dumps in hdparm's text layout, and the report lines a probe added.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "probes/atapi.h"
#include "probes/ide.h"
#include "report/lines.h"
#include "report/state.h"
#include "virtualpc/disk/bios_disk.h"
#include "virtualpc/disk/identify_data.h"

namespace disk_test {

struct PartitionEntry {
  std::uint8_t boot = 0x00;
  std::uint8_t type = 0x00;
  std::uint16_t cylinderSector = 0;  // entry bytes 2 (low) and 3 (high)
  std::uint32_t sectors = 0;
};

// A partition sector with up to four entries and the 0x55AA signature.
inline vpc::Sector PartitionSector(const std::vector<PartitionEntry>& entries) {
  vpc::Sector s{};
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    std::uint8_t* e = s.data() + 0x1BE + 16 * i;
    e[0] = entries[i].boot;
    e[2] = static_cast<std::uint8_t>(entries[i].cylinderSector);
    e[3] = static_cast<std::uint8_t>(entries[i].cylinderSector >> 8);
    e[4] = entries[i].type;
    for (int b = 0; b < 4; ++b)
      e[12 + b] = static_cast<std::uint8_t>(entries[i].sectors >> (8 * b));
  }
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// CX of a cylinder/sector address (head 0).
inline std::uint16_t Cx(unsigned cylinder, unsigned sector) {
  return static_cast<std::uint16_t>(((cylinder & 0xFF) << 8) | ((cylinder >> 2) & 0xC0) | sector);
}

// The LBA of CHS (cylinder, 0, sector) under `g`.
inline std::uint64_t Lba(const vpc::BiosGeometry& g, unsigned cylinder, unsigned sector) {
  return static_cast<std::uint64_t>(cylinder) * g.heads * g.sectors + sector - 1;
}

inline void PutSector(vpc::BiosDisk& disk, std::uint64_t lba, const vpc::Sector& sector) {
  disk.Write(lba, sector);
}

// 256 words as `hdparm --Istdout` prints them.
inline std::string HdparmText(const vpc::IdentifyWords& words, const std::string& device) {
  std::string text = device + ":\n";
  char group[8];
  for (int i = 0; i < 256; ++i) {
    std::snprintf(group, sizeof group, "%04x", words[static_cast<std::size_t>(i)]);
    text += group;
    text += (i % 8 == 7) ? "\n" : " ";
  }
  return text + "\n";
}

// The report lines added since the store was emptied.
inline std::vector<std::string> Lines() {
  return std::vector<std::string>(hminfo::State().ReportLines + 1,
                                  hminfo::State().ReportLines + 1 + hminfo::State().LineCount);
}

}  // namespace disk_test
