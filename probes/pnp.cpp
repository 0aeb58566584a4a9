// ISA Plug and Play cards, found by talking to them directly: a READ_DATA
// place where a card answers, serial isolation handing out card select
// numbers, then each card's resource data for its name, version and devices.
#include "probes/pnp.h"

#include <algorithm>

#include "platform/ports.h"
#include "probes/pnp_protocol.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr std::uint8_t kReadPortIndexStep = 8;

// The shift register of the initiation key and of the serial identifier
// checksum: shift right, bit 7 from old bit 0 XOR old bit 1 XOR the input.
std::uint8_t LfsrStep(std::uint8_t value, unsigned inputBit) {
  unsigned feedback = (value ^ (value >> 1) ^ inputBit) & 1u;
  return static_cast<std::uint8_t>((value >> 1) | (feedback << 7));
}

void WriteAddress(std::uint8_t reg) {
  PortOutByte(kPnpAddress, reg);
  Pause(1);
}

void WriteRegister(std::uint8_t reg, std::uint8_t value) {
  WriteAddress(reg);
  PortOutByte(kPnpWriteData, value);
  Pause(1);
}

std::uint8_t ReadData() {
  std::uint8_t value = PortInByte(ReadDataPort());
  Pause(1);
  return value;
}

const std::string& Text(std::size_t number) {
  static const std::string kEmpty;
  return number <= State().ResourceTextCount ? State().ResourceTexts[number] : kEmpty;
}

// The next text of the table, or nullptr once all 11 are taken (the text is
// then read and dropped).
std::string* NextText() {
  if (State().ResourceTextCount >= kResourceTextSlots) return nullptr;
  return &State().ResourceTexts[++State().ResourceTextCount];
}

void StoreText(const std::string& text) {
  if (std::string* slot = NextText()) *slot = text;
}

// Resource bytes of one card, cut off when the card stops answering or the
// card has sent more than any real one holds.
class ResourceReader {
 public:
  bool Next(std::uint8_t& value) {
    if (left_ == 0) stopped_ = true;
    if (stopped_) return false;
    --left_;
    stopped_ = !ReadResourceByte(value);
    return !stopped_;
  }
  bool Skip(unsigned count) {
    std::uint8_t ignored = 0;
    for (unsigned i = 0; i < count; ++i)
      if (!Next(ignored)) return false;
    return true;
  }

 private:
  unsigned left_ = kResourceByteLimit;
  bool stopped_ = false;
};

// Large item: identifier strings (tag bit 1) become texts, the rest is skipped.
bool ReadLargeItem(ResourceReader& reader, std::uint8_t tag) {
  std::uint8_t low = 0, high = 0;
  if (!reader.Next(low) || !reader.Next(high)) return false;
  unsigned length = low | high << 8;
  if ((tag & 0x02) == 0) return reader.Skip(length);
  std::string* text = NextText();
  if ((tag & 0x03) == 0x03) {
    // The Unicode string starts with a country identifier, part of the length.
    unsigned country = std::min(length, 2u);
    if (!reader.Skip(country)) return false;
    length -= country;
  }
  for (unsigned i = 0; i < length; ++i) {
    std::uint8_t byte = 0;
    if (!reader.Next(byte)) return false;
    if (text != nullptr && text->size() < kMaxText) text->push_back(static_cast<char>(byte));
  }
  return true;
}

// Small item; false when the reading ends (end tag or a silent card).
bool ReadSmallItem(ResourceReader& reader, std::uint8_t tag) {
  unsigned name = (tag >> 3) & 0x0F;
  if (name == 1) {
    // Plug and Play version number: the specification version as two BCD-like
    // nibbles, then the vendor's version as one number. The length bits are
    // not looked at.
    std::uint8_t version = 0, vendorVersion = 0;
    if (!reader.Next(version)) return false;
    StoreText(IntToText(version >> 4) + "." + IntToText(version & 0x0F));
    if (!reader.Next(vendorVersion)) return false;
    StoreText(IntToText(vendorVersion));
    return true;
  }
  if (!reader.Skip(tag & 0x07)) return false;
  return name != 15;
}

}  // namespace

std::uint16_t ReadDataPort() { return static_cast<std::uint16_t>(State().ReadPortIndex * 4 + 3); }

std::array<std::uint8_t, 32> InitiationKey() {
  std::array<std::uint8_t, 32> key{};
  std::uint8_t value = 0x6A;
  for (std::uint8_t& byte : key) {
    byte = value;
    value = LfsrStep(value, 0);
  }
  return key;
}

void ConfigControl(std::uint8_t value) {
  WriteAddress(0x02);
  PortOutByte(kPnpWriteData, value & 7);
  Pause(10);
}

void SendInitiationKey() {
  WriteAddress(0x00);
  WriteAddress(0x00);
  for (std::uint8_t byte : InitiationKey()) WriteAddress(byte);
}

void WakeCard(std::uint8_t cardSelectNumber) { WriteRegister(0x03, cardSelectNumber); }

void SetCardNumber(std::uint8_t cardSelectNumber) { WriteRegister(0x06, cardSelectNumber); }

void SetReadPort() { WriteRegister(0x00, State().ReadPortIndex); }

bool IsolateCard() {
  WriteAddress(0x01);
  std::uint8_t check = 0x6A;
  for (std::size_t byte = 0; byte < State().SerialId.size(); ++byte) {
    State().SerialId[byte] = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      std::uint8_t first = ReadData();
      std::uint8_t second = ReadData();
      unsigned one = first == 0x55 && second == 0xAA ? 1u : 0u;
      State().SerialId[byte] = static_cast<std::uint8_t>(State().SerialId[byte] | one << bit);
      if (byte < 8) check = LfsrStep(check, one);
    }
  }
  return State().SerialId[8] == check && State().SerialId[8] != 0;
}

bool ReadResourceByte(std::uint8_t& value) {
  value = 0;
  WriteAddress(0x05);
  unsigned reads = 1;
  while ((PortInByte(ReadDataPort()) & 0x01) == 0) {
    if (reads == kStatusReadLimit) return false;
    Pause(1);
    ++reads;
  }
  WriteAddress(0x04);
  value = ReadData();
  return true;
}

void ReadResourceTexts() {
  ResourceReader reader;
  for (;;) {
    std::uint8_t tag = 0;
    if (!reader.Next(tag)) return;
    bool more = (tag & 0x80) != 0 ? ReadLargeItem(reader, tag) : ReadSmallItem(reader, tag);
    if (!more) return;
  }
}

bool FindReadPort() {
  State().ReadPortFound = false;
  State().ReadPortIndex = kFirstReadPortIndex;
  unsigned tries = 0;
  for (;;) {
    ConfigControl(7);
    SendInitiationKey();
    WakeCard(0);
    SetReadPort();
    if (IsolateCard()) {
      SetCardNumber(1);
      ConfigControl(2);
      SendInitiationKey();
      WakeCard(1);
      bool same = true;
      for (std::uint8_t expected : State().SerialId) {
        std::uint8_t byte = 0;
        if (!ReadResourceByte(byte) || byte != expected) {
          same = false;
          break;
        }
      }
      ConfigControl(6);
      if (same) return State().ReadPortFound = true;
      // The identifier read back wrong: something else may answer at this
      // port too. Try it again a few times before moving on.
      if (++tries < kReadPortTries) continue;
    }
    tries = 0;
    State().ReadPortIndex = static_cast<std::uint8_t>(State().ReadPortIndex + kReadPortIndexStep);
    if (State().ReadPortIndex == 0) return false;
  }
}

void CountCards() {
  State().PnpCardCount = 0;
  if (!State().ReadPortFound) return;
  ConfigControl(7);
  SendInitiationKey();
  SetReadPort();
  unsigned number = 1;
  for (;;) {
    WakeCard(0);
    bool found = IsolateCard();
    SetCardNumber(static_cast<std::uint8_t>(number));
    if (!found) break;
    ++number;
    if (number > 255) break;  // every card select number is given
  }
  State().PnpCardCount = static_cast<std::uint8_t>(number - 1);
}

void ReportPnpCards() {
  unsigned reported = 0;
  for (unsigned number = 1; number <= State().PnpCardCount; ++number) {
    ConfigControl(2);
    SendInitiationKey();
    WakeCard(static_cast<std::uint8_t>(number));
    for (std::string& text : State().ResourceTexts) text.clear();
    State().ResourceTextCount = 0;
    bool answering = true;
    for (std::size_t i = 0; i < State().SerialId.size() && answering; ++i) {
      std::uint8_t ignored = 0;
      answering = ReadResourceByte(ignored);
    }
    if (answering) ReadResourceTexts();

    std::string line = " " + Text(3) + "version " + Text(2) + ", revision " + Text(1);
    CutText(line);
    AddLine(line);
    std::string devices = "  Inbuilt devices:  ";
    for (std::size_t i = 4; i <= State().ResourceTextCount; ++i) devices += Text(i) + ", ";
    CutText(devices);
    devices.resize(devices.size() - 2);
    AddLine(devices);
    ++reported;
  }
  if (reported == 0) AddLine(" none");
}

}  // namespace hminfo
