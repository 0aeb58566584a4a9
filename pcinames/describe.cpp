// Description files: finding and loading them, splitting the region after
// "!begin" into the template and its enums, and the -v entry point.
#include "pcinames/describe.h"

#include <cstdio>
#include <cstring>

#include "pcibase/settings.h"
#include "pcinames/database.h"
#include "platform/dos.h"

namespace talvik {
namespace {

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The line starting at `start` without its line feed, and where the next begins.
std::string_view LineAt(std::string_view region, std::size_t start, std::size_t* next) {
  std::size_t end = region.find('\n', start);
  if (end == std::string_view::npos) end = region.size();
  *next = end < region.size() ? end + 1 : end;
  return region.substr(start, end - start);
}

std::string_view Trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Reads an enum's value lines from `position` up to its "!end" line or the
// end of the region; returns where reading goes on.
std::size_t ReadEnumValues(std::string_view region, std::size_t position, EnumList& list) {
  while (position < region.size()) {
    std::size_t next = 0;
    std::string_view line = LineAt(region, position, &next);
    position = next;
    if (BeginsWith(line, "!end")) break;
    std::string_view value = Trim(line);
    if (!value.empty()) list.values.emplace_back(value);
  }
  return position;
}

}  // namespace

std::string DescriptionFileName(std::uint16_t vendorId, std::uint16_t deviceId) {
  char name[16];
  std::snprintf(name, sizeof name, "%4.04X%4.04X.PCI", static_cast<unsigned>(vendorId),
                static_cast<unsigned>(deviceId));
  return ProgramFilePath(name);
}

DeviceDescription SplitRegion(std::string_view region) {
  DeviceDescription description;
  // The first line never ends the template: the search for the "!end" line
  // starts one byte in, so an empty first line does not let the second end it.
  std::size_t endLine = region.size() > 1 ? region.find("\n!end", 1) : std::string_view::npos;
  if (endLine == std::string_view::npos) {
    description.text = region;
    return description;
  }
  description.text = region.substr(0, endLine + 1);
  std::size_t position = 0;
  LineAt(region, endLine + 1, &position);  // past the "!end" line
  while (position < region.size()) {
    std::size_t next = 0;
    std::string_view line = LineAt(region, position, &next);
    // The keyword must be followed by white space (the line feed of a bare
    // "!enum" line counts): "!enumbad" is no list, and text between lists
    // is ignored.
    const std::size_t afterKeyword = position + 5;
    position = next;
    if (!BeginsWith(line, "!enum") || afterKeyword >= region.size() ||
        !IsBlank(region[afterKeyword]))
      continue;
    std::size_t nameStart = 5;
    while (nameStart < line.size() && IsBlank(line[nameStart])) ++nameStart;
    EnumList list;
    list.name = line.substr(nameStart);
    position = ReadEnumValues(region, position, list);
    description.enums.push_back(std::move(list));
  }
  return description;
}

bool ReadDescription(LineStream& stream, DeviceDescription& description) {
  char piece[kLinePieceSize];
  do {
    if (!ReadLinePiece(stream, piece)) return false;
  } while (std::strncmp(piece, "!begin", 6) != 0);
  // Whatever follows "!begin" on its line is ignored, however long the line.
  if (std::strchr(piece, '\n') == nullptr) {
    int c = 0;
    do c = ReadStreamByte(stream);
    while (c >= 0 && c != '\n');
  }
  std::string region;
  int c = 0;
  while (region.size() < kRegionLimit && (c = ReadStreamByte(stream)) >= 0)
    region.push_back(static_cast<char>(c));
  if (region.empty()) return false;
  description = SplitRegion(region);
  return true;
}

bool LoadDescription(std::uint16_t vendorId, std::uint16_t deviceId,
                     DeviceDescription& description) {
  if (vendorId == 0x0000 || vendorId == 0xFFFF || deviceId == 0xFFFF) return false;
  DosFile* file = DosOpen(DescriptionFileName(vendorId, deviceId), DosOpenMode::kReadText);
  if (file == nullptr) return false;
  LineStream stream = StreamOfFile(file);
  bool loaded = ReadDescription(stream, description);
  DosClose(file);
  return loaded;
}

void DescribeDevice(std::uint16_t vendorId, std::uint16_t deviceId,
                    const std::uint8_t* configImage) {
  if (configImage == nullptr) return;
  DeviceDescription description;
  if (!LoadDescription(vendorId, deviceId, description)) return;
  auto write = [](std::string& text) {
    DosWrite(DosStdOut(), text);
    text.clear();
  };
  std::string out;
  InterpretDescription(out, configImage, description, write);
  write(out);
}

}  // namespace talvik
