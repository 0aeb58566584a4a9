// The ROM images of the machine: the system BIOS in the 0xF000 segment (its
// end at 0xFFFFF, as the reset vector needs), the video BIOS from 0xC0000,
// and the SMBIOS entry point with its structure table placed in the system
// ROM segment.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "virtualpc/core/attach.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/rom/smbios_image.h"

namespace vpc {
namespace {

constexpr std::uint32_t kSystemRomBase = 0xF0000;
constexpr std::uint32_t kVideoRomBase = 0xC0000;
constexpr std::uint32_t kSegmentSize = 0x10000;
// The last paragraph of the segment holds the reset vector.
constexpr std::uint32_t kResetParagraph = 0xFFF0;

// A ROM image fills at most its 64 KB window.
constexpr FileLimit kRomImage{kSegmentSize, "a ROM image holds 1 to 65536 bytes"};
// The entry point and table go into the 0xF000 segment with the system ROM.
constexpr FileLimit kSmbiosImage{kSegmentSize, "an SMBIOS image holds at most 65536 bytes"};

// Reads the ROM image `key` names straight into its window of memory: from
// `base` up, or ending at the window's end (`endAligned`). Nothing writes
// the windows before the ROMs do: a file that shrank while it was read ends
// at the window's end all the same, with zeros below it.
void LoadRomImage(Machine& machine, const ProfileTable& table, const std::string& key,
                  std::uint32_t base, bool endAligned) {
  auto at = [&](std::size_t size) {
    return endAligned ? base + kSegmentSize - static_cast<std::uint32_t>(size) : base;
  };
  std::size_t size = 0;
  std::optional<std::size_t> read = table.ReadFileInto(key, kRomImage, [&](std::size_t found) {
    size = found;
    return machine.memory().Window(at(found), found);
  });
  if (!read) return;
  if (*read == 0) table.Fail(key, kRomImage.tooLarge);
  if (*read < size && endAligned) {
    std::span<std::uint8_t> window = machine.memory().Window(at(size), size);
    std::memmove(window.data() + (size - *read), window.data(), *read);
    std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(size - *read), 0);
  }
}

void AttachSmbios(Machine& machine, const ProfileTable& section) {
  auto file = section.ReadFile("file", kSmbiosImage);
  if (!file) section.Fail("file", "an [smbios] section names its dmidecode --dump-bin image");
  const std::vector<std::uint8_t>& image = file->bytes;
  // By default the entry point and table go right below the reset vector,
  // away from the sign-on texts a system ROM keeps lower down.
  const std::uint32_t size = 0x20 + DeclaredTableLength(image);
  const std::int64_t fitting = (static_cast<std::int64_t>(kResetParagraph) - size) & ~0xF;
  auto offset = section.Int("offset", 0, kResetParagraph - 0x10);
  std::int64_t at = offset ? *offset : fitting;
  if (at % 16 != 0)
    section.Fail("offset", "the entry point lies on a paragraph (16-byte) boundary");
  if (at < 0 || at + size > kResetParagraph)
    section.Fail(offset ? "offset" : "file",
                 "the entry point and table do not fit below 0xFFFF0 in the 0xF000 segment");
  const std::uint32_t address = kSystemRomBase + static_cast<std::uint32_t>(at);
  PlacedSmbios placed = PlaceSmbiosImage(image, address);
  if (!placed.error.empty()) section.Fail("file", placed.error);
  machine.memory().Load(address, placed.bytes);
}

}  // namespace

// [rom]
//   system = "rom/system.bin"   up to 64 KB, ending at 0xFFFFF
//   video = "rom/video.bin"     up to 64 KB, from 0xC0000
// [smbios]
//   file = "smbios.bin"         dmidecode --dump-bin image
//   offset = 0xE000             entry point offset in the 0xF000 segment
void AttachRoms(Machine& machine) {
  ProfileTable root = machine.profile().Root();
  if (auto rom = root.Table("rom")) {
    LoadRomImage(machine, *rom, "system", kSystemRomBase, true);
    LoadRomImage(machine, *rom, "video", kVideoRomBase, false);
  }
  if (auto smbios = root.Table("smbios")) AttachSmbios(machine, *smbios);
}

}  // namespace vpc
