// Code page 437, the PC character set, as Unicode.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "virtualpc/console/console.h"

namespace vpc {
namespace {

// Bytes 0x00 to 0x1F shown as the PC's graphic characters, then 0x7F to 0xFF.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Entry 0 stands for byte 0x7F, so the index is the byte minus 0x7F, and 129 entries reach up to
// 0xFF.
constexpr std::array<char16_t, 129> kHigh = {
    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB,
    0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3,
    0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB,
    0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E,
    0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565,
    0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590,
    0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9,
    0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// A byte's UTF-8 form: up to three bytes.
struct Utf8Glyph {
  // Not null-terminated: a three-byte glyph fills the array, so readers must go by size.
  char bytes[3];
  std::uint8_t size;
};

// Three bytes are enough because the tables hold 16-bit values; a code point of 0x10000 or above
// would be encoded wrongly. For example, 0x00C7 gives C3 87 and 0x2588 gives E2 96 88.
constexpr Utf8Glyph EncodeUtf8(char32_t c) {
  if (c < 0x80) return {{static_cast<char>(c), 0, 0}, 1};
  if (c < 0x800)
    return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
  return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))},
          3};
}

constexpr char32_t UnicodeOf(std::uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return byte;
  // Byte 0x80 reads entry 1, which is 0x00C7.
  return kHigh[byte - 0x7F];
}

// Every byte's UTF-8 form for a stream: the control characters that move
// the cursor keep their meaning there, the others show as the PC's glyphs.
constexpr std::array<Utf8Glyph, 256> MakeStreamTable() {
  std::array<Utf8Glyph, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    // Without this exception a tab, byte 0x09, would come out as the glyph 0x25CB instead of
    // moving the cursor.
    bool control = byte == '\r' || byte == '\n' || byte == '\t' || byte == '\a' || byte == '\b';
    table[byte] = EncodeUtf8(control ? static_cast<char32_t>(byte)
                                     : UnicodeOf(static_cast<std::uint8_t>(byte)));
  }
  return table;
}

// Built at compile time, so it is ready before any code runs and MakeItselfTable can derive its
// own table from it.
constexpr std::array<Utf8Glyph, 256> kStreamTable = MakeStreamTable();

// The bytes a stream shows as themselves: runs of them are copied at once.
constexpr std::array<bool, 256> MakeItselfTable() {
  // Size 1 alone is not enough: byte 0x00 maps to a space, which is one byte long but a different
  // one, so it must still go through the conversion.
  std::array<bool, 256> itself{};
  for (int byte = 0; byte < 256; ++byte)
    itself[byte] = kStreamTable[byte].size == 1 &&
                   static_cast<unsigned char>(kStreamTable[byte].bytes[0]) == byte;
  return itself;
}

constexpr std::array<bool, 256> kItself = MakeItselfTable();

}  // namespace

// Unlike the stream functions, this gives a glyph for control bytes too: 0x0D returns 0x266A.
char32_t Cp437ToUnicode(std::uint8_t byte) { return UnicodeOf(byte); }

// True when all eight bytes of `word` are printable ASCII (0x20 to 0x7E),
// which every stream shows as themselves: no byte below 0x20, none above
// 0x7E (the classic tests for a byte less than or more than a bound).
constexpr bool AllPrintable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTopBits = 0x8080808080808080u;
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kTopBits;
  const std::uint64_t above = ((word + kOnes * (127 - 0x7E)) | word) & kTopBits;
  return (below | above) == 0;
}

std::size_t Cp437PlainLength(std::string_view bytes) {
  // Text is mostly printable: eight bytes at a time, and a word that holds
  // anything else (a CR LF, say) byte by byte.
  std::size_t length = 0;
  for (;;) {
    for (std::uint64_t word = 0; bytes.size() - length >= sizeof word; length += sizeof word) {
      std::memcpy(&word, bytes.data() + length, sizeof word);
      if (!AllPrintable(word)) break;
    }
    const std::size_t stop = std::min(bytes.size(), length + sizeof(std::uint64_t));
    for (; length < stop; ++length)
      if (!kItself[static_cast<unsigned char>(bytes[length])]) return length;
    if (length == bytes.size()) return length;
  }
}

// Adds to what out already holds. Each round copies a plain run and then converts the one byte
// that ended it: "ab", 0x80, "c" appends "ab", then C3 87, then "c" in a second round.
void AppendCp437AsUtf8(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t plain = Cp437PlainLength(bytes);
    out.append(bytes.data(), plain);
    // The plain run reached the end, so there is no byte at index plain to convert.
    if (plain == bytes.size()) break;
    const Utf8Glyph& glyph = kStreamTable[static_cast<unsigned char>(bytes[plain])];
    out.append(glyph.bytes, glyph.size);
    // Drops at least one byte even when the plain run is empty, so the loop always ends.
    bytes.remove_prefix(plain + 1);
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // A lower bound, since every byte yields one to three; text with many glyphs still makes the
  // string grow.
  out.reserve(bytes.size());
  AppendCp437AsUtf8(out, bytes);
  return out;
}

}  // namespace vpc
