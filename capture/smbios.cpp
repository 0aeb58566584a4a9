// SMBIOS from /sys/firmware/dmi/tables, written as `dmidecode --dump-bin`
// does: the entry point at offset 0 pointing at the table, which follows at
// 0x20. Its serial numbers and UUID are noted for the anonymizer.
#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

// Sets the byte at `at` so that the `length` bytes from `from` sum to 0 modulo 256. The old value
// is cleared first so that it does not count. A sum of 0x3F5 gives 0x0B, and together they make
// 0x400.
void Checksum(std::string& bytes, std::size_t from, std::size_t length, std::size_t at) {
  bytes[at] = 0;
  unsigned sum = 0;
  for (std::size_t i = from; i < from + length; ++i) sum += static_cast<unsigned char>(bytes[i]);
  bytes[at] = static_cast<char>(-sum);
}

// Overwrites `size` bytes in place, lowest first: 0x20 in 4 bytes becomes 20 00 00 00. The caller
// makes sure that they lie inside the string.
void PutLittle(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The entry point moved to offset 0 with its table at 0x20.
std::optional<std::string> DumpImage(std::string entry, const std::string& table) {
  // The size test comes before the length byte is used, and the length must cover all fields
  // patched below. It may not exceed what was read, or the resize would add bytes that the
  // firmware never gave.
  if (entry.compare(0, 4, "_SM_") == 0 && entry.size() >= 0x1F) {
    std::size_t length = static_cast<unsigned char>(entry[5]);
    if (length < 0x1F || length > entry.size()) return std::nullopt;
    entry.resize(length);
    PutLittle(entry, 0x18, 0x20, 4);
    // The inner checksum covers the 15 bytes from 0x10, including the new table address. It must
    // be set before the outer one, which sums over it as well.
    Checksum(entry, 0x10, 0x0F, 0x15);
    Checksum(entry, 0, length, 0x04);
  } else if (entry.compare(0, 5, "_SM3_") == 0 && entry.size() >= 0x18) {
    std::size_t length = static_cast<unsigned char>(entry[6]);
    if (length < 0x18 || length > entry.size()) return std::nullopt;
    entry.resize(length);
    // The 64-bit entry point holds an 8-byte table address at 0x10 and has a single checksum.
    PutLittle(entry, 0x10, 0x20, 8);
    Checksum(entry, 0, length, 0x05);
  } else if (entry.compare(0, 5, "_DMI_") == 0 && entry.size() >= 0x0F) {
    // The legacy entry point has a fixed size of 15 bytes, so no length byte is consulted.
    entry.resize(0x0F);
    PutLittle(entry, 0x08, 0x20, 4);
    Checksum(entry, 0, 0x0F, 0x05);
  } else {
    return std::nullopt;
  }
  // A longer entry point would run into the table at 0x20; a shorter one is padded up to it.
  if (entry.size() > 0x20) return std::nullopt;
  entry.resize(0x20, '\0');
  return entry + table;
}

// The strings of the structure at `at` (formatted length `length`).
std::vector<std::string> Strings(const std::string& table, std::size_t at, std::size_t length,
                                 std::size_t& next) {
  // The strings follow the formatted part, each ended by a zero, with one more zero closing the
  // set. `next` receives the offset of the following structure.
  std::vector<std::string> strings;
  std::size_t i = at + length;
  while (i < table.size() && table[i] != '\0') {
    std::size_t end = table.find('\0', i);
    // An unterminated last string runs to the end of the table; `next` then lies beyond it, which
    // ends the caller's walk.
    if (end == std::string::npos) end = table.size();
    strings.push_back(table.substr(i, end - i));
    i = end + 1;
  }
  // A structure without strings still has two zeros. With the formatted part ending at 0x1B, no
  // strings give 0x1D, while "ABC" has its zeros at 0x1E and 0x1F and gives 0x20.
  next = strings.empty() ? i + 2 : i + 1;
  return strings;
}

bool Meaningful(const std::string& text) {
  if (text.size() < 4) return false;
  for (const char* filler :
       {"Not Specified", "Not Settable", "Not Present", "None", "No Asset Tag",
        "No Asset Information", "Not Available", "Unknown", "Asset Tag", "Chassis Asset Tag",
        "Asset-1234567890", "To Be Filled By O.E.M.", "Default string", "System Serial Number",
        "0123456789", "Chassis Serial Number", "Base Board Serial Number"})
    if (text == filler) return false;
  return text.find_first_not_of(" 0") != std::string::npos;
}

// Serial numbers (system, board, chassis, processor, memory), asset tags and
// the system UUID.
void NoteSecrets(const std::string& table, std::vector<Secret>& secrets) {
  std::size_t at = 0;
  while (at + 4 <= table.size()) {
    const unsigned type = static_cast<unsigned char>(table[at]);
    const std::size_t length = static_cast<unsigned char>(table[at + 1]);
    // Each structure starts with a 4-byte header, so a smaller length is malformed. The walk stops
    // there and keeps what it has noted.
    if (length < 4 || at + length > table.size()) break;
    std::size_t next = 0;
    std::vector<std::string> strings = Strings(table, at, length, next);
    // Notes the string whose number is stored at `offset`. Numbers start at 1, and 0 means no
    // string. Older tables have shorter structures, so an offset past the formatted part is
    // skipped instead of reading string text as a number.
    auto string = [&](std::size_t offset) {
      if (offset >= length) return;
      unsigned index = static_cast<unsigned char>(table[at + offset]);
      if (index >= 1 && index <= strings.size() && Meaningful(strings[index - 1]))
        secrets.push_back({"serial", strings[index - 1]});
    };
    switch (type) {
      case 1:
        string(0x07);
        // The UUID takes offsets 0x08 to 0x17, hence the minimum length of 0x18. It is noted as 16
        // raw bytes, and all zeros or all 0xFF mean that none is set.
        if (length >= 0x18) {
          std::string uuid = table.substr(at + 0x08, 16);
          if (uuid.find_first_not_of('\0') != std::string::npos &&
              uuid.find_first_not_of('\xFF') != std::string::npos)
            secrets.push_back({"uuid", uuid});
        }
        break;
      case 2:  // the board and the enclosure: serial and asset tag
      case 3:
        string(0x07);
        string(0x08);
        break;
      case 4:
        string(0x20);
        string(0x21);
        break;
      case 17:
        string(0x18);
        string(0x19);
        break;
      default:
        break;
    }
    // Type 127 marks the end of the table; bytes after it are not structures.
    if (type == 127) break;
    at = next;
  }
}

}  // namespace

void CaptureSmbios(const Host& host, Draft& draft, CaptureFacts& facts) {
  auto entry = host.ReadFile("/sys/firmware/dmi/tables/smbios_entry_point", 64);
  auto table = host.ReadFile("/sys/firmware/dmi/tables/DMI");
  if (table) NoteSecrets(*table, facts.secrets);
  if (facts.romHoldsSmbios) {
    draft.Add(
        "SMBIOS: the entry point and structure table lie inside the system ROM\n"
        "image, where the board tool finds them; no [smbios] section.",
        "");
    return;
  }
  if (!entry || !table) {
    const std::string why = host.Unreadable(entry ? "/sys/firmware/dmi/tables/DMI"
                                                  : "/sys/firmware/dmi/tables/smbios_entry_point");
    draft.Missing("SMBIOS (" + why + "): the board lines stay empty.");
    return;
  }
  auto image = DumpImage(*entry, *table);
  if (!image) {
    draft.Missing(
        "SMBIOS (the entry point in /sys/firmware/dmi/tables is not one of\n"
        "_SM_, _SM3_ or _DMI_)");
    return;
  }
  draft.files["smbios.bin"] = *image;
  draft.Add("SMBIOS from /sys/firmware/dmi/tables in `dmidecode --dump-bin` layout.",
            "[smbios]\nfile = \"smbios.bin\"\n");
}

}  // namespace capture
