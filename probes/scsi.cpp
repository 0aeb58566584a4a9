// SCSI drives the IDE probe did not account for: the ASPI manager is looked
// for, the outside ASPI-ID.EXE is run through ASPI.BAT and its ASPI.TXT is
// parsed, one device block per line starting with "I".
#include "probes/scsi.h"

#include <string>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "probes/ide.h"
#include "probes/partitions.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {
namespace {

constexpr std::size_t kFieldWidth = 40;
constexpr std::size_t kValueColumn = 30;  // column 31, counted from 0
constexpr std::size_t kShortestKeyLine = 30;

// Which field a key line of the listing fills; the product is appended to
// the vendor in the identity.
enum class AspiField { kVendor, kRevision, kSerial, kCapacity, kProduct };

struct AspiKey {
  const char* text;
  AspiField field;
};
constexpr AspiKey kAspiKeys[] = {{"dor ID", AspiField::kVendor},
                                 {"uct ID", AspiField::kProduct},
                                 {"ion Le", AspiField::kRevision},
                                 {"ve Ser", AspiField::kSerial},
                                 {"al Cap", AspiField::kCapacity}};

bool OutsideValue(char c) {
  unsigned char code = static_cast<unsigned char>(c);
  return code < 0x21 || code > 0xA8;
}

// Key lines before the first device block, and blocks past the seventh,
// have no entry and are ignored.
void StoreAspiField(AspiField kind, const std::string& line) {
  if (State().ScsiIndex < 0 || State().ScsiIndex >= kScsiEntries) return;
  std::string value = line.size() > kValueColumn ? line.substr(kValueColumn, kFieldWidth) : "";
  std::size_t passes = value.size();
  for (std::size_t i = 0; i < passes; ++i) {
    if (!value.empty() && OutsideValue(value.back())) value.pop_back();
    if (!value.empty() && OutsideValue(value.front())) value.erase(0, 1);
  }
  ScsiDevice& device = State().ScsiDevices[State().ScsiIndex];
  std::string* field = kind == AspiField::kRevision   ? &device.Revision
                       : kind == AspiField::kSerial   ? &device.Serial
                       : kind == AspiField::kCapacity ? &device.Capacity
                                                      : &device.Identity;
  *field = kind == AspiField::kProduct ? device.Identity + " " + value : value;
  if (field->size() > kFieldWidth) field->resize(kFieldWidth);
}

// "ASPI.TXT" in the folder of the last file written (C:\ after the PCI list).
std::string AspiFileName() {
  std::string name = State().WriteName;
  if (name.find('\\') == std::string::npos) return "ASPI.TXT";
  while (!name.empty() && name.back() != '\\') name.pop_back();
  return name + "ASPI.TXT";
}

std::string SizeText(const std::string& capacity) {
  std::size_t cut = capacity.size() >= 3 && capacity[capacity.size() - 3] == ',' ? 7 : 8;
  return capacity.size() > cut ? capacity.substr(0, capacity.size() - cut) : "";
}

void ResetHardDisks() {
  Registers r;
  r.SetDl(0x80);
  Interrupt(0x13, r);
}

}  // namespace

std::int16_t DetectAspiManager() {
  char name[] = "SCSIMGR$";
  Registers open;
  open.SetAx(0x3D00);
  open.buffer = name;
  open.bufferSize = sizeof name;
  Interrupt(0x21, open);
  if (open.carry) return -1;
  std::uint8_t entryPoint[4];
  Registers control;
  control.SetAx(0x4402);
  control.SetBx(open.ax());
  control.SetCx(sizeof entryPoint);
  control.buffer = entryPoint;
  control.bufferSize = sizeof entryPoint;
  Interrupt(0x21, control);
  return control.carry ? -1 : 0;
}

void ReportScsiDrives() {
  if (DetectAspiManager() == -1) {
    AddLine("ASPI (SCSI) driver not found - Remaining drives not found");
    return;
  }
  if (!FileExists("ASPI-ID.EXE")) {
    AddLine("ASPI-ID.EXE not found");
    return;
  }
  RunCommandInterpreter("/C ASPI.BAT");
  OpenForRead(AspiFileName());
  State().ScsiIndex = -1;
  for (ScsiDevice& device : State().ScsiDevices)
    device = ScsiDevice{};  // one call per run: a fresh table
  std::string line;
  for (;;) {
    ReadResult result = ReadInFileLine(line);
    if (result == ReadResult::kEnd) break;
    if (result == ReadResult::kError) ExitScreen(1);
    if (!line.empty() && line[0] == 'I' && State().ScsiIndex < INT16_MAX) ++State().ScsiIndex;
    if (line.size() > kShortestKeyLine)
      for (const AspiKey& key : kAspiKeys)
        if (line.find(key.text) != std::string::npos) StoreAspiField(key.field, line);
  }
  CloseInFile();
  for (int i = 0; i <= State().ScsiIndex && i < kScsiEntries; ++i) {
    const ScsiDevice& device = State().ScsiDevices[i];
    if (device.Identity.empty()) continue;
    AddLine("SCSI Drive " + IntToText(i + 1) + ": " + SizeText(device.Capacity) + " Mb");
    AddLine(" Info: " + device.Identity + ", Serial#: " + device.Serial +
            ", Firmware: " + device.Revision);
    ++State().IdeDriveCount;
    ListPartitions(State().IdeDriveCount, 1);
  }
  ResetHardDisks();
}

}  // namespace hminfo
