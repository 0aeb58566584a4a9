// The report line store and the text helpers every section builder uses.
#pragma once

#include <cstdint>
#include <string>

#include "report/state.h"

namespace hminfo {

// Every text of the program is at most this long; longer results are cut.
inline constexpr std::size_t kMaxText = 255;
inline constexpr std::size_t kReportLineWidth = 78;

// Cuts `text` to kMaxText characters.
void CutText(std::string& text);

// Echoes the text (unless it is the single blank " ") and stores its first 78
// characters as the next line. Once 100 lines are stored, further lines are
// echoed but not stored.
void AddLine(const std::string& text);
std::uint8_t ReadCmos(std::uint8_t reg);
std::string IntToText(std::int32_t value);
std::string HexText(std::uint16_t value, std::uint8_t digits);
std::string LongHexText(std::uint32_t value, std::uint8_t digits);
void UpperText(std::string& text);
std::string DateText();
std::string TimeText();
// Found flag; on success `window` holds the key and what follows it in the
// file, at most 250 characters.
bool FindTextInFile(const std::string& fileName, const std::string& key, std::string& window);
void HideCursor();

}  // namespace hminfo
