// Partition tables read through the disk BIOS: the master boot record and,
// nested at the place of each extended entry, the sectors it points to.
#include "probes/partitions.h"

#include <cstdint>
#include <string>

#include "platform/interrupts.h"
#include "report/lines.h"

namespace hminfo {
namespace {

// Extended sectors followed per drive listing. DOS gives at most 23 logical
// drives, so a longer chain is damaged or loops; each sector is read once.
constexpr int kMaxChainSectors = 64;

struct ChainState {
  std::uint16_t visited[kMaxChainSectors] = {};
  int count = 0;
};

bool IsExtended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x1F; }

std::string TypeName(std::uint8_t type) {
  switch (type) {
    case 0x01:
      return "FAT12";
    case 0x02:
    case 0x03:
      return "XENIX";
    case 0x04:
      return "FAT16";
    case 0x06:
      return "Big FAT16";
    case 0x07:
      return "NTFS";
    case 0x0A:
      return "OS/2 Boot Manager";
    case 0x0B:
      return "FAT32";
    case 0x0C:
      return "FAT32 LBA";
    case 0x0E:
      return "FAT16 LBA";
    case 0x11:
      return "Hidden FAT12";
    case 0x14:
    case 0x16:
      return "Hidden FAT16";
    case 0x17:
      return "Hidden NTFS";
    case 0x1B:
      return "Hidden FAT32";
    case 0x1C:
      return "Hidden FAT32 LBA";
    case 0x1E:
      return "Hidden FAT16 LBA";
    case 0x44:
      return "GoBack Protected";
    case 0x50:
    case 0x53:
    case 0x54:
      return "DiskManager";
    case 0x51:
      return "Netware/DiskMan";
    case 0x55:
      return "EZ-Drive";
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x68:
    case 0x69:
      return "Netware";
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x85:
      return "Linux";
    case 0x86:
      return "FAT16 Stripe/Volume";
    case 0x87:
      return "NTFS Stripe/Volume";
    case 0xC6:
    case 0xC7:
      return "Corrupt NT";
    case 0xE3:
      return "FAT Read Only";
    case 0xFF:
      return "Hidden";
    default:
      return "Unknown: " + HexText(type, 2);
  }
}

// One sector through INT 0x13 AH=0x02 at head 0; carry clear when read.
bool ReadSector(std::uint8_t biosDrive, std::uint16_t cylinderSector, std::uint8_t* sector) {
  Registers r;
  r.SetAx(0x0201);
  r.SetCx(cylinderSector);
  r.SetDx(biosDrive);  // DH = head 0
  r.buffer = sector;
  r.bufferSize = 512;
  Interrupt(0x13, r);
  return !r.carry;
}

void ListTable(std::uint8_t driveNumber, std::uint16_t cylinderSector, ChainState& chain) {
  std::uint8_t biosDrive = static_cast<std::uint8_t>(driveNumber + 0x7F);
  if (cylinderSector == 1) AddLine(" Drive " + IntToText(driveNumber) + " partitions:");
  std::uint8_t sector[512];
  while (!ReadSector(biosDrive, cylinderSector, sector)) {
    if (biosDrive >= 0x99) return;
    ++biosDrive;
  }
  bool inUse = false;
  for (int offset = 0x1BE; offset <= 0x1EE; offset += 16) {
    const std::uint8_t* entry = sector + offset;
    std::uint8_t type = entry[4];
    if (type == 0) continue;
    inUse = true;
    if (IsExtended(type)) {
      std::uint16_t next = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
      bool seen = false;
      for (int i = 0; i < chain.count; ++i) seen = seen || chain.visited[i] == next;
      if (!seen && chain.count < kMaxChainSectors) {
        chain.visited[chain.count++] = next;
        ListTable(driveNumber, next, chain);
      }
      continue;
    }
    std::string name = TypeName(type);
    std::uint8_t boot = entry[0];
    if (boot == 0x80)
      name += " (Active)";
    else if (boot != 0x00)
      name += " Status " + HexText(boot, 2) + "?";
    // Counts of 2^31 sectors and more are sizes, not negative numbers.
    std::uint32_t sectors =
        static_cast<std::uint32_t>(entry[12] | (entry[13] << 8) | (entry[14] << 16)) |
        (static_cast<std::uint32_t>(entry[15]) << 24);
    AddLine("  " + IntToText(static_cast<std::int32_t>(sectors / 2048)) + "Mb = " + name);
  }
  if (!inUse) AddLine(" No partitions found");
}

}  // namespace

void ListPartitions(std::uint8_t driveNumber, std::uint16_t cylinderSector) {
  ChainState chain;
  chain.visited[chain.count++] = cylinderSector;
  ListTable(driveNumber, cylinderSector, chain);
}

}  // namespace hminfo
