// The device listing of ASPI-ID.EXE: the ASPI manager, its host adapter and
// one block per SCSI target, each opened by a line starting with "ID" and
// holding labelled values from column 31 on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aspi_id {

// Column (from 1) where every labelled value starts.
inline constexpr std::size_t kValueColumn = 31;

// "Label . . . . value" with the value at kValueColumn.
std::string LabelledLine(const std::string& label, const std::string& value);
// 4550246400 as "4,550,246,400".
std::string GroupedNumber(std::uint64_t value);

struct Listing {
  std::vector<std::string> lines;
  int exitCode = 0;  // 1 when no ASPI manager is loaded
};
// Asks the ASPI manager behind "SCSIMGR$" about every target.
Listing ListScsiDevices();

}  // namespace aspi_id
