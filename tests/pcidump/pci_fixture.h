// Small PCI machines for tests: configuration spaces built field by field,
// written as lspci -xxx text and assembled into a profile.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace pci_fixture {

struct Space {
  std::string address;  // "bb:dd.f"
  std::array<std::uint8_t, 256> bytes{};

  Space(std::string at, std::uint16_t vendor, std::uint16_t device, std::uint32_t classRev = 0,
        std::uint8_t headerType = 0)
      : address(std::move(at)) {
    Word(0x00, vendor);
    Word(0x02, device);
    Dword(0x08, classRev);  // class, subclass, interface, revision
    Byte(0x0E, headerType);
  }
  Space& Byte(unsigned offset, std::uint8_t v) {
    bytes[offset] = v;
    return *this;
  }
  Space& Word(unsigned offset, std::uint16_t v) {
    return Byte(offset, static_cast<std::uint8_t>(v)).Byte(offset + 1, v >> 8);
  }
  Space& Dword(unsigned offset, std::uint32_t v) {
    return Word(offset, static_cast<std::uint16_t>(v)).Word(offset + 2, v >> 16);
  }
};

inline std::string LspciText(const std::vector<Space>& spaces) {
  std::string text;
  char line[80];
  for (const Space& s : spaces) {
    text += s.address + " Test device\n";
    for (unsigned row = 0; row < 256; row += 16) {
      std::snprintf(line, sizeof line, "%02x:", row);
      text += line;
      for (unsigned i = 0; i < 16; ++i) {
        std::snprintf(line, sizeof line, " %02x", s.bytes[row + i]);
        text += line;
      }
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

// A machine whose PCI bus holds `spaces`; `pciKeys` and `functionTables` go
// into its [pci] section.
class PciMachine {
 public:
  PciMachine(const std::vector<Space>& spaces, const std::string& pciKeys = "",
             const std::string& functionTables = "") {
    folder_.Write("pci.txt", LspciText(spaces));
    machine_ = std::make_unique<testing_support::TestMachine>(
        "[pci]\ndumps = [\"pci.txt\"]\n" + pciKeys + "\n" + functionTables, folder_.path());
  }
  testing_support::TestMachine& pc() { return *machine_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  vpc::Machine& machine() { return machine_->machine(); }

 private:
  testing_support::TempFolder folder_;
  std::unique_ptr<testing_support::TestMachine> machine_;
};

}  // namespace pci_fixture
