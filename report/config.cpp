// HMINFO.INI beside the program: the report name and the site tables of card
// names, applications and BIOS makers.
#include "report/config.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/dos.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {

namespace {

// "first,second": the text in front of the first comma and the text after
// it, each cut to its field width. Without a comma the whole value is the
// second field.
void SplitValue(const std::string& value, std::size_t firstWidth, std::size_t secondWidth,
                std::string& first, std::string& second) {
  std::size_t comma = value.find(',');
  if (comma == std::string::npos) {
    first.clear();
    second = value.substr(0, secondWidth);
    return;
  }
  first = value.substr(0, std::min(comma, firstWidth));
  second = value.substr(comma + 1, secondWidth);
}

// True when the table has room; otherwise the dropped line is announced.
bool HasRoom(std::uint8_t count, int capacity, const char* message) {
  if (count < capacity) return true;
  ConsoleWriteLine(message);
  return false;
}

void TakeConfigLine(std::string line, std::string& reportFileName) {
  line.erase(0, line.find_first_not_of(' '));
  if (line.empty() || line[0] == ';') return;
  std::size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  std::string key = line.substr(0, equals);
  UpperText(key);
  std::string value = line.substr(equals + 1);

  if (key == "REPORT") {
    reportFileName = value;
  } else if (key == "CARDID") {
    if (!HasRoom(State().CardIdCount, kCardIdCapacity, "Too many CARDID")) return;
    CardIdEntry& entry = State().CardIdTable[State().CardIdCount++];
    SplitValue(value, 8, 42, entry.Id, entry.CardName);
  } else if (key == "APP") {
    if (!HasRoom(State().AppCount, kAppCapacity, "Too many APPS")) return;
    AppEntry& entry = State().AppTable[State().AppCount++];
    SplitValue(value, 18, 18, entry.FileName, entry.AppName);
  } else if (key == "BIOS") {
    if (!HasRoom(State().BiosCount, kBiosCapacity, "Too many BIOS")) return;
    BiosEntry& entry = State().BiosTable[State().BiosCount++];
    SplitValue(value, 20, 20, entry.SearchKey, entry.Label);
  }
}

}  // namespace

std::string ConfigFileName() {
  // The program's own path with "INI" for its extension: C:\TOOLS\HMINFO.EXE
  // gives C:\TOOLS\HMINFO.INI.
  std::string name = DosParamStr(0);
  name.erase(name.size() - std::min<std::size_t>(name.size(), 3));
  name += "INI";
  CutText(name);
  return name;
}

void ReadConfig(std::string& reportFileName) {
  OpenForRead(ConfigFileName());
  State().CardIdCount = 0;
  State().AppCount = 0;
  State().BiosCount = 0;
  std::string line;
  for (;;) {
    ReadResult result = ReadInFileLine(line);
    if (result == ReadResult::kError) ExitScreen(1);
    if (result == ReadResult::kEnd) break;
    TakeConfigLine(line, reportFileName);
  }
  CloseInFile();
}

}  // namespace hminfo
