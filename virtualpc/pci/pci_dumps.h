// Readers of the text the PCI utilities of Linux print: configuration spaces
// as `lspci -xxx` shows them and the sysfs resource lists of the functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

struct PciAddress {
  unsigned bus = 0, device = 0, function = 0;
  bool operator==(const PciAddress&) const = default;
};

// Reads "bb:dd.f" or "dddd:bb:dd.f"; false when the text is not one.
bool ParsePciAddress(std::string_view text, PciAddress& address);

struct PciDump {
  PciAddress address;
  std::array<std::uint8_t, 256> config{};
  std::size_t line = 0;  // line of its heading in the file
};

// `lspci -xxx` text: a heading "bb:dd.f description" per function, then
// lines "oo: xx xx ..." of 16 bytes. Offsets past 0xFF (4096-byte spaces)
// are dropped. On failure `error` says which line is wrong.
bool ParseLspciDump(std::string_view text, std::vector<PciDump>& dumps, std::string& error);

struct PciResources {
  PciAddress address;
  // Region lengths: the six base address registers, then the expansion ROM;
  // 0 where the function has no region.
  std::array<std::uint64_t, 7> sizes{};
};

// The sysfs list: a line "dddd:bb:dd.f" per function followed by lines
// "0xstart 0xend 0xflags", the first seven of which are the six base
// address registers and the expansion ROM.
bool ParsePciResources(std::string_view text, std::vector<PciResources>& lists, std::string& error);

}  // namespace vpc
