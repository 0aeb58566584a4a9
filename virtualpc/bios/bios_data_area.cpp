// The BIOS data area at segment 0x0040: port bases, base memory, hard-disk
// count. A captured 256-byte image may be loaded and fields set over it.
#include <algorithm>
#include <memory>

#include "virtualpc/core/attach.h"
#include "virtualpc/core/machine.h"

namespace vpc {
namespace {

constexpr std::uint32_t kBda = 0x400;

void SetPortTable(Machine& machine, const ProfileTable& table, const std::string& key,
                  std::uint32_t offset, std::size_t slots) {
  auto ports = table.IntArray(key, 0, 0xFFFF);
  if (!ports) return;
  if (ports->size() > slots) table.Fail(key, "at most " + std::to_string(slots) + " ports");
  for (std::size_t i = 0; i < slots; ++i)
    machine.memory().Write16(kBda + offset + 2 * static_cast<std::uint32_t>(i),
                             i < ports->size() ? static_cast<std::uint16_t>((*ports)[i]) : 0);
}

}  // namespace

// [bios_data_area]
//   file = "bda.bin"               256 bytes for 0x0400-0x04FF
//   serial_ports = [0x3F8, ...]    up to 4 (words at 0x400)
//   parallel_ports = [0x378, ...]  up to 3 (words at 0x408)
//   base_memory_kb = 640           word at 0x413
//   hard_disks = 1                 byte at 0x475
void BiosDataArea::CountHardDisks(std::size_t disks) const {
  if (!hardDisksGiven_)
    memory_.Write8(kBda + 0x75, static_cast<std::uint8_t>(std::min<std::size_t>(disks, 255)));
}

BiosDataArea AttachBiosDataArea(Machine& machine) {
  MemoryMap& memory = machine.memory();
  memory.Write16(kBda + 0x13, 640);
  auto section = machine.profile().Root().Table("bios_data_area");
  if (!section) return {memory, false};
  static constexpr FileLimit kImage{256, "a BIOS data area image holds 256 bytes"};
  if (auto file = section->ReadFile("file", kImage)) {
    if (file->bytes.size() != kImage.maxBytes) section->Fail("file", kImage.tooLarge);
    memory.Load(kBda, file->bytes);
  }
  SetPortTable(machine, *section, "serial_ports", 0x00, 4);
  SetPortTable(machine, *section, "parallel_ports", 0x08, 3);
  if (auto kb = section->Int("base_memory_kb", 0, 640))
    memory.Write16(kBda + 0x13, static_cast<std::uint16_t>(*kb));
  if (auto disks = section->Int("hard_disks", 0, 255))
    memory.Write8(kBda + 0x75, static_cast<std::uint8_t>(*disks));
  return {memory, section->Has("hard_disks")};
}

}  // namespace vpc
