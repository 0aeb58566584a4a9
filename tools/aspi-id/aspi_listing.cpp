#include "tools/aspi-id/aspi_listing.h"

#include <cstring>

#include "platform/interrupts.h"
#include "virtualpc/disk/scsi_bus.h"

namespace aspi_id {
namespace {

constexpr int kTargets = 16;  // a wide bus; a narrow adapter has no IDs above 7

// Opens the manager's device and reads its entry point; false when no
// manager is loaded.
bool FindManager(std::uint32_t& entryPoint) {
  char name[] = "SCSIMGR$";
  Registers open;
  open.SetAx(0x3D00);
  open.buffer = name;
  open.bufferSize = sizeof name;
  Interrupt(0x21, open);
  if (open.carry) return false;
  std::uint8_t bytes[4] = {};
  Registers control;
  control.SetAx(0x4402);
  control.SetBx(open.ax());
  control.SetCx(sizeof bytes);
  control.buffer = bytes;
  control.bufferSize = sizeof bytes;
  Interrupt(0x21, control);
  Registers close;
  close.SetAx(0x3E00);
  close.SetBx(open.ax());
  Interrupt(0x21, close);
  if (control.carry) return false;
  std::memcpy(&entryPoint, bytes, sizeof entryPoint);  // offset first, as the PC stores it
  return true;
}

std::string TypeName(std::uint8_t type) {
  static const char* const kNames[] = {
      "Direct-access device", "Sequential-access device", "Printer device",
      "Processor device",     "Write-once device",        "CD-ROM device",
      "Scanner device",       "Optical memory device",    "Medium changer device"};
  return type < std::size(kNames) ? kNames[type] : "Unknown device type";
}

// An INQUIRY text field without its blank padding.
std::string Field(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t width) {
  std::string text;
  for (std::size_t i = at; i < at + width && i < data.size(); ++i)
    text += static_cast<char>(data[i]);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

vpc::AspiRequest Execute(std::uint32_t entry, int target, std::vector<std::uint8_t> cdb,
                         std::size_t length) {
  vpc::AspiRequest request;
  request.command = vpc::kAspiExecuteScsi;
  request.target = static_cast<std::uint8_t>(target);
  request.cdb = std::move(cdb);
  request.data.assign(length, 0);
  vpc::CallAspiEntry(entry, request);
  return request;
}

void ListTarget(std::uint32_t entry, int id, std::uint8_t type, std::vector<std::string>& lines) {
  lines.push_back("");
  lines.push_back("ID " + std::to_string(id) + ", LUN 0: " + TypeName(type));
  vpc::AspiRequest inquiry = Execute(entry, id, {0x12, 0x00, 0x00, 0x00, 36, 0x00}, 36);
  if (inquiry.status != vpc::kAspiDone) {
    lines.push_back("  INQUIRY failed");
    return;
  }
  lines.push_back(LabelledLine("Vendor ID", Field(inquiry.data, 8, 8)));
  lines.push_back(LabelledLine("Product ID", Field(inquiry.data, 16, 16)));
  lines.push_back(LabelledLine("Product Revision Level", Field(inquiry.data, 32, 4)));
  vpc::AspiRequest serial = Execute(entry, id, {0x12, 0x01, 0x80, 0x00, 255, 0x00}, 255);
  if (serial.status == vpc::kAspiDone && serial.data.size() >= 4)
    lines.push_back(LabelledLine("Drive Serial Number", Field(serial.data, 4, serial.data[3])));
  vpc::AspiRequest capacity = Execute(entry, id, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  if (capacity.status == vpc::kAspiDone) {
    auto word = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | capacity.data[at + i];
      return v;
    };
    std::uint64_t blocks = static_cast<std::uint64_t>(word(0)) + 1;
    std::uint64_t blockSize = word(4);
    lines.push_back(LabelledLine("Total Capacity", GroupedNumber(blocks * blockSize)));
    lines.push_back(LabelledLine(
        "Blocks", std::to_string(blocks) + " of " + std::to_string(blockSize) + " bytes"));
  } else {
    lines.push_back(LabelledLine("Medium", "none"));
  }
}

}  // namespace

std::string LabelledLine(const std::string& label, const std::string& value) {
  std::string line = "  " + label + " ";
  while (line.size() < kValueColumn - 2) line += '.';
  line.resize(kValueColumn - 2, '.');
  return line + " " + value;
}

std::string GroupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

Listing ListScsiDevices() {
  Listing listing;
  std::vector<std::string>& lines = listing.lines;
  lines.push_back("ASPI-ID 1.0 - SCSI devices through the ASPI manager");
  std::uint32_t entry = 0;
  vpc::AspiRequest adapter;
  if (!FindManager(entry) || !vpc::CallAspiEntry(entry, adapter) ||
      adapter.status != vpc::kAspiDone) {
    lines.push_back("No ASPI manager loaded (SCSIMGR$ not found)");
    listing.exitCode = 1;
    return listing;
  }
  lines.push_back("Manager: " + adapter.managerId + ", " + std::to_string(adapter.adapterCount) +
                  " host adapter(s)");
  lines.push_back("Host adapter 0: " + adapter.adapterId + ", SCSI ID " +
                  std::to_string(adapter.adapterTargetId));
  int found = 0;
  for (int id = 0; id < kTargets; ++id) {
    if (id == adapter.adapterTargetId) continue;
    vpc::AspiRequest device;
    device.command = vpc::kAspiGetDeviceType;
    device.target = static_cast<std::uint8_t>(id);
    vpc::CallAspiEntry(entry, device);
    if (device.status != vpc::kAspiDone) continue;
    ListTarget(entry, id, device.deviceType, lines);
    ++found;
  }
  lines.push_back("");
  lines.push_back(std::to_string(found) + " device(s) found");
  return listing;
}

}  // namespace aspi_id
