/*
 * Emulates an index-and-data register pair: a write to port 0x70 selects one of 128 bytes, and
 * port 0x71 then reads or writes that byte. AttachCmos puts the device on the machine and fills it
 * from the profile in two layers, first the file and then the single register pairs, so a pair
 * overrides what the file gave. A text dump goes through ParseCmosHex into a separate array and is
 * loaded from there in one go.
 */
#include "virtualpc/bios/cmos.h"

#include <filesystem>
#include <sstream>

#include "virtualpc/core/attach.h"

namespace vpc {

std::uint32_t Cmos::PortIn(std::uint16_t port, unsigned) {
  if (port == 0x71) return bytes_[index_];
  return 0xFF;  // the index register is write-only
}

void Cmos::PortOut(std::uint16_t port, std::uint32_t value, unsigned) {
  if (port == 0x70) {
    // The mask keeps index_ within 0 to 127, so the accesses to bytes_[index_] need no range
    // check. Writing 0x8F selects register 0x0F and sets the NMI flag.
    index_ = value & 0x7F;
    nmiMasked_ = (value & 0x80) != 0;
  } else {
    bytes_[index_] = static_cast<std::uint8_t>(value);
  }
}

void Cmos::Load(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && i < kSize; ++i) bytes_[i] = bytes[i];
}

bool ParseCmosHex(const std::string& text, std::array<std::uint8_t, Cmos::kSize>& bytes) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string address;
    fields >> address;
    if (address.empty() || address.back() != ':') return false;
    // stoul stops at the colon, so "10:" gives base 16. It throws when no hex digits come first,
    // which AttachCmos catches and treats as a malformed dump.
    unsigned long base = std::stoul(address, nullptr, 16);
    std::string byte;
    for (unsigned long i = base; fields >> byte; ++i) {
      if (i >= Cmos::kSize || byte.size() > 2) return false;
      std::size_t used = 0;
      unsigned long value = std::stoul(byte, &used, 16);
      // stoul accepts a valid prefix, so without this comparison "1g" would pass as 1.
      if (used != byte.size()) return false;
      bytes[i] = static_cast<std::uint8_t>(value);
    }
  }
  return true;
}

// [cmos]
//   file = "cmos.hex" or "cmos.bin"   128 bytes, text dump or raw
//   set = [[0x10, 0x44], ...]         register, value pairs applied afterwards
Cmos& AttachCmos(Machine& machine) {
  auto& cmos = machine.Add(std::make_unique<Cmos>());
  machine.ports().Claim(0x70, 0x71, &cmos);
  auto section = machine.profile().Root().Table("cmos");
  if (!section) return cmos;
  // A text dump of 128 bytes takes a few hundred characters; comments may
  // add some.
  static constexpr FileLimit kCmosFile{std::uint64_t{64} * 1024, "a CMOS dump holds at most 64 KB"};
  if (auto file = section->ReadFile("file", kCmosFile)) {
    const std::vector<std::uint8_t>& data = file->bytes;
    if (std::filesystem::path(file->name).extension() == ".hex") {
      // Starts as zeros, so registers that the dump leaves out load as 0.
      std::array<std::uint8_t, Cmos::kSize> bytes{};
      bool ok = false;
      try {
        ok = ParseCmosHex(std::string(data.begin(), data.end()), bytes);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok) section->Fail("file", "not a CMOS dump of lines \"NN: xx xx ...\"");
      cmos.Load(bytes);
    } else {
      if (data.size() != Cmos::kSize) section->Fail("file", "a raw CMOS image holds 128 bytes");
      cmos.Load(data);
    }
  }
  if (auto pairs = section->IntArray("set", 0, 0xFF)) {
    if (pairs->size() % 2 != 0) section->Fail("set", "expected register, value pairs");
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
      // Set masks the register number, so without this check 0x90 would silently write register
      // 0x10.
      if ((*pairs)[i] >= static_cast<std::int64_t>(Cmos::kSize))
        section->Fail("set", "CMOS registers are 0x00 to 0x7F");
      cmos.Set(static_cast<std::uint8_t>((*pairs)[i]), static_cast<std::uint8_t>((*pairs)[i + 1]));
    }
  }
  return cmos;
}

}  // namespace vpc
