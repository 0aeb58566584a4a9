// Board (from HMSYSLIS.EXE), installed applications and BIOS port table.
#pragma once

#include <string>

namespace hminfo {

extern int IexploreSeen;
// The "Applications: " line being built (owned by the flow).
extern std::string ApplicationLine;

void ListBoard();
void ScanApplications(const std::string& directory);
void ListPorts();

}  // namespace hminfo
