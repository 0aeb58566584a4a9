// HMINFO.INI: the report name and the card, application and BIOS tables.
#pragma once

#include <cstdint>
#include <string>

#include "report/state.h"

namespace hminfo {

// The INI path: parameter 0 with its last three characters replaced by "INI".
std::string ConfigFileName();
// Reads HMINFO.INI beside the program; may replace `reportFileName`.
void ReadConfig(std::string& reportFileName);

}  // namespace hminfo
