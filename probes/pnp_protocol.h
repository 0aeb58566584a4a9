// The steps of ISA Plug and Play enumeration behind FindReadPort, CountCards
// and ReportPnpCards, and the state they share.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hminfo {

inline constexpr std::uint16_t kPnpAddress = 0x279;
inline constexpr std::uint16_t kPnpWriteData = 0xA79;

// How long a card that stops answering may hold the probe up: status reads
// per resource byte, resource bytes read per card after its serial identifier,
// and tries of one read-port place whose serial identifier reads back wrong.
inline constexpr unsigned kStatusReadLimit = 100;
inline constexpr unsigned kResourceByteLimit = 4096;
inline constexpr unsigned kReadPortTries = 3;

inline constexpr std::size_t kResourceTextSlots = 11;

// READ_DATA is at ReadPortIndex * 4 + 3; the places tried are 0x80 to 0xF8.
extern std::uint8_t ReadPortIndex;
extern bool ReadPortFound;
// The card isolated last: vendor identifier and serial number in [0] to [7],
// the checksum in [8].
extern std::array<std::uint8_t, 9> SerialId;
extern std::uint8_t PnpCardCount;
// Texts 1 to ResourceTextCount are valid (index 0 is unused).
extern std::string ResourceTexts[kResourceTextSlots + 1];
extern std::size_t ResourceTextCount;

std::uint16_t ReadDataPort();
// The 32 bytes written to ADDRESS after the two resetting zeros.
std::array<std::uint8_t, 32> InitiationKey();

void ConfigControl(std::uint8_t value);
void SendInitiationKey();
void WakeCard(std::uint8_t cardSelectNumber);
void SetCardNumber(std::uint8_t cardSelectNumber);
void SetReadPort();
bool IsolateCard();
// False when the card did not raise its status bit within kStatusReadLimit
// reads; `value` is then 0.
bool ReadResourceByte(std::uint8_t& value);
// Reads the resource items of the card in configuration state, after its
// serial identifier, into ResourceTexts.
void ReadResourceTexts();

}  // namespace hminfo
