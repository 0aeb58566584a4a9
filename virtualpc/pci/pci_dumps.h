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

// The same for a dump read in pieces of whole lines, as a large file is
// read: the function being dumped and the line numbers run on from piece to
// piece.
class LspciDumpReader {
 public:
  explicit LspciDumpReader(std::vector<PciDump>& dumps) : dumps_(dumps) {}
  bool Read(std::string_view lines, std::string& error);

 private:
  std::vector<PciDump>& dumps_;
  std::size_t number_ = 0;  // of the last line read
  bool inFunction_ = false;
};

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

// The same for a list read in pieces of whole lines.
class PciResourcesReader {
 public:
  explicit PciResourcesReader(std::vector<PciResources>& lists) : lists_(lists) {}
  bool Read(std::string_view lines, std::string& error);

 private:
  std::vector<PciResources>& lists_;
  std::size_t number_ = 0;  // of the last line read
  std::size_t region_ = 0;  // of the next region line
  bool inFunction_ = false;
  std::string buffer_;  // a number handed to strtoull
};

}  // namespace vpc
