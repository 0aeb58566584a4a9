// HMINFO.INI: the report name and the card, application and BIOS tables.
#pragma once

#include <cstdint>
#include <string>

namespace hminfo {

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

extern CardIdEntry CardIdTable[kCardIdCapacity];
extern std::uint8_t CardIdCount;
extern AppEntry AppTable[kAppCapacity];
extern std::uint8_t AppCount;
extern BiosEntry BiosTable[kBiosCapacity];
extern std::uint8_t BiosCount;

// The INI path: parameter 0 with its last three characters replaced by "INI".
std::string ConfigFileName();
// Reads HMINFO.INI beside the program; may replace `reportFileName`.
void ReadConfig(std::string& reportFileName);

}  // namespace hminfo
