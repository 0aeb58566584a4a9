// The maker and version texts of the system and video BIOS, found by looking
// for known words in the ROM images and cutting out the printable text around
// the first hit.
#include "report/romsearch.h"

#include "platform/memory.h"
#include "report/config.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr std::uint16_t kSystemRom = 0xF000;
constexpr std::uint16_t kVideoRom = 0xC000;
// The video BIOS keeps its sign-on texts near the start of its image.
constexpr std::uint32_t kVideoRomLastStart = 500;
constexpr std::uint32_t kSystemRomLastStart = 65520;
constexpr int kForwardBytes = 80;
constexpr int kBackwardBytes = 79;

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A lower-case key letter matches either case in the ROM; everything else
// matches only itself.
bool KeyMatchesAt(std::uint16_t segment, std::uint16_t start, const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    char rom = static_cast<char>(ReadMemoryByte(segment, static_cast<std::uint16_t>(start + i)));
    if (key[i] != rom && UpperLetter(key[i]) != rom) return false;
  }
  return true;
}

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7A; }

// The printable run around `start`: up to 80 bytes from it, up to 79 before
// it. Offsets wrap inside the segment as the processor's would.
std::string CutOut(std::uint16_t segment, std::uint16_t start) {
  std::string text;
  for (int k = 0; k < kForwardBytes; ++k) {
    std::uint8_t byte = ReadMemoryByte(segment, static_cast<std::uint16_t>(start + k));
    if (!Printable(byte)) break;
    text.push_back(static_cast<char>(byte));
  }
  std::string before;
  for (int k = 1; k <= kBackwardBytes; ++k) {
    std::uint8_t byte = ReadMemoryByte(segment, static_cast<std::uint16_t>(start - k));
    if (!Printable(byte)) break;
    before.push_back(static_cast<char>(byte));
  }
  return std::string(before.rbegin(), before.rend()) + text;
}

}  // namespace

bool SearchRom(std::uint16_t segment, const std::string& key, std::string& text) {
  const std::uint32_t lastStart = segment == kVideoRom ? kVideoRomLastStart : kSystemRomLastStart;
  for (std::uint32_t start = 0; start <= lastStart; ++start) {
    if (!KeyMatchesAt(segment, static_cast<std::uint16_t>(start), key)) continue;
    text = " " + CutOut(segment, static_cast<std::uint16_t>(start));
    State().AnyRomHit = true;
    return true;
  }
  text = " ";
  return false;
}

void ListBios() {
  State().AnyRomHit = false;
  for (int i = 0; i < State().BiosCount && i < kBiosCapacity; ++i) {
    const BiosEntry& entry = State().BiosTable[i];
    std::size_t plus = entry.SearchKey.find('+');
    std::string text;
    if (plus == std::string::npos) {
      if (SearchRom(kSystemRom, entry.SearchKey, text)) AddLine("  BIOS: " + entry.Label + text);
      continue;
    }
    // "first+second": the second word must be in the ROM too, but the line
    // shows the text around the first.
    if (!SearchRom(kSystemRom, entry.SearchKey.substr(plus + 1), text)) continue;
    if (SearchRom(kSystemRom, entry.SearchKey.substr(0, plus), text))
      AddLine(" " + entry.Label + text);
  }
  if (State().AnyRomHit) return;
  AddLine("  BIOS:");
  std::string text;
  for (const char* key : {"phoenix", "ami", "olvi", "ver", "rev", "holma", "bios", "SI$"})
    if (SearchRom(kSystemRom, key, text)) AddLine(text);
}

void ListVideoBios() {
  State().AnyRomHit = false;
  std::string text;
  for (const char* key : {"matrox", "chromat", "ati ", "stb", "3Dlab", "cirrus", "nvidia",
                          "trident", "chips", "magicg", "silicon"}) {
    if (SearchRom(kVideoRom, key, text)) AddLine(" BIOS:" + text);
  }
  if (!State().AnyRomHit && SearchRom(kVideoRom, "ibm", text)) AddLine(" BIOS:" + text);
}

}  // namespace hminfo
