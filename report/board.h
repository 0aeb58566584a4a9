// Board (from HMSYSLIS.EXE), installed applications and BIOS port table.
#pragma once

#include <string>

namespace hminfo {

// What the board tool's listing says about the machine.
struct BoardValues {
  std::string SystemType;
  std::string SystemSerial;
  std::string BoardName;
  std::string VersionAndSerial;
};

// Takes one line of the board listing (key at positions 19 and 20, value
// from position 25).
void TakeSyslistLine(const std::string& line, BoardValues& values);
// Adds the lines under "System:" for the values read.
void AddBoardLines(const BoardValues& values);
// The values of a listing file, which is deleted after reading; a read error
// ends the program (ExitScreen 1).
BoardValues ReadSyslistFile(const std::string& fileName);

void ListBoard();
void ScanApplications(const std::string& directory);
void ListPorts();

}  // namespace hminfo
