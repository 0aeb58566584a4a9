// The "System:" lines from the board tool's listing, the applications found
// under the program folder, and the serial and parallel ports the BIOS
// recorded.
#include "report/board.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/memory.h"
#include "report/config.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr char kSyslistFile[] = "C:\\SYSLIST.TXT";
constexpr std::size_t kKeyPosition = 19;
constexpr std::size_t kValuePosition = 25;
constexpr std::size_t kWrapLength = 64;
constexpr char kSearchAll[] = "*.*";

constexpr std::uint16_t kBiosDataSegment = 0x0040;
// A base address of 50 or less is an empty slot or junk.
constexpr std::uint16_t kLowestPortBase = 50;

bool CarriesKey(const std::string& line, const char* key) {
  return line.find(key) == kKeyPosition - 1;
}

// A found program file: the line is wrapped once it is long, then the
// application is named (a browser installed in several places only once).
void TakeApplication(const AppEntry& app) {
  if (State().ApplicationLine.size() > kWrapLength) {
    AddLine(State().ApplicationLine);
    State().ApplicationLine = " ";
  }
  if (app.FileName == "IEXPLORE.EXE" && ++State().IexploreSeen != 1) return;
  State().ApplicationLine += app.AppName + ", ";
  CutText(State().ApplicationLine);
}

// The last State().AppTable entry whose file name is `name`, or -1.
int FindApplication(const std::string& name) {
  const HminfoState& state = State();
  for (int i = std::min<int>(state.AppCount, kAppCapacity) - 1; i >= 0; --i) {
    // Each file of a folder is looked up: most differ from an entry in
    // their length or first letter already.
    const std::string& file = state.AppTable[i].FileName;
    if (file.size() == name.size() && (name.empty() || file[0] == name[0]) && file == name)
      return i;
  }
  return -1;
}

// "Serial Ports: 2 (1:03F8h, 2:02F8h)" from the BIOS data area words.
void AddPortLine(const char* label, std::uint16_t firstOffset, int slots) {
  std::string list;
  int count = 0;
  for (int port = 1; port <= slots; ++port) {
    std::uint16_t base =
        ReadMemoryWord(kBiosDataSegment, static_cast<std::uint16_t>(firstOffset + 2 * (port - 1)));
    if (base <= kLowestPortBase) continue;
    ++count;
    list += IntToText(port) + ":" + LongHexText(base, 4) + "h, ";
  }
  std::string line = label + IntToText(count) + " (" + list;
  line.resize(line.size() - 2);
  if (count > 0) line += ")";
  AddLine(line);
}

}  // namespace

void TakeSyslistLine(const std::string& line, BoardValues& values) {
  std::string value = line;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  value.erase(0, kValuePosition - 1);
  if (CarriesKey(line, "SP")) values.SystemType = value;
  if (CarriesKey(line, "SS")) values.SystemSerial = value;
  if (CarriesKey(line, "BM")) values.BoardName = value;
  if (CarriesKey(line, "BP")) values.BoardName += " " + value;
  if (CarriesKey(line, "BV")) values.VersionAndSerial = value;
  if (CarriesKey(line, "BS")) values.VersionAndSerial += ", " + value;
  if (CarriesKey(line, "CT") && value != "Unknown") values.SystemType += " " + value;
  CutText(values.SystemType);
  CutText(values.BoardName);
  CutText(values.VersionAndSerial);
}

// Whatever the listing held (no key line at all when the tool found no
// SMBIOS, or did not run), the serial line and the board lines follow; only
// a board name of one blank, maker and product both listed empty, leaves the
// board out. An empty name (neither listed) does not.
void AddBoardLines(const BoardValues& values) {
  if (!values.SystemType.empty()) AddLine(" Type: " + values.SystemType);
  AddLine(" Serial: " + values.SystemSerial);
  if (values.BoardName == " ") return;
  AddLine(" Motherboard: " + values.BoardName);
  AddLine("  Ver & sn: " + values.VersionAndSerial);
}

BoardValues ReadSyslistFile(const std::string& fileName) {
  OpenForRead(fileName);
  BoardValues values;
  std::string line;
  for (;;) {
    ReadResult result = ReadInFileLine(line);
    if (result == ReadResult::kError) ExitScreen(1);
    if (result == ReadResult::kEnd) break;
    TakeSyslistLine(line, values);
  }
  CloseInFile();
  DosDelete(fileName);
  return values;
}

void ListBoard() {
  AddLine("System:");
  if (!CreateEmptyFile(kSyslistFile)) return;
  RunCommandInterpreter(std::string("/C HMSYSLIS.EXE > ") + kSyslistFile);
  if (!FileExists(kSyslistFile)) return;
  AddBoardLines(ReadSyslistFile(kSyslistFile));
}

void ScanApplications(const std::string& directory) {
  DosSearch entry;
  int error = DosFindFirst(directory + kSearchAll, kAttrAnyFile, entry);
  while (error == kDosOk) {
    std::string name = entry.name;
    UpperText(name);
    int match = FindApplication(name);
    if (match >= 0) TakeApplication(State().AppTable[match]);
    if ((entry.attributes & kAttrDirectory) && name != "." && name != "..") {
      // A folder whose search pattern would not fit in a text is not entered:
      // a cut path could name a folder above it and the walk would not end.
      const std::string subdirectory = directory + name + "\\";
      if (subdirectory.size() + sizeof(kSearchAll) - 1 <= kMaxText) ScanApplications(subdirectory);
    }
    error = DosFindNext(entry);
  }
}

void ListPorts() {
  AddPortLine("Serial Ports: ", 0x0000, 4);
  AddPortLine("Parallel Ports: ", 0x0008, 3);
}

}  // namespace hminfo
