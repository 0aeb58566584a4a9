// HMINFO's run state: the line store, the shared files, the configuration
// tables, the PCI list and what the probes keep from one call to the next, in
// one record. The program starts with a fresh record, and a reset assigns a
// fresh one, so nothing of an earlier run can stay behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct DosFile;

namespace hminfo {

inline constexpr int kMaxReportLines = 100;

struct CardIdEntry {
  std::string Id;        // 8 characters: vendor and device ID; 4: vendor
  std::string CardName;  // at most 42 characters
};
struct AppEntry {
  std::string FileName;  // at most 18 characters
  std::string AppName;   // at most 18 characters
};
struct BiosEntry {
  std::string SearchKey;  // at most 20 characters, one text or two joined by "+"
  std::string Label;      // at most 20 characters
};
inline constexpr int kCardIdCapacity = 250;
inline constexpr int kAppCapacity = 25;
inline constexpr int kBiosCapacity = 50;

struct PciDeviceEntry {
  std::string Text;       // display text, beginning with a blank
  std::string ClassCode;  // four upper-case hex digits: class, subclass
};
inline constexpr int kPciDeviceCapacity = 20;

struct CpuRecord {
  std::uint16_t family = 0;  // signature bits 8-11; 0 without the identification instruction
  std::uint8_t model = 0;
  std::uint8_t stepping = 0;
  std::uint16_t processorType = 0;  // 0 primary, 1 OverDrive, 2 second processor
  bool hasCpuid = false;
  std::string vendor = std::string(12, ' ');
  // Raw bytes of EAX, EBX, ECX and EDX of identification function 2.
  std::string cacheDescriptors[4] = {"    ", "    ", "    ", "    "};
};

// The geometry INT 0x13 AH=0x08 gave for drive indexes 0 to 3.
struct BiosGeometryTable {
  std::uint16_t cylinders[4] = {}, heads[4] = {}, sectors[4] = {};
};

struct ScsiDevice {
  std::string Identity, Revision, Serial, Capacity;
};
inline constexpr int kScsiEntries = 7;

inline constexpr std::size_t kResourceTextSlots = 11;
inline constexpr std::uint8_t kFirstReadPortIndex = 0x80;

struct HminfoState {
  // The report: lines 1 to LineCount are valid (index 0 is unused).
  std::string ReportLines[kMaxReportLines + 1];
  std::int16_t LineCount = 0;

  // The one shared input and output text file and the names last used with
  // them, for the exit screen.
  DosFile* InFile = nullptr;
  DosFile* OutFile = nullptr;
  std::string ReadName;
  std::string WriteName;

  // HMINFO.INI's tables.
  CardIdEntry CardIdTable[kCardIdCapacity];
  std::uint8_t CardIdCount = 0;
  AppEntry AppTable[kAppCapacity];
  std::uint8_t AppCount = 0;
  BiosEntry BiosTable[kBiosCapacity];
  std::uint8_t BiosCount = 0;

  // The PCI functions HMTALVIK listed.
  PciDeviceEntry PciDeviceList[kPciDeviceCapacity];
  std::int16_t PciDeviceCount = 0;

  // The ROM search: set once any BIOS key was found.
  bool AnyRomHit = false;

  // The applications line being built and whether Internet Explorer was seen.
  std::string ApplicationLine;
  int IexploreSeen = 0;

  // The processor, filled at the start of every CPU probe.
  CpuRecord CpuInfo;

  // The drive probes: the last identification data, the drives counted so
  // far, the BIOS geometry, whether an ATAPI device answered and the SCSI
  // devices of the ASPI tool's listing.
  std::uint16_t IdentifyBuffer[256] = {};
  std::uint8_t IdeDriveCount = 0;
  BiosGeometryTable BiosGeometry;
  bool AtapiFound = false;
  ScsiDevice ScsiDevices[kScsiEntries];
  std::int16_t ScsiIndex = -1;

  // ISA Plug and Play: READ_DATA is at ReadPortIndex * 4 + 3; the card
  // isolated last (vendor identifier and serial number in [0] to [7], the
  // checksum in [8]); its resource texts 1 to ResourceTextCount.
  std::uint8_t ReadPortIndex = kFirstReadPortIndex;
  bool ReadPortFound = false;
  std::array<std::uint8_t, 9> SerialId{};
  std::uint8_t PnpCardCount = 0;
  std::string ResourceTexts[kResourceTextSlots + 1];
  std::size_t ResourceTextCount = 0;
};

// The state of the running program.
HminfoState& State();
// Back to the state at program start: the open files closed, a fresh record.
void ResetReportState();

}  // namespace hminfo
