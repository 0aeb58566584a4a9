/*
 * Builds the identification words of an emulated ATA device and reads a drive's size back out of
 * them. ReadIdentifyWords works in layers: a parsed dump or built-in defaults first, then strings,
 * then geometry, then raw word overrides, and each layer may overwrite the one before.
 * IdentifySectorCount goes the other way and must understand the same size fields that SetGeometry
 * fills.
 */
#include "virtualpc/disk/identify_data.h"

#include <cctype>
#include <vector>

#include "virtualpc/core/machine.h"
#include "virtualpc/core/profile.h"

namespace vpc {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ATA's largest CHS translation (16383/16/63) covers 8.4 GB; larger drives
// report that and give their size in words 60-61 only.
constexpr std::uint64_t kMaxChsSectors = 16383ull * 16 * 63;

void SetGeometry(IdentifyWords& words, std::uint64_t sectors, std::optional<std::int64_t> cylinders,
                 std::optional<std::int64_t> heads, std::optional<std::int64_t> perTrack) {
  std::uint64_t h = heads ? static_cast<std::uint64_t>(*heads) : 16;
  std::uint64_t s = perTrack ? static_cast<std::uint64_t>(*perTrack) : 63;
  // A given cylinder count is taken as it is. Otherwise 1032192 sectors with 16 heads and 63
  // sectors per track give 1024 cylinders, while a drive of 16514064 sectors or more is held at
  // 16383.
  std::uint64_t c = cylinders ? static_cast<std::uint64_t>(*cylinders)
                              : (sectors >= kMaxChsSectors ? 16383 : sectors / (h * s));
  words[1] = static_cast<std::uint16_t>(c);
  words[3] = static_cast<std::uint16_t>(h);
  words[6] = static_cast<std::uint16_t>(s);
  // Current translation (words 54-58) as the drive powers up.
  words[53] = 0x0007;
  words[54] = words[1];
  words[55] = words[3];
  words[56] = words[6];
  std::uint64_t current = c * h * s;
  words[57] = static_cast<std::uint16_t>(current);
  words[58] = static_cast<std::uint16_t>(current >> 16);
  // Words 60-61 carry a 28-bit count, low word first, so a larger drive shows the maximum here.
  std::uint64_t lba = sectors > 0x0FFFFFFF ? 0x0FFFFFFF : sectors;
  words[60] = static_cast<std::uint16_t>(lba);
  words[61] = static_cast<std::uint16_t>(lba >> 16);
  // The flag bits are ORed in to keep the other bits of a dump. IdentifySectorCount tests the one
  // in word 86 before it trusts words 100-103, which hold the size with the lowest word first.
  if (sectors > 0x0FFFFFFF) {  // 48-bit addressing
    words[83] |= 0x0400;
    words[86] |= 0x0400;
    for (int i = 0; i < 4; ++i) words[100 + i] = static_cast<std::uint16_t>(sectors >> (16 * i));
  }
}

}  // namespace

std::optional<IdentifyWords> ParseHdparmIdentify(std::string_view text) {
  std::vector<std::uint16_t> found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Word lines hold only groups of four hex digits separated by blanks;
    // the device line ("/dev/sda:") and empty lines are skipped.
    std::vector<std::uint16_t> words;
    // The words of a line are collected apart and joined to the result only if the whole line
    // parses, so a bad group discards its line and not just itself.
    bool wordLine = true;
    std::size_t i = 0;
    while (i < line.size() && wordLine) {
      if (std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
        continue;
      }
      unsigned value = 0;
      int digits = 0;
      // Reading stops at a fifth digit, which is enough to reject a group that is too long.
      while (i < line.size() && HexDigit(line[i]) >= 0 && digits < 5) {
        value = value * 16 + static_cast<unsigned>(HexDigit(line[i]));
        ++digits;
        ++i;
      }
      if (digits != 4 || (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))))
        wordLine = false;
      else
        words.push_back(static_cast<std::uint16_t>(value));
    }
    if (wordLine) found.insert(found.end(), words.begin(), words.end());
  }
  if (found.size() != 256) return std::nullopt;
  IdentifyWords result{};
  for (std::size_t w = 0; w < 256; ++w) result[w] = found[w];
  return result;
}

void SetIdentifyString(IdentifyWords& words, int first, int last, std::string_view text) {
  for (int w = first; w <= last; ++w) {
    std::size_t at = 2 * static_cast<std::size_t>(w - first);
    // Text beyond the last word is cut off. With "1.0" in words 23-26, word 23 becomes 0x312E,
    // word 24 becomes 0x3020 and the other two 0x2020.
    auto byte = [&](std::size_t k) -> std::uint16_t {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : ' ';
    };
    words[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>((byte(at) << 8) | byte(at + 1));
  }
}

std::uint64_t IdentifySectorCount(const IdentifyWords& words) {
  std::uint64_t chs = static_cast<std::uint64_t>(words[1]) * words[3] * words[6];
  std::uint64_t lba = words[60] | (static_cast<std::uint64_t>(words[61]) << 16);
  // A drive of 0x10000000 sectors shows 0x0FFFFFFF in words 60-61, and only words 100-103 give its
  // true size. The loop starts at the highest word, 103.
  if (words[86] & 0x0400) {
    std::uint64_t lba48 = 0;
    for (int i = 3; i >= 0; --i) lba48 = (lba48 << 16) | words[100 + static_cast<std::size_t>(i)];
    if (lba48 > lba) lba = lba48;
  }
  return lba > chs ? lba : chs;
}

IdentifyWords ReadIdentifyWords(const ProfileTable& entry, bool packet) {
  IdentifyWords words{};
  // hdparm prints 256 words in about 1300 characters.
  static constexpr FileLimit kIdentifyText{std::uint64_t{64} * 1024,
                                           "an identification dump holds at most 64 KB"};
  if (auto file = entry.ReadFile("identify", kIdentifyText)) {
    auto parsed = ParseHdparmIdentify(
        std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()));
    // Fail must not return here, since the next statement dereferences the empty result.
    if (!parsed) entry.Fail("identify", "expected hdparm --Istdout text of 256 words");
    words = *parsed;
  } else {
    words[0] = packet ? 0x85C0 : 0x0040;  // CD-ROM packet device / fixed disk
    words[47] = packet ? 0x0000 : 0x8010;
    words[49] = packet ? 0x0300 : 0x0200;  // LBA (and DMA for the packet device)
    SetIdentifyString(words, 10, 19, packet ? "HM00003" : "HM00001");
    SetIdentifyString(words, 23, 26, "1.0");
    SetIdentifyString(words, 27, 46, packet ? "HMPC CD-ROM" : "HMPC HARDDISK");
  }
  if (auto serial = entry.String("serial")) SetIdentifyString(words, 10, 19, *serial);
  if (auto firmware = entry.String("firmware")) SetIdentifyString(words, 23, 26, *firmware);
  if (auto model = entry.String("model")) SetIdentifyString(words, 27, 46, *model);

  auto cylinders = entry.Int("cylinders", 1, 0xFFFF);
  auto heads = entry.Int("heads", 1, 0xFFFF);
  auto perTrack = entry.Int("sectors_per_track", 1, 0xFFFF);
  auto sectors = entry.Int("sectors", 0, 0xFFFFFFFFFFFFll);
  // A dump keeps its own geometry words unless the entry gives a size or geometry key. Without a
  // dump a disk always gets them, by default for 1024 * 16 * 63 = 1032192 sectors.
  if (!packet && (sectors || cylinders || heads || perTrack || !entry.Has("identify"))) {
    std::uint64_t total = sectors ? static_cast<std::uint64_t>(*sectors)
                                  : static_cast<std::uint64_t>(cylinders.value_or(1024)) *
                                        static_cast<std::uint64_t>(heads.value_or(16)) *
                                        static_cast<std::uint64_t>(perTrack.value_or(63));
    SetGeometry(words, total, cylinders, heads, perTrack);
  }

  // These pairs come last so that they can override any word, and nothing derived from a changed
  // word is computed again.
  if (auto pairs = entry.IntArray("set", 0, 0xFFFF)) {
    if (pairs->size() % 2 != 0) entry.Fail("set", "expected word, value pairs");
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
      if ((*pairs)[i] > 255) entry.Fail("set", "word numbers run from 0 to 255");
      words[static_cast<std::size_t>((*pairs)[i])] = static_cast<std::uint16_t>((*pairs)[i + 1]);
    }
  }
  return words;
}

}  // namespace vpc
