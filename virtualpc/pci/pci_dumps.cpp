#include "virtualpc/pci/pci_dumps.h"

#include <cstdlib>

namespace vpc {
namespace {

int HexDigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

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

 private:
  std::string_view rest_;
};

// White space as a stream's word reading sees it in the "C" locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Fields separated by white space, as a stream reads words.
class Fields {
 public:
  explicit Fields(std::string_view text) : rest_(text) {}
  bool Next(std::string_view& field) {
    std::size_t start = 0;
    while (start < rest_.size() && IsSpace(rest_[start])) ++start;
    if (start == rest_.size()) return false;
    std::size_t end = start;
    while (end < rest_.size() && !IsSpace(rest_[end])) ++end;
    field = rest_.substr(start, end - start);
    rest_ = rest_.substr(end);
    return true;
  }

 private:
  std::string_view rest_;
};

std::string LineError(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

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
  Lines lines(text);
  std::string_view line;
  std::size_t number = 0;
  PciDump* current = nullptr;
  while (lines.Next(line)) {
    ++number;
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::string_view first = trimmed.substr(0, trimmed.find_first_of(" \t"));
    PciAddress address;
    if (first.size() >= 7 && ParsePciAddress(first, address)) {
      dumps.push_back(PciDump{address, {}, number});
      current = &dumps.back();
      continue;
    }
    unsigned offset = 0;
    if (first.size() < 2 || first.back() != ':' ||
        !ParseHexField(first.substr(0, first.size() - 1), offset)) {
      error = LineError(number, "neither a function heading nor \"oo: xx ...\"");
      return false;
    }
    if (current == nullptr) {
      error = LineError(number, "bytes before the first function heading");
      return false;
    }
    Fields fields(trimmed.substr(first.size()));
    std::string_view byte;
    for (unsigned at = offset; fields.Next(byte); ++at) {
      const int high = byte.size() == 2 ? HexDigit(byte[0]) : -1;
      const int low = byte.size() == 2 ? HexDigit(byte[1]) : -1;
      if (high < 0 || low < 0) {
        error = LineError(number, "\"" + std::string(byte) + "\" is not a hex byte");
        return false;
      }
      if (at < 256) current->config[at] = static_cast<std::uint8_t>(high << 4 | low);
    }
  }
  return true;
}

bool ParsePciResources(std::string_view text, std::vector<PciResources>& lists,
                       std::string& error) {
  Lines lines(text);
  std::string_view line;
  std::size_t number = 0, region = 0;
  PciResources* current = nullptr;
  std::string buffer;  // a number handed to strtoull
  while (lines.Next(line)) {
    ++number;
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    PciAddress address;
    if (ParsePciAddress(trimmed, address)) {
      lists.push_back(PciResources{address, {}});
      current = &lists.back();
      region = 0;
      continue;
    }
    Fields fields(trimmed);
    std::string_view start, end;
    if (current == nullptr || !fields.Next(start) || !fields.Next(end)) {
      error = LineError(number, "expected \"0xstart 0xend 0xflags\"");
      return false;
    }
    std::uint64_t first = 0, last = 0;
    const bool good = ParseResourceNumber(start, buffer, first);
    if (!ParseResourceNumber(end, buffer, last) || !good) {
      error = LineError(number, "expected \"0xstart 0xend 0xflags\"");
      return false;
    }
    if (region < current->sizes.size() && (first != 0 || last != 0) && last >= first)
      current->sizes[region] = last - first + 1;
    ++region;
  }
  return true;
}

}  // namespace vpc
