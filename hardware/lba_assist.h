// The LBA-assist translation a BIOS gives a disk too large for the
// 1024-cylinder limit of INT 0x13: 63 sectors per track and the fewest heads
// of 16, 32, 64, 128 and 255 whose 1024 cylinders hold every whole track of
// the disk (beyond 1024 x 255 x 63 the disk is cut at 1024 cylinders).
#pragma once

#include <algorithm>
#include <cstdint>

namespace lba_assist {

struct Chs {
  std::uint16_t cylinders = 0, heads = 0, sectors = 0;
};

inline constexpr std::uint16_t kSectorsPerTrack = 63;
inline constexpr std::uint64_t kMaxCylinders = 1024;

constexpr Chs Translate(std::uint64_t totalSectors) {
  const std::uint64_t tracks = totalSectors / kSectorsPerTrack;
  std::uint16_t heads = 255;
  for (std::uint16_t candidate : {16, 32, 64, 128})
    if (tracks <= kMaxCylinders * candidate) {
      heads = candidate;
      break;
    }
  const std::uint64_t cylinders = std::clamp<std::uint64_t>(tracks / heads, 1, kMaxCylinders);
  return {static_cast<std::uint16_t>(cylinders), heads, kSectorsPerTrack};
}

}  // namespace lba_assist
