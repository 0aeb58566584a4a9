// Assembles the PCI bus from the [pci] section of the profile.
#include <bitset>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hardware/pci_config.h"
#include "virtualpc/core/attach.h"
#include "virtualpc/pci/pci_bus.h"
#include "virtualpc/pci/pci_dumps.h"

namespace vpc {
namespace {

unsigned AddressKey(const PciAddress& a) { return a.bus << 8 | a.device << 3 | a.function; }

std::string AddressText(const PciAddress& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x.%x", a.bus, a.device, a.function);
  return text;
}

std::uint32_t ConfigDword(const PciFunction& f, unsigned offset) {
  return f.config[offset] | f.config[offset + 1] << 8 | f.config[offset + 2] << 16 |
         static_cast<std::uint32_t>(f.config[offset + 3]) << 24;
}

void SetWritable(PciFunction& f, unsigned offset, std::uint32_t mask, unsigned bytes = 4) {
  for (unsigned i = 0; i < bytes; ++i)
    f.writable[offset + i] = static_cast<std::uint8_t>(mask >> (8 * i));
}

// The status error bits (parity, signalled and received aborts, system
// error, detected parity) are cleared by writing ones to them.
void SetStatus(PciFunction& f, unsigned offset) {
  f.clearedByOne[offset] = 0x00;
  f.clearedByOne[offset + 1] = 0xF9;
}

// The registers every function and each bridge layout implements beyond its
// decoders: the cache line size, latency timer and interrupt line are plain
// storage, the status register clears by ones, and a bridge keeps its bus
// numbers, windows and bridge control as the firmware programs them. The
// upper halves of a window are there only when its type bits say so.
void ApplyHeaderRegisters(PciFunction& f) {
  SetWritable(f, pci::kCacheLineSize, 0xFFFF, 2);  // cache line size, latency timer
  SetWritable(f, pci::kInterruptLine, 0xFF, 1);
  SetStatus(f, pci::kStatus);
  switch (f.HeaderLayout()) {
    case pci::kLayoutPciBridge:
      SetWritable(f, pci::kPrimaryBus,
                  0xFFFFFFFFu);                 // primary, secondary, subordinate bus, latency
      SetWritable(f, pci::kIoBase, 0xF0F0, 2);  // I/O base and limit, address bits 15 to 12
      SetStatus(f, pci::kSecondaryStatus);
      SetWritable(f, pci::kMemoryBase, 0xFFF0FFF0u);    // memory base and limit
      SetWritable(f, pci::kPrefetchBase, 0xFFF0FFF0u);  // prefetchable base and limit
      if ((f.config[pci::kPrefetchBase] & 0xF) == 1) {
        SetWritable(f, pci::kPrefetchBaseUpper, 0xFFFFFFFFu);
        SetWritable(f, pci::kPrefetchLimitUpper, 0xFFFFFFFFu);
      }
      if ((f.config[pci::kIoBase] & 0xF) == 1) SetWritable(f, pci::kIoBaseUpper, 0xFFFFFFFFu);
      SetWritable(f, pci::kBridgeControl, 0x0FFF, 2);
      break;
    case pci::kLayoutCardBusBridge:
      SetWritable(f, pci::kCardBusPciBus, 0xFFFFFFFFu);  // PCI, CardBus, subordinate bus, latency
      for (unsigned window = pci::kCardBusMemoryBase0; window <= pci::kCardBusMemoryLimit1;
           window += 4)
        SetWritable(f, window, 0xFFFFF000u);  // memory windows 0 and 1, 4 KB steps
      for (unsigned window = pci::kCardBusIoBase0; window <= pci::kCardBusIoLimit1; window += 4)
        SetWritable(f, window, 0xFFFFFFFCu);  // I/O windows 0 and 1
      SetWritable(f, pci::kBridgeControl, 0x07FF, 2);
      SetWritable(f, pci::kCardBusLegacyBase, 0xFFFFFFFEu);  // 16-bit legacy mode base, I/O
      break;
    default:
      break;
  }
}

// lspci -xxxx prints a function's 4096 bytes in about 14 KB of text: this
// holds some thousands of functions, far more than any real machine has.
constexpr FileLimit kDumpFile{64 << 20, "a dump file holds at most 64 MB"};

bool PowerOfTwo(std::uint64_t size) { return size != 0 && (size & (size - 1)) == 0; }

struct Sizes {
  std::array<std::uint64_t, 7> bytes{};  // six base address registers, then the ROM
};

// Writable bits as the function's decoders implement them: the base address
// registers keep their type bits and the bits below their region's size, the
// expansion ROM register its enable bit and the address bits above its size.
void ApplyDecoders(const ProfileTable& section, const std::string& key, PciFunction& f,
                   const Sizes& sizes, std::uint16_t commandMask) {
  f.writable[0x04] = static_cast<std::uint8_t>(commandMask);
  f.writable[0x05] = static_cast<std::uint8_t>(commandMask >> 8);
  const unsigned layout = f.HeaderLayout();
  const unsigned barCount = layout == 0 ? 6 : layout == 1 ? 2 : layout == 2 ? 1 : 0;
  // (Named only when a register is refused: a profile may hold thousands.)
  auto where = [&f] { return "function " + AddressText({f.bus, f.device, f.function}); };
  for (unsigned i = 0; i < barCount; ++i) {
    const unsigned offset = static_cast<unsigned>(pci::kBaseAddress0) + 4 * i;
    const std::uint32_t value = ConfigDword(f, offset);
    const std::uint64_t size = sizes.bytes[i];
    if (value == 0) continue;  // not decoded
    if (!PowerOfTwo(size))
      section.Fail(key, where() + " base address register " + std::to_string(i) +
                            " needs a power-of-two size (from bar_sizes or resources)");
    if (value & 1) {
      SetWritable(f, offset, static_cast<std::uint32_t>(~(size - 1)) & 0xFFFFFFFCu);
      continue;
    }
    const unsigned type = value >> 1 & 3;
    std::uint32_t mask = static_cast<std::uint32_t>(~(size - 1)) & 0xFFFFFFF0u;
    if (type == 1) mask &= 0x000FFFF0u;  // decoded below 1 MB only
    SetWritable(f, offset, mask);
    if (type == 2 && i + 1 < barCount) {
      SetWritable(f, offset + 4, static_cast<std::uint32_t>(~(size - 1) >> 32));
      ++i;
    }
  }
  const unsigned romOffset = layout == pci::kLayoutDevice      ? pci::kExpansionRom
                             : layout == pci::kLayoutPciBridge ? pci::kBridgeExpansionRom
                                                               : 0;
  if (romOffset != 0 && ConfigDword(f, romOffset) != 0) {
    const std::uint64_t size = sizes.bytes[6];
    if (!PowerOfTwo(size) || size < 2048)
      section.Fail(key, where() + " expansion ROM needs a power-of-two size of 2 KB or more");
    SetWritable(f, romOffset, (static_cast<std::uint32_t>(~(size - 1)) & 0xFFFFF800u) | 1u);
  }
}

// Bus 0 hangs off the host bridge; any other bus only behind a bridge (a
// PCI-to-PCI or CardBus bridge) on a reachable bus whose secondary to
// subordinate range holds it. Marked bus by bus until nothing changes, so
// that a profile of many bridges costs little even when none leads anywhere.
std::bitset<256> ReachableBuses(const std::vector<PciFunction>& all) {
  std::bitset<256> reachable;
  reachable[0] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (const PciFunction& f : all) {
      const unsigned layout = f.HeaderLayout();
      if ((layout != 1 && layout != 2) || !reachable[f.bus]) continue;
      for (unsigned bus = f.config[pci::kSecondaryBus]; bus <= f.config[pci::kSubordinateBus];
           ++bus) {
        if (bus <= f.bus || reachable[bus]) continue;
        reachable[bus] = true;
        grew = true;
      }
    }
  }
  return reachable;
}

// The configuration mechanisms and PCI BIOS of [pci]; the highest bus is
// filled in once the functions are known.
PciBus::Options ReadBusOptions(const ProfileTable& section) {
  PciBus::Options options;
  if (auto mechanisms = section.IntArray("mechanisms", 1, 2)) {
    options.mechanism1 = options.mechanism2 = false;
    for (std::int64_t m : *mechanisms) (m == 1 ? options.mechanism1 : options.mechanism2) = true;
  }
  options.bios = section.Bool("bios", true);
  options.biosMechanisms = static_cast<std::uint8_t>(section.Int(
      "bios_mechanisms", (options.mechanism1 ? 1 : 0) | (options.mechanism2 ? 2 : 0), 0, 0xFF));
  return options;
}

// Every file listed under `key`, read line by line into one list.
template <class Reader, class Entry>
std::vector<Entry> ReadListings(const ProfileTable& section, const std::string& key) {
  std::vector<Entry> entries;
  for (const std::string& name : section.StringArray(key).value_or(std::vector<std::string>{})) {
    Reader reader(entries);
    std::string error;
    section.ReadFileLines(key, name, kDumpFile,
                          [&](std::string_view lines) { return reader.Read(lines, error); });
    if (!error.empty()) section.Fail(key, ShownName(name) + ": " + error);
  }
  return entries;
}

// What the resource lists and [[pci.function]] entries say of the dumped
// functions, matched by address: the last resource list of an address, then
// every entry for it in order. An entry that matches no dump is an error.
class FunctionSettings {
 public:
  FunctionSettings(const ProfileTable& section, const std::vector<PciResources>& resources)
      : section_(section) {
    for (const PciResources& list : resources) listOf_[AddressKey(list.address)] = &list;
    for (const ProfileTable& entry : section.TableArray("function"))
      entries_.push_back(Read(entry));
    for (Entry& e : entries_) entriesOf_[AddressKey(e.address)].push_back(&e);
  }

  struct Decoders {
    Sizes sizes;
    std::uint16_t commandMask = kCommandMask;
  };
  Decoders Of(const PciAddress& address) {
    Decoders decoders;
    const unsigned key = AddressKey(address);
    if (auto list = listOf_.find(key); list != listOf_.end())
      decoders.sizes.bytes = list->second->sizes;
    auto entries = entriesOf_.find(key);
    if (entries == entriesOf_.end()) return decoders;
    for (Entry* e : entries->second) {
      e->used = true;
      if (e->barSizes)
        for (std::size_t i = 0; i < e->barSizes->size(); ++i)
          decoders.sizes.bytes[i] = static_cast<std::uint64_t>((*e->barSizes)[i]);
      if (e->romSize) decoders.sizes.bytes[6] = static_cast<std::uint64_t>(*e->romSize);
      decoders.commandMask = e->commandMask;
    }
    return decoders;
  }

  void CheckAllMatched() const {
    for (const Entry& e : entries_)
      if (!e.used) section_.Fail("function", AddressText(e.address) + " is in no dump");
  }

 private:
  // The command register bits a function implements when nothing says:
  // I/O, memory, bus master, parity and SERR enables.
  static constexpr std::uint16_t kCommandMask = 0x0147;

  struct Entry {
    PciAddress address;
    std::optional<std::vector<std::int64_t>> barSizes;
    std::optional<std::int64_t> romSize;
    std::uint16_t commandMask = kCommandMask;
    bool used = false;
  };

  static Entry Read(const ProfileTable& entry) {
    Entry e;
    std::string address = entry.String("address", "");
    if (!ParsePciAddress(address, e.address)) entry.Fail("address", "expected \"bb:dd.f\"");
    e.barSizes = entry.IntArray("bar_sizes", 0, std::int64_t{1} << 40);
    if (e.barSizes && e.barSizes->size() > 6) entry.Fail("bar_sizes", "at most six sizes");
    e.romSize = entry.Int("rom_size", 0, std::int64_t{1} << 31);
    e.commandMask = static_cast<std::uint16_t>(entry.Int("command_mask", kCommandMask, 0, 0xFFFF));
    return e;
  }

  const ProfileTable& section_;
  std::vector<Entry> entries_;  // kept in place: entriesOf_ points into it
  std::unordered_map<unsigned, const PciResources*> listOf_;
  std::unordered_map<unsigned, std::vector<Entry*>> entriesOf_;
};

// A dumped function as the bus replays it: its bytes, and the registers a
// write reaches as its header layout and decoders implement them.
void SetUpFunction(const ProfileTable& section, const PciDump& dump,
                   const FunctionSettings::Decoders& decoders, PciFunction& f) {
  f.bus = static_cast<std::uint8_t>(dump.address.bus);
  f.device = static_cast<std::uint8_t>(dump.address.device);
  f.function = static_cast<std::uint8_t>(dump.address.function);
  f.config = dump.config;
  ApplyHeaderRegisters(f);
  ApplyDecoders(section, "dumps", f, decoders.sizes, decoders.commandMask);
}

// Every function sits on a bus a bridge leads to; the highest bus for the
// PCI BIOS to report.
unsigned CheckBuses(const ProfileTable& section, const std::vector<PciFunction>& functions) {
  unsigned highestBus = 0;
  const std::bitset<256> reachable = ReachableBuses(functions);
  for (const PciFunction& f : functions) {
    if (!reachable[f.bus])
      section.Fail("dumps", "function " + AddressText({f.bus, f.device, f.function}) +
                                " is on a bus behind no bridge");
    if (f.bus > highestBus) highestBus = f.bus;
  }
  return highestBus;
}

// Mechanism 1 decodes 0xCF8-0xCFF; mechanism 2 its enable and forward
// registers there too, and the window 0xC000-0xCFFF.
void ClaimConfigurationPorts(Machine& machine, PciBus& bus) {
  const PciBus::Options& options = bus.options();
  if (options.mechanism1 || options.mechanism2) machine.ports().Claim(0xCF8, 0xCFF, &bus);
  if (options.mechanism2) machine.ports().Claim(0xC000, 0xCFFF, &bus);
}

// A configuration read or write of the BIOS does what a program would do
// itself: an address write to 0xCF8 and a data access, two bus cycles.
void AddPciBios(Machine& machine, PciBus& bus) {
  machine.interrupts().Add(0x1A, [&bus, &clock = machine.clock()](Registers& regs) {
    const Clock::Nanoseconds cycles = 2 * clock.PortAccessCost();
    if (bus.AnswerWordRead(regs)) {  // most calls of a scan, tried first
      clock.Advance(cycles);
      return true;
    }
    const bool access = regs.ah() == 0xB1 && regs.al() >= 0x08 && regs.al() <= 0x0D;
    if (access) clock.Advance(cycles);
    return bus.BiosCall(regs);
  });
}

}  // namespace

// [pci]
//   mechanisms = [1, 2]        configuration mechanisms the chipset decodes
//   bios = true                the PCI BIOS of INT 0x1A AH=0xB1
//   bios_mechanisms = 1        AL of AX=0xB101 (default: from mechanisms)
//   last_bus = 0               CL of AX=0xB101 (default: the highest bus)
//   dumps = ["pci/lspci-xxx.txt"]       configuration spaces
//   resources = ["pci/resources.txt"]   region sizes from the sysfs lists
//   [[pci.function]] address = "00:0d.0", bar_sizes = [...], rom_size = ...,
//                    command_mask = 0x0147
// Without the section the machine has no PCI: no mechanism, no BIOS.
PciBus& AttachPciBus(Machine& machine) {
  auto section = machine.profile().Root().Table("pci");
  if (!section) {
    PciBus::Options none;
    none.mechanism1 = false;
    none.bios = false;
    return machine.Add(std::make_unique<PciBus>(none));
  }
  PciBus::Options options = ReadBusOptions(*section);
  const std::vector<PciDump> dumps = ReadListings<LspciDumpReader, PciDump>(*section, "dumps");
  const std::vector<PciResources> resources =
      ReadListings<PciResourcesReader, PciResources>(*section, "resources");
  FunctionSettings settings(*section, resources);

  // Set up where the bus keeps them: a profile may hold thousands.
  std::vector<PciFunction> functions(dumps.size());
  for (std::size_t i = 0; i < dumps.size(); ++i)
    SetUpFunction(*section, dumps[i], settings.Of(dumps[i].address), functions[i]);
  settings.CheckAllMatched();
  const unsigned highestBus = CheckBuses(*section, functions);
  options.lastBus = static_cast<std::uint8_t>(section->Int("last_bus", highestBus, 0, 255));

  auto& bus = machine.Add(std::make_unique<PciBus>(options));
  if (const std::size_t added = bus.Add(std::move(functions)); added < dumps.size())
    section->Fail("dumps", "function " + AddressText(dumps[added].address) + " is dumped twice");
  ClaimConfigurationPorts(machine, bus);
  if (options.bios) AddPciBios(machine, bus);
  return bus;
}

}  // namespace vpc
