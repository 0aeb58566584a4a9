/*
 * Finds the SMBIOS or older DMI table of the machine in real-mode memory and prints selected
 * strings from it. SystemListing drives the work: FindEntryPoint scans the ROM segment and checks
 * each candidate, ReadStructures copies the table into vectors, and the listing lines are then
 * made from those copies. Memory is read a byte at a time through ByteAt, and an entry point is
 * accepted just when its whole table lies below 1 MB, which the later address arithmetic relies
 * on. Missing structures and strings become empty values, so the listing keeps the same lines
 * whenever an entry point is found.
 */
#include "tools/hmsyslis/smbios_listing.h"

#include <cstring>

#include "platform/memory.h"

namespace hmsyslis {
namespace {

constexpr std::uint16_t kRomSegment = 0xF000;
// The table must lie where real-mode segment:offset addresses reach.
constexpr std::uint64_t kReachableEnd = 0x100000;
constexpr std::uint8_t kEndOfTable = 127;
constexpr std::size_t kLabelWidth = 18;

// Splits a linear address into a paragraph and an offset of 0 to 15: F1234h becomes F123:0004. The
// address must be below 100000h, since the cast of the segment drops higher bits.
std::uint8_t ByteAt(std::uint32_t linear) {
  return ReadMemoryByte(static_cast<std::uint16_t>(linear >> 4),
                        static_cast<std::uint16_t>(linear & 0xF));
}

// Assembles a little-endian value of up to 8 bytes; the bytes 34 12 give 1234h. Reading bytewise
// puts no demand on alignment.
std::uint64_t LittleAt(std::uint32_t linear, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i)
    value |= static_cast<std::uint64_t>(ByteAt(linear + static_cast<std::uint32_t>(i))) << (8 * i);
  return value;
}

// The closing zero of the anchor is not compared, since the bytes after it in memory are ordinary
// fields.
bool AnchorAt(std::uint32_t linear, const char* anchor) {
  for (std::size_t i = 0; anchor[i] != '\0'; ++i)
    if (ByteAt(linear + static_cast<std::uint32_t>(i)) != static_cast<std::uint8_t>(anchor[i]))
      return false;
  return true;
}

bool ChecksumZero(std::uint32_t linear, std::uint32_t length) {
  // An empty sum would be zero and pass, so a length of 0 is refused.
  if (length == 0) return false;
  std::uint8_t sum = 0;
  for (std::uint32_t i = 0; i < length; ++i)
    sum = static_cast<std::uint8_t>(sum + ByteAt(linear + i));
  return sum == 0;
}

bool Reachable(std::uint64_t address, std::uint64_t length) {
  // Subtracting instead of adding keeps a huge 64-bit address or length from wrapping round. At
  // FFFF0h a length of 10h still fits and 11h does not.
  return address < kReachableEnd && length <= kReachableEnd - address;
}

// The "_DMI_" part: table length, address and count; also the whole entry
// point of a legacy DMI BIOS.
bool TakeDmiPart(std::uint32_t at, SmbiosEntryPoint& entry) {
  if (!AnchorAt(at, "_DMI_") || !ChecksumZero(at, 0x0F)) return false;
  entry.tableLength = static_cast<std::uint32_t>(LittleAt(at + 6, 2));
  entry.tableAddress = static_cast<std::uint32_t>(LittleAt(at + 8, 4));
  entry.structureCount = static_cast<std::uint32_t>(LittleAt(at + 12, 2));
  // The version is packed as two decimal digits in one byte: 24h means 2.4.
  std::uint8_t bcd = ByteAt(at + 14);
  entry.major = bcd >> 4;
  entry.minor = bcd & 0x0F;
  return Reachable(entry.tableAddress, entry.tableLength);
}

// Tries the three kinds of entry point at one address. A refusal may leave fields of entry already
// written, so the caller has to reset it before the next try.
bool TakeEntryPoint(std::uint32_t at, SmbiosEntryPoint& entry) {
  if (AnchorAt(at, "_SM3_")) {
    std::uint8_t length = ByteAt(at + 6);
    // The 8-byte table address at offset 10h ends at 18h, so a shorter entry point could not hold
    // it.
    if (length < 0x18 || !ChecksumZero(at, length)) return false;
    std::uint64_t address = LittleAt(at + 0x10, 8);
    std::uint64_t maximum = LittleAt(at + 0x0C, 4);
    // Checked while both values are still 64 bits wide; narrowing first could turn an address
    // beyond 4 GB into one that looks reachable.
    if (!Reachable(address, maximum)) return false;
    entry.major = ByteAt(at + 7);
    entry.minor = ByteAt(at + 8);
    entry.tableAddress = static_cast<std::uint32_t>(address);
    entry.tableLength = static_cast<std::uint32_t>(maximum);
    entry.structureCount = 0;
    return true;
  }
  if (AnchorAt(at, "_SM_")) {
    std::uint8_t length = ByteAt(at + 5);
    // Both checksums must hold, that of the whole entry point and that of the "_DMI_" part inside
    // it, which starts 16 bytes on.
    if (length < 0x1E || !ChecksumZero(at, length) || !TakeDmiPart(at + 0x10, entry)) return false;
    // Set after TakeDmiPart so that these version bytes replace the packed version it stored.
    entry.major = ByteAt(at + 6);
    entry.minor = ByteAt(at + 7);
    return true;
  }
  return TakeDmiPart(at, entry);
}

// DMTF chassis types 1 to 0x24.
constexpr const char* kChassisTypes[] = {"Other",
                                         "Unknown",
                                         "Desktop",
                                         "Low Profile Desktop",
                                         "Pizza Box",
                                         "Mini Tower",
                                         "Tower",
                                         "Portable",
                                         "Laptop",
                                         "Notebook",
                                         "Hand Held",
                                         "Docking Station",
                                         "All In One",
                                         "Sub Notebook",
                                         "Space-saving",
                                         "Lunch Box",
                                         "Main Server Chassis",
                                         "Expansion Chassis",
                                         "Sub Chassis",
                                         "Bus Expansion Chassis",
                                         "Peripheral Chassis",
                                         "RAID Chassis",
                                         "Rack Mount Chassis",
                                         "Sealed-case PC",
                                         "Multi-system",
                                         "CompactPCI",
                                         "AdvancedTCA",
                                         "Blade",
                                         "Blade Enclosure",
                                         "Tablet",
                                         "Convertible",
                                         "Detachable",
                                         "IoT Gateway",
                                         "Embedded PC",
                                         "Mini PC",
                                         "Stick PC"};

// The pointer leads into the caller's vector and is valid as long as that vector is neither
// changed nor destroyed.
const SmbiosStructure* FirstOfType(const std::vector<SmbiosStructure>& structures,
                                   std::uint8_t type) {
  for (const SmbiosStructure& structure : structures)
    if (structure.type == type) return &structure;
  return nullptr;
}

// A string field of the first structure of `type`; empty when the machine
// has no such structure or the field is not there.
std::string Field(const std::vector<SmbiosStructure>& structures, std::uint8_t type,
                  std::size_t offset) {
  const SmbiosStructure* structure = FirstOfType(structures, type);
  return structure ? StructureString(*structure, offset) : std::string();
}

}  // namespace

SmbiosEntryPoint FindEntryPoint() {
  SmbiosEntryPoint entry;
  // The scan goes upwards, so an "_SM_" entry point is met before the "_DMI_" part 16 bytes into
  // it. If the outer one is refused, that inner part is still tried on the next step as an entry
  // point of its own.
  for (std::uint32_t offset = 0; offset < 0x10000; offset += 16) {
    if (TakeEntryPoint((static_cast<std::uint32_t>(kRomSegment) << 4) + offset, entry)) {
      entry.found = true;
      return entry;
    }
    // Clears what a refused candidate left behind, so an unsuccessful scan returns an entry with
    // nothing filled in.
    entry = {};
  }
  return entry;
}

std::vector<SmbiosStructure> ReadStructures(const SmbiosEntryPoint& entry) {
  std::vector<SmbiosStructure> structures;
  if (!entry.found) return structures;
  // Cannot overflow, because an accepted entry point has its table end at 100000h or below.
  const std::uint32_t end = entry.tableAddress + entry.tableLength;
  std::uint32_t at = entry.tableAddress;
  // Every structure takes at least its 4-byte header and two zero bytes, so
  // the walk moves forward and ends within the table whatever the lengths say.
  while (at + 4 <= end) {
    // A count of 0 sets no limit, and the end marker or the table's length stops the walk instead.
    if (entry.structureCount != 0 && structures.size() >= entry.structureCount) break;
    SmbiosStructure structure;
    structure.type = ByteAt(at);
    const std::uint8_t length = ByteAt(at + 1);
    // A length below 4 could not cover the header itself, and one past the end would read outside
    // the table. The position of the next structure depends on this one, so the walk stops rather
    // than skips.
    if (length < 4 || at + length > end) break;
    structure.handle = static_cast<std::uint16_t>(LittleAt(at + 2, 2));
    // The header is copied too, so an offset counted from the start of the structure can be used
    // as an index unchanged.
    for (std::uint32_t i = 0; i < length; ++i) structure.formatted.push_back(ByteAt(at + i));
    // The string set: zero-terminated strings up to a pair of zero bytes
    // (just the pair when the structure has no strings).
    const std::uint32_t first = at + length;
    std::uint32_t p = first;
    while (p + 1 < end && (ByteAt(p) != 0 || ByteAt(p + 1) != 0)) ++p;
    // No closing pair before the end of the table: the structure is incomplete and is not added.
    if (p + 1 >= end) break;
    std::string text;
    // Runs up to and including p, because the zero found there is what stores the last string.
    // With no strings it sees that one zero while text is empty and stores nothing.
    for (std::uint32_t i = first; i <= p; ++i) {
      std::uint8_t byte = ByteAt(i);
      if (byte == 0) {
        if (!text.empty()) structure.strings.push_back(text);
        text.clear();
      } else {
        // Control characters become dots so that a string cannot break up its listing line; bytes
        // from 80h on are kept as they are.
        text.push_back(byte < 0x20 || byte == 0x7F ? '.' : static_cast<char>(byte));
      }
    }
    structures.push_back(std::move(structure));
    // Looks at the stored copy, as the local structure has just been moved from. The end marker is
    // itself kept, so it is included in the number of structures the listing reports.
    if (structures.back().type == kEndOfTable) break;
    // Steps over both zero bytes to the next header.
    at = p + 2;
  }
  return structures;
}

// The byte at the field's offset is a string number, not text. A value of 2 gives strings[1]; an
// offset beyond a short structure, as from an older table version, gives an empty string.
std::string StructureString(const SmbiosStructure& structure, std::size_t fieldOffset) {
  if (fieldOffset >= structure.formatted.size()) return {};
  std::size_t index = structure.formatted[fieldOffset];
  if (index == 0 || index > structure.strings.size()) return {};
  return structure.strings[index - 1];
}

std::string ChassisTypeName(std::uint8_t typeByte) {
  // Bit 7 tells whether the chassis has a lock.
  std::size_t type = typeByte & 0x7F;
  // A byte of 83h loses its top bit and becomes 3, which is "Desktop"; 0 and values past the table
  // have no name.
  if (type < 1 || type > sizeof(kChassisTypes) / sizeof(kChassisTypes[0])) return "Unknown";
  return kChassisTypes[type - 1];
}

std::string ListingLine(const std::string& label, const char* key, const std::string& value) {
  // A label longer than 18 characters is cut, so the key stays at positions 19 and 20. The four
  // separator characters then bring the value to position 25.
  std::string line = label.substr(0, kLabelWidth);
  line.resize(kLabelWidth, ' ');
  return line + key + "  : " + value;
}

std::vector<std::string> SystemListing() {
  std::vector<std::string> lines;
  SmbiosEntryPoint entry = FindEntryPoint();
  if (!entry.found) {
    lines.push_back("Holmark board listing: no SMBIOS entry point found");
    return lines;
  }
  std::vector<SmbiosStructure> structures = ReadStructures(entry);
  lines.push_back("Holmark board listing, SMBIOS " + std::to_string(entry.major) + "." +
                  std::to_string(entry.minor) + ", " + std::to_string(structures.size()) +
                  " structures");
  // The numbers are a structure type and the offset of a string field in it: type 0 is the BIOS, 1
  // the system, 2 the board and 3 the chassis. With several structures of a type, the first
  // supplies the value.
  lines.push_back(ListingLine("BIOS vendor", "BI", Field(structures, 0, 0x04)));
  lines.push_back(ListingLine("BIOS version", "BR", Field(structures, 0, 0x05)));
  lines.push_back(ListingLine("BIOS date", "BD", Field(structures, 0, 0x08)));
  lines.push_back(ListingLine("System maker", "SM", Field(structures, 1, 0x04)));
  lines.push_back(ListingLine("System product", "SP", Field(structures, 1, 0x05)));
  lines.push_back(ListingLine("System version", "SV", Field(structures, 1, 0x06)));
  lines.push_back(ListingLine("System serial", "SS", Field(structures, 1, 0x07)));
  lines.push_back(ListingLine("Board maker", "BM", Field(structures, 2, 0x04)));
  lines.push_back(ListingLine("Board product", "BP", Field(structures, 2, 0x05)));
  lines.push_back(ListingLine("Board version", "BV", Field(structures, 2, 0x06)));
  lines.push_back(ListingLine("Board serial", "BS", Field(structures, 2, 0x07)));
  lines.push_back(ListingLine("Chassis maker", "CM", Field(structures, 3, 0x04)));
  const SmbiosStructure* chassis = FirstOfType(structures, 3);
  std::uint8_t chassisType =
      chassis && chassis->formatted.size() > 5 ? chassis->formatted[5] : std::uint8_t{2};
  lines.push_back(ListingLine("Chassis type", "CT", ChassisTypeName(chassisType)));
  return lines;
}

}  // namespace hmsyslis
