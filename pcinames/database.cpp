#include "pcinames/database.h"

#include <algorithm>
#include <cstring>

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "platform/dos.h"

namespace talvik {
namespace {

constexpr char kSignature[] = "TALVIK";
constexpr std::size_t kSignatureLength = 6;

// The text after optional white space and the keyword "Vendor", or nullptr
// when the line is no vendor line of the TALVIK format.
const char* AfterVendorKeyword(const char* line) {
  const char* p = SkipBlanks(line);
  if (std::strncmp(p, "Vendor", 6) != 0) return nullptr;
  return SkipBlanks(p + 6);
}

// Where the ID of a vendor line starts, or nullptr for other lines.
const char* VendorLineId(const char* line, ListFormat format) {
  if (format == ListFormat::kTalvik) return AfterVendorKeyword(line);
  return IsHexDigit(line[0]) ? line : nullptr;
}

// Where the ID of a device line starts, or nullptr for other lines. Vendor
// lines are tested first by the caller.
const char* DeviceLineId(const char* line) {
  const char* p = SkipBlanks(line);
  return IsHexDigit(*p) ? p : nullptr;
}

constexpr std::size_t kBlockSize = 4096;  // bytes a file stream reads ahead

// The bytes of the source not yet delivered (given-back bytes aside); empty
// at its end. A file is read ahead one block at a time.
std::string_view SourceBytes(LineStream& stream) {
  if (stream.file == nullptr) return stream.memory.substr(stream.memoryPosition);
  if (stream.blockPosition >= stream.block.size()) {
    stream.block.resize(kBlockSize);
    stream.block.resize(DosRead(stream.file, stream.block.data(), kBlockSize));
    stream.blockPosition = 0;
  }
  return std::string_view(stream.block).substr(stream.blockPosition);
}

void ConsumeSource(LineStream& stream, std::size_t count) {
  (stream.file == nullptr ? stream.memoryPosition : stream.blockPosition) += count;
}

// Appends to the piece from `bytes` up to and including a line feed, while
// room remains; the count taken.
std::size_t TakeLine(std::string_view bytes, char* piece, std::size_t& length) {
  std::size_t take = 0;
  while (take < bytes.size() && length + 1 < kLinePieceSize) {
    const char c = bytes[take++];
    piece[length++] = c;
    if (c == '\n') break;
  }
  return take;
}

bool PieceComplete(const char* piece, std::size_t length) {
  return length > 0 && (piece[length - 1] == '\n' || length + 1 == kLinePieceSize);
}

}  // namespace

const char* ListFormatName(ListFormat format) {
  return format == ListFormat::kTalvik ? "TALVIK" : "Tavrin's";
}

std::size_t StoredSize(const VendorEntry& entry) {
  std::size_t size = 8 + entry.name.size() + 1;
  for (const DeviceEntry& device : entry.devices) size += 2 + device.name.size() + 1;
  return size;
}

const NameDatabase& LoadedNameDatabase() { return State().database; }

void ClearNameDatabase() {
  NameDatabase().swap(State().database);
  State().nameIndex = NameIndex{};
}

LineStream StreamOfFile(DosFile* file) {
  LineStream stream;
  stream.file = file;
  return stream;
}

LineStream StreamOfText(std::string_view text) {
  LineStream stream;
  stream.memory = text;
  return stream;
}

int ReadStreamByte(LineStream& stream) {
  if (!stream.unread.empty()) {
    auto byte = static_cast<unsigned char>(stream.unread.front());
    stream.unread.erase(0, 1);
    return byte;
  }
  std::string_view bytes = SourceBytes(stream);
  if (bytes.empty()) return -1;
  ConsumeSource(stream, 1);
  return static_cast<unsigned char>(bytes.front());
}

bool StreamAtEnd(LineStream& stream) {
  return stream.unread.empty() && SourceBytes(stream).empty();
}

bool ReadLinePiece(LineStream& stream, char* piece, std::size_t& length) {
  length = 0;
  // Given-back bytes first, then the source: a piece spans both only when
  // the given-back bytes hold no line end.
  stream.unread.erase(0, TakeLine(stream.unread, piece, length));
  // A line longer than one block of the file continues in the next one.
  while (!PieceComplete(piece, length)) {
    std::string_view bytes = SourceBytes(stream);
    if (bytes.empty()) break;
    ConsumeSource(stream, TakeLine(bytes, piece, length));
  }
  piece[length] = '\0';
  return length > 0;
}

bool ReadLinePiece(LineStream& stream, char* piece) {
  std::size_t length = 0;
  return ReadLinePiece(stream, piece, length);
}

void UnreadText(LineStream& stream, std::string_view text) {
  stream.unread.insert(0, text.data(), text.size());
}

bool IsBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

const char* SkipBlanks(const char* text) {
  while (*text != '\0' && IsBlank(*text)) ++text;
  return text;
}

std::uint16_t ParseHexId(const char** text) {
  unsigned value = 0;
  const char* p = *text;
  for (; IsHexDigit(*p); ++p) {
    unsigned digit = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    value = (value << 4 | digit) & 0xFFFF;
  }
  *text = p;
  return static_cast<std::uint16_t>(value);
}

bool IsSkippableLine(const char* line, ListFormat format) {
  if (format == ListFormat::kTavrins && line[0] == '\t' && line[1] == '\t') return true;
  const char* p = SkipBlanks(line);
  return *p == '\0' || *p == ';';
}

bool ReadSignificantLine(LineStream& stream, ListFormat format, char* piece, std::size_t& length) {
  while (ReadLinePiece(stream, piece, length))
    if (!IsSkippableLine(piece, format)) return true;
  return false;
}

bool ReadSignificantLine(LineStream& stream, ListFormat format, char* piece) {
  std::size_t length = 0;
  return ReadSignificantLine(stream, format, piece, length);
}

std::string TakeName(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0' && text[length] != '\n' && length < kNameLength) ++length;
  return std::string(text, length);
}

std::string DatabasePath() { return ProgramFilePath("TALVIK.DAT"); }

DosFile* OpenDatabaseFile(const char* mode) {
  const std::string path = DatabasePath();
  const bool reading = mode[0] == 'r';
  DosFile* file = DosOpen(path, reading ? DosOpenMode::kReadText : DosOpenMode::kWriteText);
  if (file == nullptr) PrintErr("Unable to open TALVIK.DAT in mode \"%s\"\n", mode);
  return file;
}

bool CheckSignature(LineStream& stream, bool report) {
  char start[kSignatureLength];
  std::size_t got = 0;
  for (int byte = 0; got < kSignatureLength && (byte = ReadStreamByte(stream)) >= 0;)
    start[got++] = static_cast<char>(byte);
  if (got < kSignatureLength) return false;
  if (std::memcmp(start, kSignature, kSignatureLength) == 0) {
    for (int byte = 0; (byte = ReadStreamByte(stream)) >= 0 && byte != '\n';) {
    }
    return true;
  }
  UnreadText(stream, std::string_view(start, kSignatureLength));
  if (report) {
    PrintErr("Invalid TALVIK.DAT\n");
    if (Settings().verbose) PrintErr("File Signature: \"%6.6s\"\n", start);
  }
  return false;
}

bool ReadVendorEntry(LineStream& stream, ListFormat format, std::size_t capacity,
                     VendorEntry& entry) {
  entry = VendorEntry{};
  char line[kLinePieceSize];
  if (stream.sectionContinues) {
    // The rest of a section whose entry became full: same vendor, more devices.
    stream.sectionContinues = false;
    entry.vendorId = stream.continuedVendorId;
    entry.name = stream.continuedVendorName;
    entry.continuation = true;
  } else {
    if (!ReadSignificantLine(stream, format, line)) return false;
    const char* id = VendorLineId(line, format);
    if (id == nullptr) {
      PrintErr("non-empty line found, but it is not a vendor ID line!\n");
      return false;
    }
    entry.vendorId = ParseHexId(&id);
    entry.name = TakeName(SkipBlanks(id));
  }
  const std::size_t fullSize = capacity > 55 ? capacity - 55 : 0;
  std::size_t size = StoredSize(entry);
  std::size_t length = 0;
  while (ReadSignificantLine(stream, format, line, length)) {
    if (VendorLineId(line, format) != nullptr) {
      // The next section's vendor line, given back whole: a NUL inside it
      // must not cut off its line feed and join it to the line after it.
      UnreadText(stream, std::string_view(line, length));
      break;
    }
    const char* id = DeviceLineId(line);
    if (id == nullptr) continue;
    std::uint16_t deviceId = ParseHexId(&id);
    if (deviceId == 0xFFFF) continue;
    entry.devices.push_back(DeviceEntry{deviceId, TakeName(SkipBlanks(id))});
    size += 2 + entry.devices.back().name.size() + 1;
    if (size >= fullSize) {
      PrintErr("Too much information for a single vendor!\n");
      stream.sectionContinues = true;
      stream.continuedVendorId = entry.vendorId;
      stream.continuedVendorName = entry.name;
      break;
    }
  }
  return true;
}

bool LoadNameDatabaseFrom(LineStream& stream) {
  const ListFormat format =
      CheckSignature(stream, true) ? ListFormat::kTalvik : ListFormat::kTavrins;
  while (!StreamAtEnd(stream)) {
    // The working area of one section, as the DOS program reserves it.
    std::size_t& memoryFree = State().memoryFree;
    if (memoryFree < kEntryCapacity) {
      PrintErr(
          "Insufficient memory for TALVIK.DAT contents\nSome vendors/devices will not be shown by "
          "name\n");
      return false;
    }
    VendorEntry entry;
    if (!ReadVendorEntry(stream, format, kEntryCapacity, entry)) break;
    entry.devices.shrink_to_fit();
    // The area shrinks to what the section stores.
    memoryFree -= std::min(StoredSize(entry), memoryFree);
    State().database.push_back(std::move(entry));
  }
  return true;
}

bool LoadNameDatabase() {
  DosFile* file = OpenDatabaseFile("r");
  if (file == nullptr) return false;
  LineStream stream = StreamOfFile(file);
  bool loaded = LoadNameDatabaseFrom(stream);
  DosClose(file);
  return loaded;
}

namespace {

// The index of the loaded list, made again when the list has changed.
NameIndex& Index() {
  NameIndex& index = State().nameIndex;
  const NameDatabase& database = LoadedNameDatabase();
  if (index.entries != database.size()) {
    index = NameIndex{};
    index.entries = database.size();
    for (std::size_t i = 0; i < database.size(); ++i)
      if (!database[i].continuation) index.firstSection.try_emplace(database[i].vendorId, i);
  }
  return index;
}

}  // namespace

const char* LookupVendorName(std::uint16_t vendorId) {
  if (vendorId == 0x0000 || vendorId == 0xFFFF) return kNotPresent;
  const NameIndex& index = Index();
  auto first = index.firstSection.find(vendorId);
  if (first == index.firstSection.end()) return kNotFound;
  return LoadedNameDatabase()[first->second].name.c_str();
}

const char* LookupDeviceName(std::uint16_t vendorId, std::uint16_t deviceId) {
  if (vendorId == 0x0000 || vendorId == 0xFFFF || deviceId == 0xFFFF) return kNotPresent;
  NameIndex& index = Index();
  auto first = index.firstSection.find(vendorId);
  if (first == index.firstSection.end()) return kNotFound;
  auto [devices, added] = index.devicesOf.try_emplace(vendorId);
  if (added) {
    // The vendor's first section and the entries that carry it on.
    const NameDatabase& database = LoadedNameDatabase();
    const std::size_t at = first->second;
    for (std::size_t i = at; i < database.size(); ++i) {
      if (i > at && !(database[i].continuation && database[i].vendorId == vendorId)) break;
      for (const DeviceEntry& device : database[i].devices)
        devices->second.try_emplace(device.deviceId, device.name.c_str());
    }
  }
  auto name = devices->second.find(deviceId);
  return name == devices->second.end() ? kNotFound : name->second;
}

}  // namespace talvik
