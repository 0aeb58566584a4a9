// Small SMBIOS images for tests: structures with their string sets behind a
// "_SM_" entry point, in the layout `dmidecode --dump-bin` writes (entry
// point at 0, table at 0x20).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace board_testing {

using Bytes = std::vector<std::uint8_t>;

// One structure: type, handle, the formatted bytes after the 4-byte header
// and the strings.
inline Bytes Structure(std::uint8_t type, std::uint16_t handle, const Bytes& fields,
                       const std::vector<std::string>& strings) {
  Bytes out = {type, static_cast<std::uint8_t>(4 + fields.size()),
               static_cast<std::uint8_t>(handle), static_cast<std::uint8_t>(handle >> 8)};
  out.insert(out.end(), fields.begin(), fields.end());
  for (const std::string& text : strings) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline void SetChecksum(Bytes& bytes, std::size_t from, std::size_t length, std::size_t at) {
  bytes[at] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = from; i < from + length; ++i)
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
  bytes[at] = static_cast<std::uint8_t>(-sum);
}

// An SMBIOS 2.x image: `declaredLength` and `count` default to the table's.
inline Bytes SmbiosImage(const Bytes& table, int declaredLength = -1, int count = -1) {
  Bytes image(0x20, 0);
  const std::string anchor = "_SM_";
  std::copy(anchor.begin(), anchor.end(), image.begin());
  image[5] = 0x1F;
  image[6] = 2;
  image[7] = 3;
  const std::string dmi = "_DMI_";
  std::copy(dmi.begin(), dmi.end(), image.begin() + 0x10);
  const std::uint16_t length =
      static_cast<std::uint16_t>(declaredLength >= 0 ? declaredLength : table.size());
  image[0x16] = static_cast<std::uint8_t>(length);
  image[0x17] = static_cast<std::uint8_t>(length >> 8);
  image[0x18] = 0x20;
  const std::uint16_t structures = static_cast<std::uint16_t>(count >= 0 ? count : 0xFFFF);
  image[0x1C] = static_cast<std::uint8_t>(structures);
  image[0x1D] = static_cast<std::uint8_t>(structures >> 8);
  image[0x1E] = 0x23;
  SetChecksum(image, 0x10, 0x0F, 0x15);
  SetChecksum(image, 0, 0x1F, 4);
  image.insert(image.end(), table.begin(), table.end());
  return image;
}

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace board_testing
