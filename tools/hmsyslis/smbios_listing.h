// HMSYSLIS: the machine's SMBIOS structures, found through the entry point in
// the system ROM segment, as a listing of one value per line: a label, a
// two-letter key at positions 19 and 20 and the value from position 25.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hmsyslis {

struct SmbiosEntryPoint {
  bool found = false;
  int major = 0, minor = 0;
  std::uint32_t tableAddress = 0;
  std::uint32_t tableLength = 0;
  std::uint32_t structureCount = 0;  // 0: not given (SMBIOS 3), the end marker ends the table
};

struct SmbiosStructure {
  std::uint8_t type = 0;
  std::uint16_t handle = 0;
  std::vector<std::uint8_t> formatted;  // the whole formatted area, header included
  std::vector<std::string> strings;     // string 1 is strings[0]
};

// Scans the 0xF000 segment on paragraph boundaries for a valid "_SM3_",
// "_SM_" or "_DMI_" entry point.
SmbiosEntryPoint FindEntryPoint();
// The structures of the table, up to the first one that does not fit in the
// table, the end-of-table structure or the announced count.
std::vector<SmbiosStructure> ReadStructures(const SmbiosEntryPoint& entry);
// String `index` of a structure (1-based; 0 or a missing string is empty).
std::string StructureString(const SmbiosStructure& structure, std::size_t fieldOffset);
// "Desktop", "Tower", ... for the chassis type byte; "Unknown" when out of range.
std::string ChassisTypeName(std::uint8_t typeByte);
// The listing lines.
std::vector<std::string> SystemListing();
// One listing line: `label` padded to 18, `key`, "  : " and `value`.
std::string ListingLine(const std::string& label, const char* key, const std::string& value);

}  // namespace hmsyslis
