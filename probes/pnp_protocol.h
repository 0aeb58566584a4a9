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

// READ_DATA places tried: State().ReadPortIndex from 0x80 to 0xF8.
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
