// The 256 identification words an ATA device returns for IDENTIFY DEVICE
// (disks) or IDENTIFY PACKET DEVICE (packet devices), built from a captured
// `hdparm --Istdout` dump or from profile fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vpc {

class ProfileTable;

using IdentifyWords = std::array<std::uint16_t, 256>;

// The words of an `hdparm --Istdout` text: a device line, then 256 words as
// groups of four hex digits. Nothing when the text holds another count.
std::optional<IdentifyWords> ParseHdparmIdentify(std::string_view text);

// Stores `text` in words first..last as ATA strings: two characters per word,
// the first in the high byte, padded with blanks.
void SetIdentifyString(IdentifyWords& words, int first, int last, std::string_view text);

// Total sectors from the geometry words or words 60-61, whichever is larger.
std::uint64_t IdentifySectorCount(const IdentifyWords& words);

// The identification data of one [[ide]] entry: `identify` (a dump) or the
// fields model, serial, firmware, cylinders, heads, sectors_per_track,
// sectors; then `set` pairs [word, value, ...] over it.
IdentifyWords ReadIdentifyWords(const ProfileTable& entry, bool packet);

}  // namespace vpc
