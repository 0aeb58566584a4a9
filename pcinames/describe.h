// Device description files: device-specific register decoding with -v.
//
// A file "<programDirectory>/VVVVDDDD.PCI" holds, after its "!begin" line, a
// template whose "%" directives cut values out of the configuration image,
// then "!end" and any number of "!enum name" lists of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik {

struct LineStream;

// Longest region read after the "!begin" line; later bytes are ignored.
inline constexpr std::size_t kRegionLimit = 65532;
// The widest field: a width is a 16-bit signed number, and a larger one
// written in a file is taken as this (saturated, not wrapped round to a
// negative or small width). Padding up to it is never cut.
inline constexpr unsigned kWidthLimit = 32767;
// The expansion is handed on in pieces of about this size, so that a file
// full of wide fields is not held in memory whole.
inline constexpr std::size_t kOutputPiece = 16384;

struct EnumList {
  std::string name;                 // trailing white space included
  std::vector<std::string> values;  // trimmed, blank lines left out
};

struct DeviceDescription {
  std::string text;  // the template
  std::vector<EnumList> enums;
};

// Prints the decode of the function's description file, if it has one.
void DescribeDevice(std::uint16_t vendorId, std::uint16_t deviceId,
                    const std::uint8_t* configImage);

// "<programDirectory>/%4.04X%4.04X.PCI".
std::string DescriptionFileName(std::uint16_t vendorId, std::uint16_t deviceId);
// Loads the file of the IDs; false (silently) for the IDs 0x0000/0xFFFF and
// device 0xFFFF, a missing file, no "!begin" line or nothing after it.
bool LoadDescription(std::uint16_t vendorId, std::uint16_t deviceId,
                     DeviceDescription& description);
// The loader's work on an open stream: skip to "!begin", read and split the region.
bool ReadDescription(LineStream& stream, DeviceDescription& description);
// Splits the region after "!begin" into the template and the enums.
DeviceDescription SplitRegion(std::string_view region);

// Takes and clears the expansion collected so far.
using OutputDrain = std::function<void(std::string&)>;

// Expands the template over the 256-byte image, appending to `out`; with a
// drain, `out` is handed to it whenever it grows past kOutputPiece, and what
// the drain leaves in `out` at the end is the rest of the expansion.
void InterpretDescription(std::string& out, const std::uint8_t* configImage,
                          const DeviceDescription& description, const OutputDrain& drain = {});

// Evaluates the register selector at text[*position] (a "["); *position moves
// past it. False when the text ended inside the selector.
bool ParseSelector(std::string_view text, std::size_t* position, const std::uint8_t* configImage,
                   std::uint32_t* value);

// The first enum named exactly `name`, else the first whose name begins with
// it; nullptr when none.
const EnumList* FindEnum(std::string_view name, const std::vector<EnumList>& enums);

}  // namespace talvik
