// The [[pnp_card]] entries of a profile: each becomes one ISA Plug and Play
// card, its serial identifier and resource data built from fields or taken raw.
#include <memory>

#include "virtualpc/core/attach.h"
#include "virtualpc/core/data_file.h"
#include "virtualpc/pnp/isa_pnp.h"

namespace vpc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Resource data is read a byte at a time through the card's ports; real
// cards hold a few hundred bytes, and a probe gives up long before this.
constexpr FileLimit kSerialIdFile{9, "a serial identifier holds 9 bytes"};
constexpr FileLimit kResourceFile{16 << 20, "resource data holds at most 16 MB"};

// Turns one identifier from the profile into its four compressed bytes. `key` only tells Fail
// which entry to blame, so pass the key the text came from.
std::array<std::uint8_t, 4> EisaId(const ProfileTable& table, const std::string& key,
                                   const std::string& text) {
  std::array<std::uint8_t, 4> id{};
  if (!CompressEisaId(text, id))
    table.Fail(key, QuotedText(text) + " is not an EISA identifier such as \"CTL0044\"");
  return id;
}

// The 0 to 0xFF bounds given to IntArray keep the narrowing to bytes lossless. A missing key and
// an empty list both come back empty, so a caller that must tell them apart has to check Has
// first.
Bytes ByteList(const ProfileTable& table, const std::string& key) {
  auto values = table.IntArray(key, 0, 0xFF);
  return values ? Bytes(values->begin(), values->end()) : Bytes{};
}

// Large item 0x82, the ANSI identifier string.
void AppendAnsiString(const ProfileTable& table, const std::string& key, Bytes& out) {
  auto text = table.String(key);
  if (!text) return;
  // The length field is 16 bits wide, so a longer string could not be described.
  if (text->size() > 0xFFFF) table.Fail(key, "an identifier string holds at most 65535 bytes");
  out.push_back(0x82);
  // Length goes low byte first: 300 bytes are written as 2C 01.
  out.push_back(static_cast<std::uint8_t>(text->size() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(text->size() >> 8));
  out.insert(out.end(), text->begin(), text->end());
}

// The identifier item has to come first, because a reader assigns the items after it to this
// device until the next logical device identifier appears.
void AppendLogicalDevice(const ProfileTable& device, Bytes& out) {
  auto id = device.String("id");
  if (!id) device.Fail("id", "a logical device needs its identifier, such as \"CTL0031\"");
  std::array<std::uint8_t, 4> eisa = EisaId(device, "id", *id);
  // A small item keeps its type in bits 6-3 and its data length in bits 2-0, so 0x15 is type 2
  // with 5 bytes. Changing the payload size means changing the tag too.
  out.push_back(0x15);  // logical device identifier, 5 bytes: identifier and flags
  out.insert(out.end(), eisa.begin(), eisa.end());
  out.push_back(0x00);
  AppendAnsiString(device, "name", out);
  if (auto compatible = device.StringArray("compatible")) {
    for (const std::string& text : *compatible) {
      std::array<std::uint8_t, 4> other = EisaId(device, "compatible", text);
      out.push_back(0x1C);  // compatible device identifier, 4 bytes
      out.insert(out.end(), other.begin(), other.end());
    }
  }
  Bytes items = ByteList(device, "items");
  out.insert(out.end(), items.begin(), items.end());
}

// Version item, card name, card-level items, logical devices, end tag.
Bytes BuildResources(const ProfileTable& card) {
  Bytes out;
  // Without the key the default pair is used; an explicit [] leaves the version item out
  // altogether.
  Bytes version = card.Has("version") ? ByteList(card, "version") : Bytes{0x10, 0x10};
  if (!version.empty()) {
    if (version.size() != 2)
      card.Fail("version", "expected [specification version, vendor version] or []");
    out = {0x0A, version[0], version[1]};
  }
  AppendAnsiString(card, "name", out);
  Bytes items = ByteList(card, "items");
  out.insert(out.end(), items.begin(), items.end());
  for (const ProfileTable& device : card.TableArray("device")) AppendLogicalDevice(device, out);
  // Has to stay last, since the checksum covers everything appended before it.
  if (card.Bool("end_tag", true)) {
    out.push_back(0x79);
    std::uint8_t sum = 0;
    for (std::uint8_t byte : out) sum = static_cast<std::uint8_t>(sum + byte);
    // The end tag itself is in the sum. With only the default version item, 0A 10 10 79 adds up to
    // A3, so the checksum is 5D.
    out.push_back(static_cast<std::uint8_t>(-sum));  // all bytes add up to zero
  }
  return out;
}

// Keep this list in step with the keys BuildResources reads; a key left out here would be silently
// ignored beside raw resource data.
bool HasBuiltFields(const ProfileTable& card) {
  for (const char* key : {"version", "name", "items", "device", "end_tag"})
    if (card.Has(key)) return true;
  return false;
}

PnpCardImage ReadCard(const ProfileTable& card) {
  PnpCardImage image;
  if (card.Has("serial_id") || card.Has("serial_id_file")) {
    const std::string key = card.Has("serial_id") ? "serial_id" : "serial_id_file";
    if (card.Has("serial_id") && card.Has("serial_id_file"))
      card.Fail("serial_id_file", "give serial_id or serial_id_file, not both");
    if (card.Has("vendor") || card.Has("serial"))
      card.Fail(key, "give either " + key + " or vendor and serial, not both");
    Bytes raw;
    if (key == "serial_id")
      raw = ByteList(card, key);
    else if (auto file = card.ReadFile(key, kSerialIdFile))
      raw = std::move(file->bytes);
    // Catches short input as well as long. The ninth byte is taken as given, not checked against
    // PnpSerialChecksum, so a profile can describe a card with a bad checksum.
    if (raw.size() != 9) card.Fail(key, kSerialIdFile.tooLarge);
    std::copy(raw.begin(), raw.end(), image.serialId.begin());
  } else {
    auto vendor = card.String("vendor");
    if (!vendor) card.Fail("vendor", "a card needs vendor (such as \"CTL0044\") or serial_id");
    std::array<std::uint8_t, 4> id = EisaId(card, "vendor", *vendor);
    auto serial = static_cast<std::uint32_t>(card.Int("serial", 0xFFFFFFFF, 0, 0xFFFFFFFF));
    for (int i = 0; i < 4; ++i) {
      image.serialId[i] = id[i];
      // Low byte first: serial 0x12345678 fills bytes 4 to 7 with 78 56 34 12.
      image.serialId[4 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    }
    // Needs all eight bytes in place, so it follows the loop.
    image.serialId[8] = PnpSerialChecksum(std::span(image.serialId).first(8));
  }

  bool raw = card.Has("resources") || card.Has("resource_file");
  if (raw && HasBuiltFields(card))
    card.Fail(card.Has("resources") ? "resources" : "resource_file",
              "give raw resource data or the fields it is built from, not both");
  if (card.Has("resources") && card.Has("resource_file"))
    card.Fail("resource_file", "give resources or resource_file, not both");
  if (card.Has("resources")) {
    // Raw data is used unchanged: no end tag or checksum is added, and an empty list gives a card
    // with no resource data.
    image.resources = ByteList(card, "resources");
  } else if (auto file = card.ReadFile("resource_file", kResourceFile)) {
    image.resources = std::move(file->bytes);
  } else {
    image.resources = BuildResources(card);
  }
  image.statusDelay = static_cast<unsigned>(card.Int("status_delay", 0, 0, 100000));
  image.neverReady = card.Bool("never_ready", false);
  return image;
}

}  // namespace

// [[pnp_card]] (see machines/README.md for every key)
PnpCards* AttachPnp(Machine& machine) {
  std::vector<ProfileTable> cards = machine.profile().Root().TableArray("pnp_card");
  // With no entries no model is created, so the Plug and Play ports stay unclaimed.
  if (cards.empty()) return nullptr;
  // The machine is handed ownership; the returned pointer is only a borrowed one.
  auto& model = machine.Add(std::make_unique<PnpCards>(machine.ports()));
  for (const ProfileTable& card : cards) model.Plug(ReadCard(card));
  return &model;
}

}  // namespace vpc
