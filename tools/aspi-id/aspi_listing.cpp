/*
 * Builds a text report of the SCSI devices on host adapter 0 by sending request blocks to the ASPI
 * manager. ListScsiDevices first gets the manager's entry point from DOS, then asks about the
 * adapter and each target ID; a target that answers is passed to ListTarget, which sends SCSI
 * commands through Execute. Requests are laid out by Block and reach the manager through Call,
 * which turns a call that was not answered into a pending status, so callers need to compare with
 * kDone alone. The entry point is handed from function to function, and no state is kept between
 * listings.
 */
#include "tools/aspi-id/aspi_listing.h"

#include <array>
#include <cstring>

#include "hardware/aspi.h"
#include "platform/interrupts.h"

namespace aspi_id {
namespace {

constexpr int kTargets = 16;  // a wide bus; a narrow adapter has no IDs above 7

// Opens the manager's device and reads its entry point; false when no
// manager is loaded.
bool FindManager(std::uint32_t& entryPoint) {
  char name[] = "SCSIMGR$";
  Registers open;
  // DOS function 3Dh opens the device by name for reading; the size of the name includes its
  // closing zero byte. On success AX holds the handle that the next two requests use.
  open.SetAx(0x3D00);
  open.buffer = name;
  open.bufferSize = sizeof name;
  Interrupt(0x21, open);
  if (open.carry) return false;
  std::uint8_t bytes[4] = {};
  Registers control;
  // Function 4402h reads control data from a character device, here the four bytes of the far
  // address.
  control.SetAx(0x4402);
  control.SetBx(open.ax());
  control.SetCx(sizeof bytes);
  control.buffer = bytes;
  control.bufferSize = sizeof bytes;
  Interrupt(0x21, control);
  // The handle is closed before the result of the read is looked at, so it is released on failure
  // too.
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
  // The type codes index the table directly: 5 gives "CD-ROM device", and 9 or more falls outside
  // it.
  return type < std::size(kNames) ? kNames[type] : "Unknown device type";
}

// An INQUIRY text field without its blank padding.
std::string Field(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t width) {
  std::string text;
  // Stops at the end of the data as well as the field, so a reply shorter than expected gives a
  // shorter text.
  for (std::size_t i = at; i < at + width && i < data.size(); ++i)
    text += static_cast<char>(data[i]);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// A request block of `size` bytes for `command` to host adapter 0.
std::vector<std::uint8_t> Block(std::uint8_t command, std::size_t size, int target = 0) {
  std::vector<std::uint8_t> block(size, 0);
  block[aspi::kCommand] = command;
  // A block too small to have a target byte is left without one, which avoids a write past its
  // end.
  if (size > aspi::kTarget) block[aspi::kTarget] = static_cast<std::uint8_t>(target);
  return block;
}

// The status of the far call of the manager with `block`; kPending when
// nothing answered the call.
std::uint8_t Call(std::uint32_t entry, std::vector<std::uint8_t>& block,
                  std::span<std::uint8_t> data = {}) {
  if (!FarCallWithBlock(entry, block, data)) return aspi::kPending;
  return block[aspi::kStatus];
}

// When done is false the data must not be used: it has the requested length in either case and
// starts out as zeros, so its size does not tell how much arrived.
struct Executed {
  bool done = false;
  std::vector<std::uint8_t> data;
};

Executed Execute(std::uint32_t entry, int target, const std::vector<std::uint8_t>& cdb,
                 std::size_t length) {
  std::vector<std::uint8_t> block = Block(aspi::kExecuteScsi, aspi::kCdb + cdb.size(), target);
  // The length goes in low byte first: 255 becomes FF 00 00 00.
  for (std::size_t i = 0; i < 4; ++i)
    block[aspi::kDataLength + i] = static_cast<std::uint8_t>(length >> (8 * i));
  block[aspi::kCdbLength] = static_cast<std::uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), block.begin() + aspi::kCdb);
  Executed executed;
  executed.data.assign(length, 0);
  executed.done = Call(entry, block, executed.data) == aspi::kDone;
  return executed;
}

// A NUL-padded text field of a request block.
std::string BlockText(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::string text;
  // The block must reach kIdLength bytes past the start of the field; a text that fills the field
  // has no closing zero, and the width then ends the loop.
  for (std::size_t i = at; i < at + aspi::kIdLength && block[i] != 0; ++i)
    text += static_cast<char>(block[i]);
  return text;
}

void ListTarget(std::uint32_t entry, int id, std::uint8_t type, std::vector<std::string>& lines) {
  lines.push_back("");
  lines.push_back("ID " + std::to_string(id) + ", LUN 0: " + TypeName(type));
  // INQUIRY for the 36 standard bytes, which end with the four-byte revision at offset 32.
  Executed inquiry = Execute(entry, id, {0x12, 0x00, 0x00, 0x00, 36, 0x00}, 36);
  if (!inquiry.done) {
    lines.push_back("  INQUIRY failed");
    return;
  }
  lines.push_back(LabelledLine("Vendor ID", Field(inquiry.data, 8, 8)));
  lines.push_back(LabelledLine("Product ID", Field(inquiry.data, 16, 16)));
  lines.push_back(LabelledLine("Product Revision Level", Field(inquiry.data, 32, 4)));
  // INQUIRY again, now for vital product data page 80h, the unit serial number. Byte 3 gives the
  // length of the text that starts at byte 4. Targets without this page get no serial line.
  Executed serial = Execute(entry, id, {0x12, 0x01, 0x80, 0x00, 255, 0x00}, 255);
  if (serial.done && serial.data.size() >= 4)
    lines.push_back(LabelledLine("Drive Serial Number", Field(serial.data, 4, serial.data[3])));
  // READ CAPACITY returns two big-endian words: the address of the last block and the block size.
  Executed capacity = Execute(entry, id, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  if (capacity.done) {
    auto word = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | capacity.data[at + i];
      return v;
    };
    // Blocks count from 0, so the number of blocks is the last address plus one. It is widened
    // first so that FFFFFFFF does not wrap to 0. A last address of 8887199 with 512-byte blocks
    // gives 8887200 blocks and 4,550,246,400 bytes.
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
  // Cuts a label too long for the dots. The line is now 29 characters, the space makes 30, and the
  // value begins in column 31.
  line.resize(kValueColumn - 2, '.');
  return line + " " + value;
}

std::string GroupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5. The test on i keeps 123456 from starting with a comma.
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
  std::vector<std::uint8_t> adapter = Block(aspi::kHostAdapterInquiry, aspi::kInquirySize);
  // The order matters: the adapter is asked only once FindManager has filled in the entry point.
  if (!FindManager(entry) || Call(entry, adapter) != aspi::kDone) {
    lines.push_back("No ASPI manager loaded (SCSIMGR$ not found)");
    listing.exitCode = 1;
    return listing;
  }
  const int adapterTargetId = adapter[aspi::kAdapterTargetId];
  lines.push_back("Manager: " + BlockText(adapter, aspi::kManagerId) + ", " +
                  std::to_string(adapter[aspi::kAdapterCount]) + " host adapter(s)");
  lines.push_back("Host adapter 0: " + BlockText(adapter, aspi::kAdapterId) + ", SCSI ID " +
                  std::to_string(adapterTargetId));
  int found = 0;
  for (int id = 0; id < kTargets; ++id) {
    // This ID belongs to the adapter itself, not to a device.
    if (id == adapterTargetId) continue;
    std::vector<std::uint8_t> device = Block(aspi::kGetDeviceType, aspi::kDeviceTypeSize, id);
    // An ID without a device reports another status and is passed over without a line.
    if (Call(entry, device) != aspi::kDone) continue;
    ListTarget(entry, id, device[aspi::kDeviceType], lines);
    ++found;
  }
  lines.push_back("");
  lines.push_back(std::to_string(found) + " device(s) found");
  return listing;
}

}  // namespace aspi_id
