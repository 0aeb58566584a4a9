// The maker and version texts of the system and video BIOS, found by looking
// for known words in the ROM images and cutting out the printable text around
// the first hit.
#include "report/romsearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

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
constexpr std::uint32_t kForwardBytes = 80;
constexpr std::uint32_t kBackwardBytes = 79;

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A copy of one 64 KB ROM segment, read with offsets that wrap inside it as
// the processor's would, and the last offset a key may start at.
class Rom {
 public:
  explicit Rom(std::uint16_t segment)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(kSize)),
        lastStart_(segment == kVideoRom ? kVideoRomLastStart : kSystemRomLastStart) {
    ReadMemoryBlock(segment, 0, kSize, bytes_.get());
  }
  std::uint8_t At(std::uint32_t offset) const { return bytes_[offset & (kSize - 1)]; }
  std::uint32_t LastStart() const { return lastStart_; }
  // The first offset from `from` up to the last start holding `byte`; one
  // past the last start when there is none.
  std::uint32_t Next(std::uint8_t byte, std::uint32_t from) const {
    if (from > lastStart_) return lastStart_ + 1;
    const void* found = std::memchr(bytes_.get() + from, byte, lastStart_ + 1 - from);
    if (found == nullptr) return lastStart_ + 1;
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - bytes_.get());
  }

 private:
  static constexpr std::uint32_t kSize = 0x10000;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint32_t lastStart_;
};

// A lower-case key letter matches either case in the ROM; everything else
// matches only itself.
bool KeyLetterMatches(char key, std::uint8_t rom) {
  return key == static_cast<char>(rom) || UpperLetter(key) == static_cast<char>(rom);
}

bool KeyMatchesAt(const Rom& rom, std::uint32_t start, const std::string& key) {
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!KeyLetterMatches(key[i], rom.At(start + static_cast<std::uint32_t>(i)))) return false;
  return true;
}

// The starts whose byte matches the key's first letter, in order: the next
// place of each case is kept until the search passes it, so the ROM is
// scanned about once a case.
class FirstLetterStarts {
 public:
  FirstLetterStarts(const Rom& rom, char first)
      : rom_(rom),
        letters_{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(UpperLetter(first))} {}
  std::uint32_t Next(std::uint32_t from) {
    for (int i = 0; i < 2; ++i)
      if (!found_[i] || next_[i] < from) {
        next_[i] = rom_.Next(letters_[i], from);
        found_[i] = true;
      }
    return std::min(next_[0], next_[1]);
  }

 private:
  const Rom& rom_;
  std::uint8_t letters_[2];
  std::uint32_t next_[2] = {0, 0};
  bool found_[2] = {false, false};
};

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7A; }

// The printable run around `start`: up to 80 bytes from it, up to 79 before
// it.
std::string CutOut(const Rom& rom, std::uint32_t start) {
  std::string text;
  for (std::uint32_t k = 0; k < kForwardBytes; ++k) {
    std::uint8_t byte = rom.At(start + k);
    if (!Printable(byte)) break;
    text.push_back(static_cast<char>(byte));
  }
  std::string before;
  for (std::uint32_t k = 1; k <= kBackwardBytes; ++k) {
    std::uint8_t byte = rom.At(start - k);
    if (!Printable(byte)) break;
    before.push_back(static_cast<char>(byte));
  }
  return std::string(before.rbegin(), before.rend()) + text;
}

// The first start where the key matches; an empty key matches at once.
std::optional<std::uint32_t> FindKey(const Rom& rom, const std::string& key) {
  if (key.empty()) return 0;
  FirstLetterStarts starts(rom, key[0]);
  for (std::uint32_t start = starts.Next(0); start <= rom.LastStart();
       start = starts.Next(start + 1))
    if (KeyMatchesAt(rom, start, key)) return start;
  return std::nullopt;
}

bool Search(const Rom& rom, const std::string& key, std::string& text) {
  std::optional<std::uint32_t> start = FindKey(rom, key);
  if (!start) {
    text = " ";
    return false;
  }
  text = " " + CutOut(rom, *start);
  State().AnyRomHit = true;
  return true;
}

}  // namespace

bool SearchRom(std::uint16_t segment, const std::string& key, std::string& text) {
  return Search(Rom(segment), key, text);
}

void ListBios() {
  State().AnyRomHit = false;
  const Rom rom(kSystemRom);
  for (int i = 0; i < State().BiosCount && i < kBiosCapacity; ++i) {
    const BiosEntry& entry = State().BiosTable[i];
    std::size_t plus = entry.SearchKey.find('+');
    std::string text;
    if (plus == std::string::npos) {
      if (Search(rom, entry.SearchKey, text)) AddLine("  BIOS: " + entry.Label + text);
      continue;
    }
    // "first+second": the second word must be in the ROM too, but the line
    // shows the text around the first.
    if (!Search(rom, entry.SearchKey.substr(plus + 1), text)) continue;
    if (Search(rom, entry.SearchKey.substr(0, plus), text)) AddLine(" " + entry.Label + text);
  }
  if (State().AnyRomHit) return;
  AddLine("  BIOS:");
  std::string text;
  for (const char* key : {"phoenix", "ami", "olvi", "ver", "rev", "holma", "bios", "SI$"})
    if (Search(rom, key, text)) AddLine(text);
}

void ListVideoBios() {
  State().AnyRomHit = false;
  const Rom rom(kVideoRom);
  std::string text;
  for (const char* key : {"matrox", "chromat", "ati ", "stb", "3Dlab", "cirrus", "nvidia",
                          "trident", "chips", "magicg", "silicon"}) {
    if (Search(rom, key, text)) AddLine(" BIOS:" + text);
  }
  if (!State().AnyRomHit && Search(rom, "ibm", text)) AddLine(" BIOS:" + text);
}

}  // namespace hminfo
