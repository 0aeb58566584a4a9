#include "virtualpc/pci/pci_dumps.h"

#include <cstdlib>
#include <sstream>

namespace vpc {
namespace {

bool ParseHexField(const std::string& text, std::size_t digits, unsigned& value) {
  if (text.size() != digits) return false;
  value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

std::string Trimmed(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool ParsePciAddress(const std::string& text, PciAddress& address) {
  std::string rest = text;
  // An optional domain in front: four digits and a colon.
  if (rest.size() > 5 && rest[4] == ':' && rest.find(':', 5) != std::string::npos)
    rest = rest.substr(5);
  if (rest.size() != 7 || rest[2] != ':' || rest[5] != '.') return false;
  unsigned fn = 0;
  if (!ParseHexField(rest.substr(0, 2), 2, address.bus) ||
      !ParseHexField(rest.substr(3, 2), 2, address.device) ||
      !ParseHexField(rest.substr(6, 1), 1, fn))
    return false;
  address.function = fn;
  return address.device < 32 && address.function < 8;
}

bool ParseLspciDump(const std::string& text, std::vector<PciDump>& dumps, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  PciDump* current = nullptr;
  while (std::getline(lines, line)) {
    ++number;
    std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::string first = trimmed.substr(0, trimmed.find_first_of(" \t"));
    PciAddress address;
    if (first.size() >= 7 && ParsePciAddress(first, address)) {
      dumps.push_back(PciDump{address, {}, number});
      current = &dumps.back();
      continue;
    }
    unsigned offset = 0;
    if (first.size() < 2 || first.back() != ':' ||
        !ParseHexField(first.substr(0, first.size() - 1), first.size() - 1, offset)) {
      error = "line " + std::to_string(number) + ": neither a function heading nor \"oo: xx ...\"";
      return false;
    }
    if (current == nullptr) {
      error = "line " + std::to_string(number) + ": bytes before the first function heading";
      return false;
    }
    std::istringstream fields(trimmed.substr(first.size()));
    std::string byte;
    for (unsigned at = offset; fields >> byte; ++at) {
      unsigned value = 0;
      if (!ParseHexField(byte, 2, value)) {
        error = "line " + std::to_string(number) + ": \"" + byte + "\" is not a hex byte";
        return false;
      }
      if (at < 256) current->config[at] = static_cast<std::uint8_t>(value);
    }
  }
  return true;
}

bool ParsePciResources(const std::string& text, std::vector<PciResources>& lists,
                       std::string& error) {
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0, region = 0;
  PciResources* current = nullptr;
  while (std::getline(lines, line)) {
    ++number;
    std::string trimmed = Trimmed(line);
    if (trimmed.empty()) continue;
    PciAddress address;
    if (ParsePciAddress(trimmed, address)) {
      lists.push_back(PciResources{address, {}});
      current = &lists.back();
      region = 0;
      continue;
    }
    std::istringstream fields(trimmed);
    std::string start, end;
    if (current == nullptr || !(fields >> start >> end)) {
      error = "line " + std::to_string(number) + ": expected \"0xstart 0xend 0xflags\"";
      return false;
    }
    char* stop = nullptr;
    std::uint64_t first = std::strtoull(start.c_str(), &stop, 16);
    bool good = *stop == '\0';
    std::uint64_t last = std::strtoull(end.c_str(), &stop, 16);
    if (!good || *stop != '\0') {
      error = "line " + std::to_string(number) + ": expected \"0xstart 0xend 0xflags\"";
      return false;
    }
    if (region < current->sizes.size() && (first != 0 || last != 0) && last >= first)
      current->sizes[region] = last - first + 1;
    ++region;
  }
  return true;
}

}  // namespace vpc
