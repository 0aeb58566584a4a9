// Text search in the system and video ROM; BIOS and video BIOS lines.
#pragma once

#include <cstdint>
#include <string>

namespace hminfo {

// Found flag; `text` is a blank followed by the cut-out (a single blank when
// not found).
bool SearchRom(std::uint16_t segment, const std::string& key, std::string& text);
void ListBios();
void ListVideoBios();

}  // namespace hminfo
