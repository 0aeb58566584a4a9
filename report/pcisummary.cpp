// The PCI devices of the machine: HMTALVIK lists every function in its terse
// layout into C:\PCI.TXT, and the fixed columns of that listing give the IDs
// and class codes. Names come from the CARDID lines of HMINFO.INI or, failing
// that, from the class code.
#include "report/pcisummary.h"

#include "platform/dos.h"
#include "report/config.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr char kPciListFile[] = "C:\\PCI.TXT";
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr const char* kClassNames[] = {"Reserved",   "Disk",   "Network",       "Display",
                                       "Multimedia", "Memory", "System Bridge", "Communications",
                                       "Peripheral", "Input",  "Docking",       "CPU",
                                       "Serial bus", "PnP"};
constexpr int kClassNameCount = sizeof(kClassNames) / sizeof(kClassNames[0]);

struct SubclassName {
  const char* code;
  const char* name;
};
constexpr SubclassName kSubclassNames[] = {
    {"0100", "SCSI"},         {"0101", "IDE"},       {"0102", "floppy"},
    {"0103", "IPI"},          {"0104", "RAID"},      {"0200", "Ethernet"},
    {"0201", "TokenRing"},    {"0202", "FDDI"},      {"0203", "ATM"},
    {"0300", "VGA"},          {"0301", "SuperVGA"},  {"0302", "XGA"},
    {"0400", "video"},        {"0401", "audio"},     {"0500", "RAM"},
    {"0501", "Flash memory"}, {"0600", "CPU/PCI"},   {"0601", "PCI/ISA"},
    {"0602", "PCI/EISA"},     {"0603", "PCI/MCA"},   {"0604", "PCI/PCI"},
    {"0605", "PCI/PCMCIA"},   {"0606", "PCI/NuBus"}, {"0607", "PCI/CardBus"},
    {"0700", "serial"},       {"0701", "parallel"},  {"0800", "PIC"},
    {"0801", "DMAC"},         {"0802", "timer"},     {"0803", "RTC"},
    {"0900", "keyboard"},     {"0901", "digitiser"}, {"0902", "mouse"},
    {"0A00", "generic"},      {"0B00", "386"},       {"0B01", "486"},
    {"0B02", "Pentium"},      {"0B03", "PentiumP6"}, {"0B10", "Alpha"},
    {"0B40", "coproc"},       {"0C00", "Firewire"},  {"0C01", "ACCESS.bus"},
    {"0C02", "SSA"},          {"0C03", "USB"},       {"0C04", "Fiber Channel"},
};

// Characters `position` (1-based) onward, at most `count`; what the line
// holds of them when it is shorter.
std::string Columns(const std::string& line, std::size_t position, std::size_t count) {
  if (line.size() < position) return {};
  return line.substr(position - 1, count);
}

bool ColumnIs(const std::string& line, std::size_t position, char c) {
  return line.size() >= position && line[position - 1] == c;
}

// The identifier forms HMTALVIK prints for IDs it cannot name. A name in
// their place may well have "V" or "D" as its second letter ("GD 5446"), and
// columns of a name are no ID: only the whole form counts.
bool StartsWith(const std::string& line, const char* form) {
  return line.compare(0, std::char_traits<char>::length(form), form) == 0;
}
constexpr char kVendorForm[] = "(Vendor ";
constexpr char kDeviceForm[] = "(DeviceID ";

int HexDigitValue(char c) {
  for (int value = 0; value < 16; ++value)
    if (kHexDigits[value] == c) return value;
  return 0;
}

// Drive controllers, communications, video and sound are named by their
// card; the other categories by their class.
bool NamedByCard(char categoryDigit) {
  return categoryDigit == '1' || categoryDigit == '2' || categoryDigit == '3' ||
         categoryDigit == '4' || categoryDigit == '7';
}

void AddDevice(const PciReaderState& state) {
  const std::string& classCode = state.ClassCode;
  const std::string description = PciDescription(classCode);
  const char categoryDigit = classCode.size() >= 2 ? classCode[1] : '\0';
  std::string text;
  bool found = false;
  if (!NamedByCard(categoryDigit)) {
    text = " " + description;
    found = true;
  }
  for (int i = 0; i < State().CardIdCount && i < kCardIdCapacity; ++i) {
    if (State().CardIdTable[i].Id != state.DeviceKey) continue;
    text += (text.empty() ? " " : " - ") + State().CardIdTable[i].CardName;
    found = true;
  }
  if (!found) {
    const std::string vendor = state.DeviceKey.substr(0, 4);
    for (int i = 0; i < State().CardIdCount && i < kCardIdCapacity; ++i) {
      if (State().CardIdTable[i].Id != vendor) continue;
      text = " " + State().CardIdTable[i].CardName + " - unknown device - " + description + ": " +
             state.DeviceKey;
      found = true;
      break;
    }
  }
  if (!found) text = " Unknown " + description + ": " + state.DeviceKey;
  // The list has room for 20 functions; a larger machine's further
  // functions are left out of the summary.
  if (State().PciDeviceCount >= kPciDeviceCapacity) return;
  CutText(text);
  State().PciDeviceList[State().PciDeviceCount] = {text, classCode};
  ++State().PciDeviceCount;
}

}  // namespace

std::uint8_t HexByteValue(const std::string& twoCharacters) {
  int high = twoCharacters.size() > 0 ? HexDigitValue(twoCharacters[0]) : 0;
  int low = twoCharacters.size() > 1 ? HexDigitValue(twoCharacters[1]) : 0;
  return static_cast<std::uint8_t>(high * 16 + low);
}

std::string PciDescription(const std::string& classCode) {
  const int baseClass = HexByteValue(classCode.substr(0, 2));
  // Classes the name table does not know are named by their code.
  std::string description =
      baseClass < kClassNameCount ? kClassNames[baseClass] : "Class " + classCode.substr(0, 2);
  for (const SubclassName& entry : kSubclassNames) {
    if (classCode == entry.code) {
      description += " - ";
      description += entry.name;
      break;
    }
  }
  return description;
}

std::string ProgramDirectory(const std::string& programPath) {
  std::string directory = programPath;
  while (directory.size() > 1 && directory.back() != '\\') directory.pop_back();
  if (!directory.empty()) directory.pop_back();
  return directory + "\\";
}

void TakePciLine(const std::string& line, PciReaderState& state) {
  if (StartsWith(line, kVendorForm)) state.VendorId = Columns(line, 9, 4);
  if (StartsWith(line, kDeviceForm)) state.DeviceKey = state.VendorId + Columns(line, 11, 4);
  if (ColumnIs(line, 42, 'C')) state.ClassCode = Columns(line, 48, 2);
  if (ColumnIs(line, 42, 'S')) {
    state.ClassCode += Columns(line, 48, 2);
    // A listing of subclass lines without class lines must not grow the
    // code without end.
    CutText(state.ClassCode);
    AddDevice(state);
  }
}

void ReadPciListFile(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  OpenForRead(fileName);
  PciReaderState state;
  std::string line;
  for (;;) {
    ReadResult result = ReadInFileLine(line);
    // After a read error the entries so far stay and the file is left as it
    // is, for the technician to look at.
    if (result == ReadResult::kError) return;
    if (result == ReadResult::kEnd) break;
    TakePciLine(line, state);
  }
  CloseInFile();
  DosDelete(fileName);
}

void ReadPciDevices() {
  State().PciDeviceCount = 0;
  const std::string directory = ProgramDirectory(DosParamStr(0));
  State().WriteName = kPciListFile;
  if (!CreateEmptyFile(kPciListFile)) ExitScreen(2);
  RunCommandInterpreter("/C " + directory + "HMTALVIK.EXE -t * > " + kPciListFile);
  ReadPciListFile(kPciListFile);
}

}  // namespace hminfo
