// The report of one PCI function: the full decode of header types 0, 1 and 2
// with a dump of the device-specific registers, or the terse three lines that
// HMINFO reads back by column.
#pragma once

#include <cstdint>

#include "pcidump/configaccess.h"

namespace talvik {

// Reports the function; true when it is present and `multiFunction` is set
// after it, so that the scan goes on to the next function number.
bool ReportFunction(PciLocation location, bool single, bool& multiFunction);

const char* LookupClassName(unsigned classCode);
const char* LookupSubclassName(unsigned classCode, unsigned subclassCode);
// Prints " name" for each set bit below `count` that has a name.
void PrintBitNames(unsigned value, const char* const* names, int count);
void PrintIoWindow(const char* label, std::uint8_t ioByte, std::uint16_t upper);
void PrintMemoryWindow(const char* label, std::uint16_t base, std::uint32_t baseUpper,
                       std::uint16_t limit, std::uint32_t limitUpper);

}  // namespace talvik
