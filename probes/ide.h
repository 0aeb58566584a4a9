// IDE hard drive identification.
#pragma once

#include <cstdint>
#include <string>

namespace hminfo {

std::string IdentifyText(int firstWord, int lastWord);
// Every run of two or more blanks reduced to one (model texts).
std::string SqueezeBlanks(const std::string& text);
// Reads the status register until BSY clears; sets `failed` on ERR or after
// 65536 busy reads.
void WaitNotBusy(bool& failed, std::uint16_t basePort);
void ReportIdeDrive(std::uint16_t basePort, int driveIndex);

}  // namespace hminfo
