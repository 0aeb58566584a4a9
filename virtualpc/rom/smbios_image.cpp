#include "virtualpc/rom/smbios_image.h"

#include <algorithm>
#include <cstring>

namespace vpc {
namespace {

// Where the table follows the entry point, in the dump and in memory.
constexpr std::uint32_t kTableOffset = 0x20;

enum class EntryKind { kNone, kSmbios2, kSmbios3, kLegacyDmi };

struct EntryLayout {
  EntryKind kind = EntryKind::kNone;
  std::size_t length = 0;      // bytes covered by the entry checksum
  std::size_t checksumAt = 0;  // the entry checksum byte
  std::size_t addressAt = 0;   // table address (4 bytes, 8 for SMBIOS 3)
  std::size_t addressSize = 4;
  std::size_t tableLengthAt = 0;  // table length (2 bytes, 4 for SMBIOS 3)
  std::size_t tableLengthSize = 2;
};

bool StartsWith(std::span<const std::uint8_t> image, std::size_t at, const char* anchor) {
  std::size_t size = std::strlen(anchor);
  return image.size() >= at + size && std::memcmp(image.data() + at, anchor, size) == 0;
}

EntryLayout Layout(std::span<const std::uint8_t> image) {
  if (StartsWith(image, 0, "_SM3_") && image.size() >= 0x18)
    return {EntryKind::kSmbios3, image[6], 5, 0x10, 8, 0x0C, 4};
  if (StartsWith(image, 0, "_SM_") && StartsWith(image, 0x10, "_DMI_") && image.size() >= 0x1F)
    return {EntryKind::kSmbios2, image[5], 4, 0x18, 4, 0x16, 2};
  if (StartsWith(image, 0, "_DMI_") && image.size() >= 0x0F)
    return {EntryKind::kLegacyDmi, 0x0F, 5, 0x08, 4, 0x06, 2};
  return {};
}

std::uint64_t ReadLittle(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

void WriteLittle(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
                 std::uint64_t value) {
  for (std::size_t i = 0; i < size; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Sets `checksumAt` so that the `length` bytes from `from` add up to zero.
void FixChecksum(std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t length,
                 std::size_t checksumAt) {
  bytes[checksumAt] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = from; i < from + length; ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  bytes[checksumAt] = static_cast<std::uint8_t>(-sum);
}

}  // namespace

std::uint32_t DeclaredTableLength(std::span<const std::uint8_t> image) {
  EntryLayout layout = Layout(image);
  if (layout.kind == EntryKind::kNone) return 0;
  return static_cast<std::uint32_t>(
      ReadLittle(image, layout.tableLengthAt, layout.tableLengthSize));
}

PlacedSmbios PlaceSmbiosImage(std::span<const std::uint8_t> image, std::uint32_t address) {
  PlacedSmbios placed;
  EntryLayout layout = Layout(image);
  if (layout.kind == EntryKind::kNone) {
    placed.error =
        "not a dmidecode --dump-bin image: no \"_SM_\", \"_SM3_\" or \"_DMI_\" entry point";
    return placed;
  }
  // The entry point must cover the fields read from it.
  if (layout.length < layout.tableLengthAt + layout.tableLengthSize ||
      layout.length < layout.addressAt + layout.addressSize || layout.length > kTableOffset ||
      image.size() < layout.length) {
    placed.error = "the entry point is cut short or longer than 32 bytes";
    return placed;
  }
  const std::uint64_t tableAt = ReadLittle(image, layout.addressAt, layout.addressSize);
  const std::uint64_t declared = ReadLittle(image, layout.tableLengthAt, layout.tableLengthSize);
  if (tableAt < layout.length || tableAt > image.size()) {
    placed.error = "the table address of the entry point lies outside the image";
    return placed;
  }
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(declared, image.size() - tableAt));

  placed.bytes.assign(kTableOffset, 0);
  std::copy_n(image.begin(), layout.length, placed.bytes.begin());
  placed.bytes.insert(placed.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(tableAt),
                      image.begin() + static_cast<std::ptrdiff_t>(tableAt + available));
  WriteLittle(placed.bytes, layout.addressAt, layout.addressSize, address + kTableOffset);
  // A cut image: the table ends where the image does, so that nothing
  // beyond what was captured reads as part of it.
  WriteLittle(placed.bytes, layout.tableLengthAt, layout.tableLengthSize, available);
  // The "_DMI_" part of an SMBIOS 2 entry point has a checksum of its own,
  // and the whole entry point's covers it.
  if (layout.kind == EntryKind::kSmbios2) FixChecksum(placed.bytes, 0x10, 0x0F, 0x15);
  FixChecksum(placed.bytes, 0, layout.length, layout.checksumAt);
  return placed;
}

}  // namespace vpc
