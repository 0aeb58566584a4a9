// ISA Plug and Play cards. All cards share the ADDRESS port (0x279, write
// only), the WRITE_DATA port (0xA79, write only) and a READ_DATA port that
// software places through register 0x00 anywhere in 0x203-0x3FF. A card wakes
// from wait-for-key only after the 32-byte initiation key, is isolated from
// the others bit by bit over its 72-bit serial identifier, takes a card
// select number and then hands out its resource data byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "virtualpc/core/machine.h"

namespace vpc {

inline constexpr std::uint16_t kPnpAddressPort = 0x279;
inline constexpr std::uint16_t kPnpWriteDataPort = 0xA79;
inline constexpr std::uint8_t kPnpKeyStart = 0x6A;
inline constexpr unsigned kPnpKeyLength = 32;

// One step of the shift register behind both the initiation key and the
// serial identifier checksum: shift right by one, bit 7 becomes old bit 0 XOR
// old bit 1 XOR `inputBit`.
std::uint8_t PnpLfsrStep(std::uint8_t value, unsigned inputBit = 0);

// The checksum byte of a serial identifier over its first 8 bytes, bit 0 of
// byte 0 first.
std::uint8_t PnpSerialChecksum(std::span<const std::uint8_t> firstEight);

// "CTL0044" (three letters, four hex digits) as the 4-byte compressed EISA
// identifier 0E 8C 00 44; false when the text has another form.
bool CompressEisaId(const std::string& text, std::array<std::uint8_t, 4>& id);

// What a card holds: its serial identifier and the resource data that follows
// it when read through register 0x04, and the ways it can misbehave.
struct PnpCardImage {
  std::array<std::uint8_t, 9> serialId{};
  std::vector<std::uint8_t> resources;
  unsigned statusDelay = 0;  // status reads saying "not ready" before each byte
  bool neverReady = false;   // the status bit never comes up, no data is driven
};

enum class PnpState : std::uint8_t { kWaitForKey, kSleep, kIsolation, kConfig };

class PnpCards : public Device, public PortDevice {
 public:
  explicit PnpCards(PortBus& bus) : bus_(bus) {}

  // Plugs a card in (power-up state: wait for key, card select number 0) and
  // claims ADDRESS and WRITE_DATA with the first one.
  std::size_t Plug(PnpCardImage image);

  std::uint32_t PortIn(std::uint16_t port, unsigned width) override;
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override;
  std::string PortOwnerName() const override { return "the Plug and Play cards"; }

  // Inspection by tests and the trace.
  std::size_t Count() const { return cards_.size(); }
  PnpState State(std::size_t card) const { return cards_.at(card).state; }
  std::uint8_t CardSelectNumber(std::size_t card) const { return cards_.at(card).csn; }
  std::uint16_t ReadDataPort(std::size_t card) const { return cards_.at(card).readPort; }
  const PnpCardImage& Image(std::size_t card) const { return cards_.at(card).image; }
  // A card can fail while plugged in, as worn hardware does.
  PnpCardImage& Image(std::size_t card) { return cards_.at(card).image; }

 private:
  struct Card {
    PnpCardImage image;
    PnpState state = PnpState::kWaitForKey;
    std::uint8_t expectedKey = kPnpKeyStart;  // next key byte this card waits for
    unsigned keyMatched = 0;
    std::uint8_t csn = 0;
    std::uint16_t readPort = 0;  // 0 until the card is told one
    std::uint8_t logicalDevice = 0;
    unsigned isolationReads = 0;  // reads of register 0x01 since the last wake
    bool saw55 = false;           // the first read of the current bit pair showed 0x55
    std::size_t dataPointer = 0;  // into serial identifier, then resource data
    unsigned statusWait = 0;
  };

  void WriteAddress(std::uint8_t value);
  void WriteRegister(std::uint8_t value);
  std::uint8_t ReadData(std::uint16_t port);
  std::uint8_t Isolate(std::uint16_t port);
  std::uint8_t BusValue(std::uint16_t port, bool cardsDrive, std::uint8_t drives);
  // What a card in configuration state drives for the selected register.
  bool ConfigDrive(Card& card, std::uint8_t& value);
  std::uint8_t Underlying(std::uint16_t port, unsigned width);
  void UpdateReadPortClaims();

  PortBus& bus_;
  std::vector<Card> cards_;
  std::uint8_t address_ = 0;  // register selected by the last ADDRESS write
  // Every port this model claims, with the owner it had before: a legacy
  // device there still sees the bus cycles and drives the bus.
  std::map<std::uint16_t, PortDevice*> claims_;
};

}  // namespace vpc
