/*
 * Copies captured PCI configuration spaces to new addresses and rewrites the two PCI text files of
 * a profile to match. Both public functions take the same path: ReadParts sorts the captured
 * functions into host bridge, bridge and endpoints, PlaceBridges and Place lay out copies in
 * memory, and WriteProfile prints them. They differ in how endpoints are spread, filling one bus
 * after another or dealing them thinly over all buses. Placed entries point into the templates
 * held by Parts, so Parts has to live until the writing is done. Unusable counts and sources throw
 * before the target folder is touched.
 */
#include "bench/profiles/large_profile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "virtualpc/pci/pci_dumps.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kHeaderType = 0x0E;
constexpr unsigned kPrimaryBus = 0x18, kSecondaryBus = 0x19, kSubordinateBus = 0x1A;
constexpr std::uint8_t kMultiFunction = 0x80;
// 32 devices of 8 functions, so a slot number of 0 to 255 names each function of a bus.
constexpr std::size_t kFunctionsPerBus = 256;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Index n holds line n + 1 of the text, which ReadTemplates relies on to find headings. A newline
// at the very end adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A captured function: its space, the description of its heading and the
// lines of its resource list.
struct Template {
  std::array<std::uint8_t, 256> config{};
  std::string description;
  std::vector<std::string> resources;
};

// One function of the new profile. It has its own copy of the space because the header type and
// bus numbers change from copy to copy, while description and resources are read through `from`.
struct Placed {
  vpc::PciAddress address;
  const Template* from = nullptr;
  std::array<std::uint8_t, 256> config{};
};

std::string AddressText(const vpc::PciAddress& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", a.bus, a.device, a.function);
  return text;
}

std::vector<Template> ReadTemplates(const fs::path& source) {
  const std::string dumpText = ReadText(source / "pci" / "lspci-xxx.txt");
  std::vector<vpc::PciDump> dumps;
  std::string error;
  if (!vpc::ParseLspciDump(dumpText, dumps, error)) throw std::runtime_error(error);
  const std::vector<std::string> dumpLines = Lines(dumpText);

  // Resource lists by address: the lines after each "dddd:bb:dd.f".
  std::map<std::string, std::vector<std::string>> resources;
  // Points at a list inside the map; later insertions do not move a std::map's elements, so it
  // stays valid. Lines before the first address have no list and are dropped.
  std::vector<std::string>* current = nullptr;
  // The resource file is optional: without it each template gets an empty list.
  if (fs::exists(source / "pci" / "resources.txt"))
    for (const std::string& line : Lines(ReadText(source / "pci" / "resources.txt"))) {
      vpc::PciAddress address;
      if (vpc::ParsePciAddress(line, address))
        current = &resources[AddressText(address)];
      else if (current != nullptr)
        current->push_back(line);
    }

  std::vector<Template> templates;
  for (const vpc::PciDump& dump : dumps) {
    Template t;
    t.config = dump.config;
    // The parser's line number counts from 1, the vector from 0; at() throws if the two ever
    // disagree.
    const std::string& heading = dumpLines.at(dump.line - 1);
    const std::size_t blank = heading.find(' ');
    t.description = blank == std::string::npos ? "" : heading.substr(blank + 1);
    t.resources = resources[AddressText(dump.address)];
    templates.push_back(t);
  }
  return templates;
}

// `slot` packs device and function: slot 13 is device 1, function 5. The multi-function bit is
// cleared since it described the captured device; MarkMultiFunction sets it anew once all
// functions are placed.
void Place(std::vector<Placed>& placed, unsigned bus, unsigned slot, const Template& from) {
  Placed p;
  p.address = {bus, slot / 8, slot % 8};
  p.from = &from;
  p.config = from.config;
  p.config[kHeaderType] &= static_cast<std::uint8_t>(~kMultiFunction);
  placed.push_back(p);
}

// Sets the multi-function bit on every function of a device that has more
// than one, so that a scan looks past function 0.
void MarkMultiFunction(std::vector<Placed>& placed) {
  std::map<unsigned, unsigned> perDevice;
  // Bus and device in one key, the device in the low five bits: bus 1, device 2 gives 34.
  for (const Placed& p : placed) ++perDevice[p.address.bus << 5 | p.address.device];
  for (Placed& p : placed)
    if (perDevice[p.address.bus << 5 | p.address.device] > 1)
      p.config[kHeaderType] |= kMultiFunction;
}

// The captured host bridge, the plainest PCI-to-PCI bridge and the endpoints
// of the profile folder `source`.
struct Parts {
  // The pointers below point into this vector, so it must not grow once they are set. Moving a
  // Parts keeps them valid, copying one would not.
  std::vector<Template> templates;
  const Template* hostBridge = nullptr;
  const Template* bridge = nullptr;
  std::vector<const Template*> endpoints;
};

Parts ReadParts(const fs::path& source) {
  Parts parts;
  parts.templates = ReadTemplates(source);
  for (const Template& t : parts.templates) {
    // The top bit is the multi-function flag, not part of the layout. Layout 1 is a PCI-to-PCI
    // bridge; functions of layouts other than 0 and 1 are left out.
    const unsigned layout = t.config[kHeaderType] & 0x7F;
    // Base class 06, subclass 00 is a host bridge. The first one found is used as such, a further
    // one counts as an endpoint.
    const bool host = t.config[0x0B] == 0x06 && t.config[0x0A] == 0x00;
    if (layout == 1)
      parts.bridge = &t;  // the last one: the plainest bridge of a captured PC
    else if (layout == 0 && host && parts.hostBridge == nullptr)
      parts.hostBridge = &t;
    else if (layout == 0)
      parts.endpoints.push_back(&t);
  }
  if (parts.hostBridge == nullptr || parts.bridge == nullptr || parts.endpoints.empty())
    throw std::runtime_error(source.string() + " needs a host bridge, a bridge and an endpoint");
  return parts;
}

// The host bridge at 00:00.0 and `bridges` bridges on bus 0 from slot
// (device * 8 + function) `first` on, the i-th opening bus i + 1.
void PlaceBridges(std::vector<Placed>& placed, const Parts& parts, std::size_t bridges,
                  unsigned first) {
  Place(placed, 0, 0, *parts.hostBridge);
  for (std::size_t i = 0; i < bridges; ++i) {
    Place(placed, 0, static_cast<unsigned>(first + i), *parts.bridge);
    Placed& b = placed.back();
    b.config[kPrimaryBus] = 0;
    // No bridge lies behind another, so the highest bus below each is the one it opens. Callers
    // keep `bridges` at 255 or less, so the number fits the byte.
    b.config[kSecondaryBus] = b.config[kSubordinateBus] = static_cast<std::uint8_t>(i + 1);
  }
}

// Deletes whatever `target` holds and copies `source` afresh, so the two must be different
// folders. The multi-function bits are set here because they depend on the complete list.
void WriteProfile(const fs::path& source, std::vector<Placed>& placed, const fs::path& target) {
  MarkMultiFunction(placed);
  fs::remove_all(target);
  fs::copy(source, target, fs::copy_options::recursive);
  std::ofstream dump(target / "pci" / "lspci-xxx.txt", std::ios::trunc);
  std::ofstream resources(target / "pci" / "resources.txt", std::ios::trunc);
  for (const Placed& p : placed) {
    dump << AddressText(p.address) << ' ' << p.from->description << '\n';
    for (unsigned row = 0; row < 256; row += 16) {
      char line[64];
      int at = std::snprintf(line, sizeof line, "%02x:", row);
      for (unsigned i = 0; i < 16; ++i)
        at += std::snprintf(line + at, sizeof line - at, " %02x", p.config[row + i]);
      dump << line << '\n';
    }
    dump << '\n';
    resources << "0000:" << AddressText(p.address) << '\n';
    for (const std::string& line : p.from->resources) resources << line << '\n';
  }
  if (!dump || !resources) throw std::runtime_error("cannot write " + target.string());
}

}  // namespace

void WriteLargeProfile(const fs::path& source, std::size_t functions, const fs::path& target) {
  const Parts parts = ReadParts(source);
  if (functions < 3) throw std::runtime_error("a profile of at least 3 functions");

  // The host bridge and as few bridges as can hold the rest, a bus each.
  const std::size_t bridges = (functions - 1 + kFunctionsPerBus) / (kFunctionsPerBus + 1);
  // Bridges start at slot 8, as device 0 is the host bridge's, which leaves 31 devices of 8
  // functions.
  if (bridges > 31 * 8) throw std::runtime_error("too many functions for one bus of bridges");
  std::vector<Placed> placed;
  PlaceBridges(placed, parts, bridges, 8);
  // For 2048 functions there are (2047 + 256) / 257 = 8 bridges and 2039 endpoints: seven full
  // buses and 247 on the eighth.
  std::size_t left = functions - 1 - bridges;
  for (std::size_t i = 0; left > 0; ++i, --left)
    Place(placed, static_cast<unsigned>(1 + i / kFunctionsPerBus),
          static_cast<unsigned>(i % kFunctionsPerBus),
          *parts.endpoints[i % parts.endpoints.size()]);
  WriteProfile(source, placed, target);
}

void WriteSparseProfile(const fs::path& source, std::size_t functions, std::size_t buses,
                        const fs::path& target) {
  const Parts parts = ReadParts(source);
  if (buses < 2 || buses > kFunctionsPerBus)
    throw std::runtime_error("a sparse profile of 2 to 256 buses");
  const std::size_t secondary = buses - 1;
  // The first test also keeps `functions - buses` in the second from wrapping below zero.
  if (functions < buses + secondary || functions - buses > secondary * 32)
    throw std::runtime_error("a sparse profile of one to 32 endpoints on each bus behind bus 0");
  std::vector<Placed> placed;
  PlaceBridges(placed, parts, secondary, 1);
  // The endpoints dealt out over the buses behind the bridges, each a
  // device of its own (function 0) spread over the bus's 32 device numbers,
  // so that a scan meets mostly empty slots.
  const std::size_t endpoints = functions - buses;
  for (std::size_t bus = 0; bus < secondary; ++bus) {
    // The remainder goes to the first buses, one each: 10 endpoints over 4 buses are dealt 3, 3,
    // 2, 2.
    const std::size_t here = endpoints / secondary + (bus < endpoints % secondary ? 1 : 0);
    // Three endpoints land on devices 0, 10 and 21. With at most 32 a bus, no two share a device.
    // Adding the bus to the index starts neighbouring buses on different endpoints.
    for (std::size_t k = 0; k < here; ++k)
      Place(placed, static_cast<unsigned>(bus + 1), static_cast<unsigned>(k * 32 / here * 8),
            *parts.endpoints[(bus + k) % parts.endpoints.size()]);
  }
  WriteProfile(source, placed, target);
}

}  // namespace bench
