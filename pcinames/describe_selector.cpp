// The register selector of a description directive: "[" terms "]", each term
// cutting a bit field out of the configuration image and folding it into the
// value built so far.
#include <algorithm>
#include <cstdint>

#include "pcinames/database.h"
#include "pcinames/describe.h"

namespace talvik {
namespace {

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at *p, modulo 2^32; 0 when there are none.
std::uint32_t ReadDecimal(std::string_view text, std::size_t* p) {
  std::uint32_t number = 0;
  while (*p < text.size() && IsDecimal(text[*p])) {
    number = number * 10u + static_cast<std::uint32_t>(text[*p] - '0');
    ++*p;
  }
  return number;
}

// Little-endian register of `size` bytes at `offset`; bytes past the 256 of
// the image read as zero, so a field that runs off the end keeps the bytes
// that exist.
std::uint64_t ReadRegister(const std::uint8_t* image, std::uint64_t offset, unsigned size) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    std::uint64_t at = offset + i;
    if (at < 256) value |= static_cast<std::uint64_t>(image[at]) << (8 * i);
  }
  return value;
}

std::uint32_t ShiftLeft(std::uint32_t value, std::uint32_t count) {
  return count >= 32 ? 0 : value << count;
}

bool Take(std::string_view text, std::size_t* p, char c) {
  if (*p < text.size() && text[*p] == c) {
    ++*p;
    return true;
  }
  return false;
}

}  // namespace

bool ParseSelector(std::string_view text, std::size_t* position, const std::uint8_t* configImage,
                   std::uint32_t* value) {
  std::size_t p = *position + 1;  // past "["
  std::uint32_t result = 0;
  std::uint64_t offset = 0;  // may pass 0xFF through a byte adjustment
  for (;;) {
    // Offset digits build on the previous term's offset.
    offset %= 256;
    while (p < text.size() && IsHexDigit(text[p]))
      offset = (offset * 16 + HexValue(text[p++])) % 256;

    std::uint32_t lo = 0, hi = 7;
    if (Take(text, &p, ':')) {
      lo = hi = ReadDecimal(text, &p);
      if (Take(text, &p, '-')) hi = ReadDecimal(text, &p);
    }
    if (hi < lo) std::swap(lo, hi);
    if (hi > 31 && hi - lo >= 32) hi = 31;
    if (hi < lo) hi = lo;  // a range that starts above bit 31 keeps its one bit

    std::uint32_t skippedBytes = lo / 8;
    offset += skippedBytes;
    lo -= 8 * skippedBytes;
    hi -= 8 * skippedBytes;

    unsigned size = hi <= 7 ? 1 : hi <= 15 ? 2 : 4;
    std::uint32_t bits = hi - lo + 1;  // 1 to 32
    std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    auto field = static_cast<std::uint32_t>((ReadRegister(configImage, offset, size) >> lo) & mask);
    std::uint32_t accumulator = ShiftLeft(result, bits);

    if (Take(text, &p, '<')) {
      std::uint32_t count = ReadDecimal(text, &p);
      field = ShiftLeft(field, count);
      accumulator = ShiftLeft(accumulator, count);
    }
    if (Take(text, &p, '*')) {
      std::uint32_t factor = ReadDecimal(text, &p);
      if (factor == 0) factor = 1;
      field *= factor;
      accumulator *= factor;
    }
    result = accumulator | field;
    if (Take(text, &p, '+')) {
      bool subtract = Take(text, &p, '-');
      std::uint32_t amount = ReadDecimal(text, &p);
      result = subtract ? result - amount : result + amount;
    }

    if (p >= text.size()) return false;
    if (text[p] == ']') {
      ++p;
      break;
    }
    if (text[p] != '|' && text[p] != '[') break;
    ++p;
  }
  *position = p;
  *value = result;
  return true;
}

}  // namespace talvik
