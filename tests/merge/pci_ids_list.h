// Debian's public PCI ID list (package pci.ids) as a list in the Tavrin's
// format: its "#" comment marks become ";" and its device-class section (from
// the first line that begins with "C " to the end) is dropped. Also the IDs
// and names of the list as the list itself has them, for checking a merge.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace pci_ids {

inline const std::filesystem::path kPciIdsFile = "/usr/share/misc/pci.ids";

// The converted list, or nothing when the file is not installed.
inline std::optional<std::string> AsTavrinsList(const std::filesystem::path& file = kPciIdsFile) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string list, line;
  while (std::getline(in, line) && line.rfind("C ", 0) != 0) {
    std::size_t mark = line.find_first_not_of(" \t");
    if (mark != std::string::npos && line[mark] == '#') line[mark] = ';';
    list += line + "\n";
  }
  return list;
}

// Vendor and device IDs (device -1 for the vendor itself) with their full
// names, read independently of the program's reader from a list in either
// format: vendor lines begin with a hexadecimal ID or with "Vendor ", device
// lines with one tab or two blanks and then an ID. Other lines (comments,
// two-tab subsystem lines) are left out.
using Names = std::map<std::pair<unsigned, long>, std::string>;

inline Names ListedNames(const std::string& list) {
  Names names;
  std::istringstream in(list);
  std::string line;
  unsigned vendor = 0;
  auto isHex = [&](std::size_t at) {
    return at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])) != 0;
  };
  while (std::getline(in, line)) {
    std::size_t at = 0;  // where the ID must stand
    bool isVendor = false;
    if (line.rfind("Vendor ", 0) == 0)
      at = 7, isVendor = true;
    else if (line.rfind("\t", 0) == 0)
      at = 1;  // a two-tab line has no ID there
    else if (line.rfind("  ", 0) == 0)
      at = 2;
    else
      isVendor = true;
    if (!isHex(at)) continue;
    std::size_t end = line.find_first_of(" \t", at);
    unsigned id = std::stoul(line.substr(at, end - at), nullptr, 16);
    std::size_t name = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    std::string text = name == std::string::npos ? "" : line.substr(name);
    if (isVendor) vendor = id;
    names.emplace(std::make_pair(vendor, isVendor ? -1L : static_cast<long>(id)), text);
  }
  return names;
}

}  // namespace pci_ids
