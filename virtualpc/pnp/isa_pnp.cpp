#include "virtualpc/pnp/isa_pnp.h"

#include <cctype>
#include <set>

namespace vpc {
namespace {

// Card registers selected through ADDRESS.
constexpr std::uint8_t kSetReadPort = 0x00;
constexpr std::uint8_t kSerialIsolation = 0x01;
constexpr std::uint8_t kConfigControl = 0x02;
constexpr std::uint8_t kWake = 0x03;
constexpr std::uint8_t kResourceData = 0x04;
constexpr std::uint8_t kStatus = 0x05;
constexpr std::uint8_t kCardSelectNumber = 0x06;
constexpr std::uint8_t kLogicalDevice = 0x07;

constexpr unsigned kSerialBits = 72;
constexpr std::uint8_t kFloating = 0xFF;
// An erased serial EEPROM past the end of the card's data.
constexpr std::uint8_t kPastEnd = 0xFF;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint8_t PnpLfsrStep(std::uint8_t value, unsigned inputBit) {
  unsigned feedback = (value ^ (value >> 1) ^ inputBit) & 1u;
  return static_cast<std::uint8_t>((value >> 1) | (feedback << 7));
}

std::uint8_t PnpSerialChecksum(std::span<const std::uint8_t> firstEight) {
  std::uint8_t check = kPnpKeyStart;
  for (std::size_t i = 0; i < 8 && i < firstEight.size(); ++i)
    for (unsigned bit = 0; bit < 8; ++bit) check = PnpLfsrStep(check, (firstEight[i] >> bit) & 1u);
  return check;
}

bool CompressEisaId(const std::string& text, std::array<std::uint8_t, 4>& id) {
  if (text.size() != 7) return false;
  unsigned letters = 0;
  for (int i = 0; i < 3; ++i) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (c < 'A' || c > 'Z') return false;
    letters = (letters << 5) | static_cast<unsigned>(c - 'A' + 1);
  }
  int digits[4];
  for (int i = 0; i < 4; ++i)
    if ((digits[i] = HexDigit(text[3 + i])) < 0) return false;
  id = {static_cast<std::uint8_t>(letters >> 8), static_cast<std::uint8_t>(letters & 0xFF),
        static_cast<std::uint8_t>(digits[0] << 4 | digits[1]),
        static_cast<std::uint8_t>(digits[2] << 4 | digits[3])};
  return true;
}

std::size_t PnpCards::Plug(PnpCardImage image) {
  if (cards_.empty()) {
    for (std::uint16_t port : {kPnpAddressPort, kPnpWriteDataPort})
      claims_[port] = bus_.Layer(port, port, this);
  }
  Card card;
  card.image = std::move(image);
  cards_.push_back(std::move(card));
  return cards_.size() - 1;
}

std::uint8_t PnpCards::Underlying(std::uint16_t port, unsigned width) {
  auto it = claims_.find(port);
  PortDevice* device = it != claims_.end() ? it->second : nullptr;
  return device != nullptr ? static_cast<std::uint8_t>(device->PortIn(port, width)) : kFloating;
}

// The cards' drivers and a legacy device at the same port combine as a wired
// OR; with nothing driving, the bus floats high.
std::uint8_t PnpCards::BusValue(std::uint16_t port, bool cardsDrive, std::uint8_t drives) {
  auto it = claims_.find(port);
  bool legacy = it != claims_.end() && it->second != nullptr;
  // The bus cycle reaches the legacy device whether or not a card drives.
  std::uint8_t other = Underlying(port, 1);
  if (!cardsDrive) return other;
  return legacy ? static_cast<std::uint8_t>(drives | other) : drives;
}

std::uint32_t PnpCards::PortIn(std::uint16_t port, unsigned width) {
  // ADDRESS and WRITE_DATA cannot be read; whatever else decodes them answers.
  if (port == kPnpAddressPort || port == kPnpWriteDataPort) return Underlying(port, width);
  return ReadData(port);
}

void PnpCards::PortOut(std::uint16_t port, std::uint32_t value, unsigned width) {
  auto it = claims_.find(port);
  if (it != claims_.end() && it->second != nullptr) it->second->PortOut(port, value, width);
  auto byte = static_cast<std::uint8_t>(value);
  if (port == kPnpAddressPort) WriteAddress(byte);
  if (port == kPnpWriteDataPort) WriteRegister(byte);
}

void PnpCards::WriteAddress(std::uint8_t value) {
  address_ = value;
  bool woke = false;
  for (Card& card : cards_) {
    if (card.state != PnpState::kWaitForKey) continue;
    // The key register compares every write; a wrong byte starts the match
    // over from the first key byte.
    if (value == card.expectedKey) {
      card.expectedKey = PnpLfsrStep(card.expectedKey);
      if (++card.keyMatched == kPnpKeyLength) {
        card.state = PnpState::kSleep;
        woke = true;
      }
    } else {
      card.expectedKey = kPnpKeyStart;
      card.keyMatched = 0;
    }
  }
  if (woke) UpdateReadPortClaims();
}

void PnpCards::WriteRegister(std::uint8_t value) {
  for (Card& card : cards_) {
    if (card.state == PnpState::kWaitForKey) continue;  // deaf until the key
    switch (address_) {
      case kSetReadPort:
        if (card.state == PnpState::kIsolation)
          card.readPort = static_cast<std::uint16_t>(value << 2 | 3);
        break;
      case kConfigControl:
        if (value & 0x01) card.logicalDevice = 0;  // logical devices reset, CSN kept
        if (value & 0x04) card.csn = 0;
        if (value & 0x02) {
          card.state = PnpState::kWaitForKey;
          card.expectedKey = kPnpKeyStart;
          card.keyMatched = 0;
        }
        break;
      case kWake:
        if (value == card.csn) {
          card.state = value == 0 ? PnpState::kIsolation : PnpState::kConfig;
          card.isolationReads = 0;
          card.saw55 = false;
          card.dataPointer = 0;
          card.statusWait = card.image.statusDelay;
        } else {
          card.state = PnpState::kSleep;
        }
        break;
      case kCardSelectNumber:
        if (card.state == PnpState::kIsolation) {
          card.csn = value;
          card.state = PnpState::kConfig;
        }
        break;
      case kLogicalDevice:
        if (card.state == PnpState::kConfig) card.logicalDevice = value;
        break;
      default:
        break;
    }
  }
  UpdateReadPortClaims();
}

std::uint8_t PnpCards::ReadData(std::uint16_t port) {
  // The bus cycle reaches whatever legacy device decodes this port as well.
  if (address_ == kSerialIsolation) return Isolate(port);
  bool driven = false;
  std::uint8_t bus = 0;
  for (Card& card : cards_) {
    if (card.state != PnpState::kConfig || card.readPort != port) continue;
    std::uint8_t value = 0;
    if (ConfigDrive(card, value)) {
      bus |= value;
      driven = true;
    }
  }
  return BusValue(port, driven, bus);
}

// Serial isolation: for each bit, lowest first, a card holding a 1 drives 0x55
// on the first read of the pair and 0xAA on the second; a card holding a 0
// leaves the bus alone and, when it sees 0x55 then 0xAA, knows a card with a
// higher identifier is present and drops back to sleep.
std::uint8_t PnpCards::Isolate(std::uint16_t port) {
  bool driven = false;
  std::uint8_t bus = 0;
  std::vector<Card*> taking;
  for (Card& card : cards_) {
    if (card.state != PnpState::kIsolation || card.readPort != port) continue;
    taking.push_back(&card);
    unsigned bitIndex = card.isolationReads / 2;
    if (bitIndex >= kSerialBits) continue;
    bool one = (card.image.serialId[bitIndex / 8] >> (bitIndex % 8)) & 1u;
    if (one) {
      bus |= card.isolationReads % 2 == 0 ? 0x55 : 0xAA;
      driven = true;
    }
  }
  std::uint8_t value = BusValue(port, driven, bus);
  for (Card* card : taking) {
    unsigned bitIndex = card->isolationReads / 2;
    bool second = card->isolationReads % 2 == 1;
    ++card->isolationReads;
    if (bitIndex >= kSerialBits) continue;
    bool one = (card->image.serialId[bitIndex / 8] >> (bitIndex % 8)) & 1u;
    if (one) continue;
    if (!second) {
      card->saw55 = value == 0x55;
    } else if (card->saw55 && value == 0xAA) {
      card->state = PnpState::kSleep;
    }
  }
  return value;
}

bool PnpCards::ConfigDrive(Card& card, std::uint8_t& value) {
  switch (address_) {
    case kResourceData: {
      if (card.image.neverReady) return false;
      const std::size_t serialSize = card.image.serialId.size();
      std::size_t at = card.dataPointer++;
      if (at < serialSize)
        value = card.image.serialId[at];
      else if (at - serialSize < card.image.resources.size())
        value = card.image.resources[at - serialSize];
      else
        value = kPastEnd;
      card.statusWait = card.image.statusDelay;
      return true;
    }
    case kStatus:
      if (card.image.neverReady) {
        value = 0x00;
      } else if (card.statusWait > 0) {
        --card.statusWait;
        value = 0x00;
      } else {
        value = 0x01;
      }
      return true;
    case kCardSelectNumber:
      value = card.csn;
      return true;
    case kLogicalDevice:
      value = card.logicalDevice;
      return true;
    default:
      return false;
  }
}

// A card decodes its READ_DATA port only while out of wait-for-key; with no
// card listening there, the port is left to whatever owned it before.
void PnpCards::UpdateReadPortClaims() {
  std::set<std::uint16_t> wanted;
  for (const Card& card : cards_)
    if (card.state != PnpState::kWaitForKey && card.readPort != 0) wanted.insert(card.readPort);
  for (auto it = claims_.begin(); it != claims_.end();) {
    std::uint16_t port = it->first;
    bool fixed = port == kPnpAddressPort || port == kPnpWriteDataPort;
    if (fixed || wanted.count(port) != 0) {
      ++it;
      continue;
    }
    bus_.Unlayer(port, port, this, it->second);
    it = claims_.erase(it);
  }
  for (std::uint16_t port : wanted)
    if (claims_.count(port) == 0) claims_[port] = bus_.Layer(port, port, this);
}

}  // namespace vpc
