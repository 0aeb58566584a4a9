// Hand-written PCI lists in HMTALVIK's terse layout, and a machine whose
// drive C: is a temporary folder for the report program to read them from.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/config.h"
#include "report/flow.h"
#include "report/pcisummary.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace pci_testing {

// One function as the terse scan prints it: the header line, the vendor
// line and the device line. `vendor` and `device` stand where the dumper
// puts a name or its "(Vendor %4.04X)" and "(DeviceID %4.04X)" forms.
inline std::string TerseBlock(const std::string& vendor, const std::string& device, int baseClass,
                              int subclass, int function = 0) {
  char text[512];
  std::snprintf(text, sizeof text,
                "PCI bus 00 device 00 function %2.02X:  Header Type 'non-bridge' (single-func)\n"
                "%-38.38s \272 Class %2.02X: %-20.20s\tI/F: %2.02X\n"
                "%-38.38s \272 SubCl %2.02X: %-20.20s\tRev: %2.02X\n",
                function, vendor.c_str(), baseClass, "class name", 0, device.c_str(), subclass,
                "subclass name", 1);
  return text;
}

inline std::string VendorForm(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "(Vendor %4.04X)", id);
  return text;
}

inline std::string DeviceForm(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "(DeviceID %4.04X)", id);
  return text;
}

// A block with both IDs unnamed.
inline std::string UnnamedBlock(unsigned vendor, unsigned device, int baseClass, int subclass) {
  return TerseBlock(VendorForm(vendor), DeviceForm(device), baseClass, subclass);
}

// Blocks joined as a scan prints them: the separator before all but the first.
inline std::string Scan(const std::vector<std::string>& blocks) {
  std::string text;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += std::string(59, '-') + "\n";
    text += blocks[i];
  }
  return text;
}

// The list as the report program keeps it.
struct Entry {
  std::string text;
  std::string classCode;
  bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> DeviceList() {
  std::vector<Entry> entries;
  for (int i = 0; i < hminfo::State().PciDeviceCount; ++i)
    entries.push_back(
        {hminfo::State().PciDeviceList[i].Text, hminfo::State().PciDeviceList[i].ClassCode});
  return entries;
}

inline void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{\"" << entry.text << "\", \"" << entry.classCode << "\"}";
}

// Drive C: on a temporary folder and the report state cleared.
class PciListPc {
 public:
  explicit PciListPc(const std::string& profile = "") : pc_(profile) {
    hminfo::ResetReportState();
    dos_ = &pc_->dos();
    dos_->Mount('C', driveC_.path());
    dos_->SetCurrentDirectory("C:\\");
    dos_->CaptureOutput();
  }
  ~PciListPc() { hminfo::ResetReportState(); }

  vpc::Dos& dos() { return *dos_; }
  const std::filesystem::path& driveC() const { return driveC_.path(); }
  // Writes `text` as C:\PCI.TXT, each "\n" as DOS writes it.
  void WriteList(const std::string& text) const {
    std::string bytes;
    for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    driveC_.Write("PCI.TXT", bytes);
  }
  bool ListExists() const { return std::filesystem::exists(driveC_.path() / "PCI.TXT"); }

  static void AddCard(const std::string& id, const std::string& name) {
    hminfo::State().CardIdTable[hminfo::State().CardIdCount++] = {id, name};
  }

 private:
  testing_support::TempFolder driveC_;
  testing_support::TestMachine pc_;
  vpc::Dos* dos_ = nullptr;
};

}  // namespace pci_testing
