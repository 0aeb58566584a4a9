#include "virtualpc/pci/pci_dumps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "virtualpc/core/data_file.h"

namespace vpc {
namespace {

// Character classes of the dump texts, looked up once per character: the
// parsers below read some megabytes for a profile of thousands of functions.
struct CharClasses {
  std::array<std::int8_t, 256> hex{};  // digit value, or -1
  std::array<bool, 256> space{};       // white space as a stream's word reading sees it ("C")
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      hex[c] = c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
               : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                                      : std::int8_t{-1};
      space[c] = c == ' ' || (c >= '\t' && c <= '\r');
    }
  }
};
constexpr CharClasses kClasses;

int HexDigit(char c) { return kClasses.hex[static_cast<unsigned char>(c)]; }
bool IsSpace(char c) { return kClasses.space[static_cast<unsigned char>(c)]; }

// All of `text` as hexadecimal digits (modulo 2^32); false when it is empty
// or holds anything else.
bool ParseHexField(std::string_view text, unsigned& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view line) {
  std::size_t first = 0, end = line.size();
  while (first < end && IsTrimmed(line[first])) ++first;
  while (end > first && IsTrimmed(line[end - 1])) --end;
  return line.substr(first, end - first);
}

// A number of a resource list as strtoull reads it in base 16. The lists
// hold "0x" and 16 digits, read here at once; anything else goes to strtoull.
bool ParseResourceNumber(std::string_view text, std::string& buffer, std::uint64_t& value) {
  if (text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    value = 0;
    std::size_t at = 2;
    for (; at < text.size(); ++at) {
      const int digit = HexDigit(text[at]);
      if (digit < 0) break;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    if (at == text.size()) return true;
  }
  buffer.assign(text);
  char* stop = nullptr;
  value = std::strtoull(buffer.c_str(), &stop, 16);
  return *stop == '\0';
}

// Eight hexadecimal digits at `digits`, the first the highest; false when
// any is not one. All eight at once in a word: the lists are megabytes.
bool ReadEightHexDigits(const char* digits, std::uint32_t& value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::uint64_t chars = 0;
  std::memcpy(&chars, digits, sizeof chars);
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
  // For bytes below 0x80: the high bit of each byte of the sum is set where
  // the byte is at least `low` and none above `high`.
  auto within = [chars](std::uint64_t low, std::uint64_t high) {
    return (chars + (0x80 - low) * kOnes) & ~(chars + (0x7F - high) * kOnes) & kHigh;
  };
  const std::uint64_t decimal = within('0', '9');
  const std::uint64_t lowered = chars | 0x20 * kOnes;
  const std::uint64_t letter =
      (lowered + (0x80 - 'a') * kOnes) & ~(lowered + (0x7F - 'f') * kOnes) & kHigh;
  if ((chars & kHigh) != 0 || (decimal | letter) != kHigh) return false;
  // Each byte its digit's value, then pairs into bytes, bytes into the word.
  std::uint64_t v = (chars & 0x0F * kOnes) + (letter >> 7) * 9;
  v = (v << 4 | v >> 8) & 0x00FF00FF00FF00FFu;
  v = (v | v >> 8) & 0x0000FFFF0000FFFFu;
  v = (v | v >> 16) & 0xFFFFFFFFu;
  value = __builtin_bswap32(static_cast<std::uint32_t>(v));
  return true;
}

// "0x" and sixteen digits at `at`, as sysfs writes each number.
bool ReadSysfsNumber(const char* at, std::uint64_t& value) {
  if (at[0] != '0' || (at[1] != 'x' && at[1] != 'X')) return false;
  std::uint32_t high = 0, low = 0;
  const bool good = ReadEightHexDigits(at + 2, high) && ReadEightHexDigits(at + 10, low);
  value = std::uint64_t{high} << 32 | low;
  return good;
}

// The start and end of a resource line in the form sysfs writes, read at
// once; false for any other form, which the field reader takes.
bool ReadSysfsPair(std::string_view line, std::uint64_t& first, std::uint64_t& last) {
  constexpr std::size_t kNumber = 18;
  return line.size() >= 2 * kNumber + 1 && line[kNumber] == ' ' &&
         (line.size() == 2 * kNumber + 1 || IsSpace(line[2 * kNumber + 1])) &&
         ReadSysfsNumber(line.data(), first) && ReadSysfsNumber(line.data() + kNumber + 1, last);
}

// The length of region `region` of a function from its start and end.
void AddRegion(PciResources& list, std::size_t region, std::uint64_t first, std::uint64_t last) {
  if (region < list.sizes.size() && (first != 0 || last != 0) && last >= first)
    list.sizes[region] = last - first + 1;
}

// The lines of a text, split at line feeds; a last line without one counts.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return true;
  }
  // Whether the next line is `length` characters long, and where it starts.
  bool Peek(std::size_t length) const { return rest_.size() > length && rest_[length] == '\n'; }
  const char* At() const { return rest_.data(); }
  // Passes over the next line, of `length` characters.
  void Skip(std::size_t length) { rest_.remove_prefix(length + 1); }

 private:
  std::string_view rest_;
};

// Fields separated by white space, as a stream reads words.
class Fields {
 public:
  explicit Fields(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
  bool Next(std::string_view& field) {
    while (at_ != end_ && IsSpace(*at_)) ++at_;
    if (at_ == end_) return false;
    const char* start = at_;
    while (at_ != end_ && !IsSpace(*at_)) ++at_;
    field = std::string_view(start, static_cast<std::size_t>(at_ - start));
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

std::string LineError(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

// Reads the bytes of a dump line from `offset` on into `dump` (those past
// 0xFF dropped); false, with the field in `bad`, at one that is not a hex
// byte. The form lspci writes, " xx" each byte, is read at once; other
// spacing field by field.
bool ReadBytes(std::string_view text, unsigned offset, PciDump& dump, std::string_view& bad) {
  auto put = [&dump, &offset](int high, int low) {
    if (offset < dump.config.size())
      dump.config[offset] = static_cast<std::uint8_t>(high << 4 | low);
    ++offset;
  };
  const char* at = text.data();
  const char* const end = at + text.size();
  for (; end - at >= 3 && at[0] == ' '; at += 3) {
    const int high = HexDigit(at[1]), low = HexDigit(at[2]);
    if (high < 0 || low < 0 || (end - at > 3 && !IsSpace(at[3]))) break;
    put(high, low);
  }
  Fields fields(text.substr(static_cast<std::size_t>(at - text.data())));
  for (std::string_view byte; fields.Next(byte);) {
    const int high = byte.size() == 2 ? HexDigit(byte[0]) : -1;
    const int low = byte.size() == 2 ? HexDigit(byte[1]) : -1;
    if (high < 0 || low < 0) {
      bad = byte;
      return false;
    }
    put(high, low);
  }
  return true;
}

// The line lspci writes for 16 bytes, "oo:" and sixteen " xx", read into
// `dump` without looking for its end; false for anything else (and for
// offsets past 0xEF), which the general reader takes.
constexpr std::size_t kByteLineLength = 3 + 16 * 3;
bool ReadByteLine(const char* line, PciDump& dump) {
  const int high = HexDigit(line[0]), low = HexDigit(line[1]);
  if (high < 0 || low < 0 || line[2] != ':' || (high << 4 | low) > 0xF0) return false;
  std::array<std::uint8_t, 16> bytes{};
  int bad = 0;
  bool spaced = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* at = line + 3 + 3 * i;
    const int h = HexDigit(at[1]), l = HexDigit(at[2]);
    bad |= h | l;
    spaced &= at[0] == ' ';
    bytes[i] = static_cast<std::uint8_t>(h << 4 | l);
  }
  if (bad < 0 || !spaced) return false;
  std::copy(bytes.begin(), bytes.end(), dump.config.begin() + (high << 4 | low));
  return true;
}

// A resource line exactly as sysfs writes it, three numbers of "0x" and 16
// digits, read without looking for its end.
constexpr std::size_t kSysfsLineLength = 3 * 18 + 2;

}  // namespace

bool ParsePciAddress(std::string_view text, PciAddress& address) {
  std::string_view rest = text;
  // An optional domain in front: four digits and a colon.
  if (rest.size() > 5 && rest[4] == ':' && rest.find(':', 5) != std::string_view::npos)
    rest = rest.substr(5);
  if (rest.size() != 7 || rest[2] != ':' || rest[5] != '.') return false;
  unsigned fn = 0;
  if (!ParseHexField(rest.substr(0, 2), address.bus) ||
      !ParseHexField(rest.substr(3, 2), address.device) || !ParseHexField(rest.substr(6, 1), fn))
    return false;
  address.function = fn;
  return address.device < 32 && address.function < 8;
}

bool ParseLspciDump(std::string_view text, std::vector<PciDump>& dumps, std::string& error) {
  return LspciDumpReader(dumps).Read(text, error);
}

bool LspciDumpReader::Read(std::string_view text, std::string& error) {
  Lines lines(text);
  std::string_view line;
  // The bytes of a line from `offset` on into the current function.
  auto readBytes = [&](std::string_view bytes, unsigned offset) {
    std::string_view bad;
    if (ReadBytes(bytes, offset, dumps_.back(), bad)) return true;
    error = LineError(number_, QuotedText(bad, 16) + " is not a hex byte");
    return false;
  };
  for (;;) {
    if (inFunction_ && lines.Peek(kByteLineLength) && ReadByteLine(lines.At(), dumps_.back())) {
      ++number_;
      lines.Skip(kByteLineLength);
      continue;
    }
    if (!lines.Next(line)) break;
    ++number_;
    // A line of bytes as lspci writes it, "oo: xx ...", goes straight to the
    // byte reader (which takes trailing white space as it comes).
    if (inFunction_ && line.size() >= 3 && line[2] == ':' &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '\t')) {
      const int high = HexDigit(line[0]), low = HexDigit(line[1]);
      if (high >= 0 && low >= 0) {
        if (!readBytes(line.substr(3), static_cast<unsigned>(high << 4 | low))) return false;
        continue;
      }
    }
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::string_view first = trimmed.substr(0, trimmed.find_first_of(" \t"));
    PciAddress address;
    if (first.size() >= 7 && ParsePciAddress(first, address)) {
      dumps_.push_back(PciDump{address, {}, number_});
      inFunction_ = true;
      continue;
    }
    unsigned offset = 0;
    if (first.size() < 2 || first.back() != ':' ||
        !ParseHexField(first.substr(0, first.size() - 1), offset)) {
      error = LineError(number_, "neither a function heading nor \"oo: xx ...\"");
      return false;
    }
    if (!inFunction_) {
      error = LineError(number_, "bytes before the first function heading");
      return false;
    }
    if (!readBytes(trimmed.substr(first.size()), offset)) return false;
  }
  return true;
}

bool ParsePciResources(std::string_view text, std::vector<PciResources>& lists,
                       std::string& error) {
  return PciResourcesReader(lists).Read(text, error);
}

bool PciResourcesReader::Read(std::string_view text, std::string& error) {
  Lines lines(text);
  std::string_view line;
  for (;;) {
    std::uint64_t first = 0, last = 0;
    if (inFunction_ && lines.Peek(kSysfsLineLength) &&
        ReadSysfsPair(std::string_view(lines.At(), kSysfsLineLength), first, last)) {
      ++number_;
      lines.Skip(kSysfsLineLength);
      AddRegion(lists_.back(), region_++, first, last);
      continue;
    }
    if (!lines.Next(line)) break;
    ++number_;
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    PciAddress address;
    if (ParsePciAddress(trimmed, address)) {
      lists_.push_back(PciResources{address, {}});
      inFunction_ = true;
      region_ = 0;
      continue;
    }
    if (inFunction_ && ReadSysfsPair(trimmed, first, last)) {
      AddRegion(lists_.back(), region_++, first, last);
      continue;
    }
    Fields fields(trimmed);
    std::string_view start, end;
    if (!inFunction_ || !fields.Next(start) || !fields.Next(end)) {
      error = LineError(number_, "expected \"0xstart 0xend 0xflags\"");
      return false;
    }
    const bool good = ParseResourceNumber(start, buffer_, first);
    if (!ParseResourceNumber(end, buffer_, last) || !good) {
      error = LineError(number_, "expected \"0xstart 0xend 0xflags\"");
      return false;
    }
    AddRegion(lists_.back(), region_++, first, last);
  }
  return true;
}

}  // namespace vpc
