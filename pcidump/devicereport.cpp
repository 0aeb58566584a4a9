/*
 * Turns one function's configuration space into printed text. ReportFunction has the space read
 * into the run's image, drops a function that is absent, prints a heading and then either the
 * terse lines or the full decode, where the header type picks the layout printer. Field values
 * come from that image; the location is passed along so that base address and ROM sizes can be
 * measured on the live registers. The image is one buffer shared by the run, so a report must be
 * finished before the next function is read. Many lines are built from several print calls, which
 * makes the call order part of the format.
 */
#include "pcidump/devicereport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "hardware/pci_config.h"
#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "pcidump/bars.h"
#include "pcidump/capabilities.h"
#include "pcidump/configaccess.h"
#include "pcinames/database.h"
#include "pcinames/describe.h"

namespace talvik {
namespace {

// Indexed by class code. The 13 entries must stay in step with kSubclassLists and with the bounds
// in both lookup functions.
const char* const kClassNames[13] = {
    "reserved",        "disk",   "network",       "display",           "multimedia",
    "memory",          "bridge", "communication", "system peripheral", "input",
    "docking station", "CPU",    "serial bus"};

// The codes have gaps, such as 0x80 for "other", so a name is found by comparing codes and not by
// its position in the table.
struct SubclassName {
  std::uint8_t code;
  const char* name;
};

constexpr SubclassName kDisk[] = {{0x00, "SCSI"}, {0x01, "IDE"},  {0x02, "floppy"},
                                  {0x03, "IPI"},  {0x04, "RAID"}, {0x80, "other"}};
constexpr SubclassName kNetwork[] = {
    {0x00, "Ethernet"}, {0x01, "TokenRing"}, {0x02, "FDDI"}, {0x03, "ATM"}, {0x80, "other"}};
constexpr SubclassName kDisplay[] = {
    {0x00, "VGA"}, {0x01, "SuperVGA"}, {0x02, "XGA"}, {0x80, "other"}};
constexpr SubclassName kMultimedia[] = {{0x00, "video"}, {0x01, "audio"}, {0x80, "other"}};
constexpr SubclassName kMemory[] = {{0x00, "RAM"}, {0x01, "Flash memory"}, {0x80, "other"}};
constexpr SubclassName kBridge[] = {
    {0x00, "CPU/PCI"},   {0x01, "PCI/ISA"},     {0x02, "PCI/EISA"},
    {0x03, "PCI/MCA"},   {0x04, "PCI/PCI"},     {0x05, "PCI/PCMCIA"},
    {0x06, "PCI/NuBus"}, {0x07, "PCI/CardBus"}, {0x80, "other"}};
constexpr SubclassName kCommunication[] = {{0x00, "serial"}, {0x01, "parallel"}, {0x80, "other"}};
constexpr SubclassName kSystem[] = {
    {0x00, "PIC"}, {0x01, "DMAC"}, {0x02, "timer"}, {0x03, "RTC"}, {0x80, "other"}};
constexpr SubclassName kInput[] = {
    {0x00, "keyboard"}, {0x01, "digitizer"}, {0x02, "mouse"}, {0x80, "other"}};
constexpr SubclassName kDocking[] = {{0x00, "generic"}, {0x80, "other"}};
constexpr SubclassName kCpu[] = {{0x00, "386"},   {0x01, "486"},    {0x02, "Pentium"}, {0x03, "P6"},
                                 {0x10, "Alpha"}, {0x40, "coproc"}, {0x80, "other"}};
constexpr SubclassName kSerialBus[] = {{0x00, "Firewire"},      {0x01, "ACCESS.bus"},
                                       {0x02, "SSA"},           {0x03, "USB"},
                                       {0x04, "Fiber Channel"}, {0x80, "other"}};

// The tables differ in length and a plain pointer loses that length, so the count travels with it.
struct SubclassList {
  const SubclassName* names;
  std::size_t count;
};
// Takes the array by reference so that N is deduced: a row added to a table is counted without a
// second edit. kDisk, for example, yields a count of 6.
template <std::size_t N>
constexpr SubclassList List(const SubclassName (&names)[N]) {
  return {names, N};
}
// Position is the class code, in the order of kClassNames. Class 0 has a null table with count 0,
// so the search loop does not run and the lookup falls through to kNotFound.
constexpr SubclassList kSubclassLists[13] = {
    {nullptr, 0},   List(kDisk),   List(kNetwork),       List(kDisplay), List(kMultimedia),
    List(kMemory),  List(kBridge), List(kCommunication), List(kSystem),  List(kInput),
    List(kDocking), List(kCpu),    List(kSerialBus)};

// Position is the bit number; a set bit whose entry is nullptr prints nothing. A command word of
// 0x0007 gives " I/O-on mem-on busmstr".
const char* const kCommandNames[16] = {"I/O-on",     "mem-on",    "busmstr",    "spec-cyc",
                                       "invalidate", "VGAsnoop",  "parity-err", "wait-cyc",
                                       "sys-err",    "fast-trns", nullptr,      nullptr,
                                       nullptr,      nullptr,     nullptr,      nullptr};
// Used for the primary and the secondary status alike. Bits 9 and 10 have no name here because
// together they form the DEVSEL timing, which PrintStatus prints through kTimingNames.
const char* const kStatusNames[16] = {nullptr,      nullptr,     nullptr,    nullptr,
                                      "CapList",    "66Mhz",     "UDF",      "fast-trns",
                                      "parity-err", nullptr,     nullptr,    "sig-abort",
                                      "rcv-abort",  "mst-abort", "sig-serr", "det-parity"};
const char* const kBridgeControlNames[8] = {"parity-resp", nullptr,     "ISA",       "VGA",
                                            nullptr,       "mst-abort", "bus-reset", "fast-b2b"};
// One entry for each value of a two-bit field, so the masked index cannot run past the end.
const char* const kTimingNames[4] = {"fast", "med", "slow", "???"};

// The dword fields print with "%8.08lX".
unsigned long Long(std::uint32_t value) { return value; }

// The numbers of the command line are 16-bit integers of the DOS program:
// a negative one prints as four hexadecimal digits, FFFF for -1.
unsigned AsWord(int number) { return static_cast<std::uint16_t>(number); }

// `format` supplies the label and must hold exactly one conversion for an unsigned; this function
// ends the line. A status of 0x0290 has bits 4, 7 and 9 set and is followed by " CapList fast-trns
// (med)".
void PrintStatus(const char* format, unsigned status) {
  PrintOut(format, status);
  PrintBitNames(status, kStatusNames, 16);
  // The shift binds tighter than the mask: the field is moved down first, then cut to its two
  // bits.
  PrintOut(" (%s)\n", kTimingNames[status >> pci::kStatusDevselShift & 3]);
}

// Six dwords per row, from `start` to the end of the space.
// `digits` upper-case hex digits of `value`, zero-padded as %0*X pads them,
// at `at`; returns the end.
char* PutHex(char* at, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Filling from the right makes leading zeros come out by themselves. Bits above the requested
  // digits are dropped, and no terminator is written.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 0xF];
  return at + digits;
}

// The rows of dwords are formatted here and written in one piece: a full
// report writes a few dozen of them for every function.
void PrintRegisterDump(const ConfigImage& image, unsigned start) {
  static constexpr char kHeading[] = "Device-Specific Data:\n ";
  // The heading, the first row's offset, ten bytes a dword and five a row.
  char text[sizeof kHeading + 3 + kConfigSpaceSize / 4 * 10 + kConfigSpaceSize / 24 * 5 + 2];
  // The heading is copied without its terminator so that the rows follow on directly. Its last
  // character is the space that later rows write before their offset.
  char* at = std::copy(kHeading, kHeading + sizeof kHeading - 1, text);
  at = PutHex(at, start, 2);
  *at++ = ':';
  for (unsigned offset = start, i = 0; offset < kConfigSpaceSize; offset += 4, ++i) {
    *at++ = ' ';
    at = PutHex(at, image.Dword(offset), 8);
    *at++ = ' ';
    // Starts a new row after every sixth dword. A dump from 0x40 has 48 dwords, the last with i =
    // 47; the second condition keeps it from opening an empty row labelled with an offset past the
    // end.
    if (i % 6 == 5 && i < 47) {
      *at++ = '\n';
      *at++ = ' ';
      at = PutHex(at, offset + 4, 2);
      *at++ = ':';
    }
  }
  *at++ = '\n';
  *at = '\0';
  PrintOut("%s", text);
}

// The capability pointer byte has a meaning only when this status bit is set, so callers test it
// before they follow the pointer.
bool HasCapabilityList(const ConfigImage& image) {
  return (image.Word(pci::kStatus) & pci::kStatusCapabilityList) != 0;
}

void PrintDeviceHeader(PciLocation location, const ConfigImage& image) {
  PrintOut("SubsysVendor:    %4.04X\tSubsysDevice: %4.04X\n", image.Word(pci::kSubsystemVendorId),
           image.Word(pci::kSubsystemId));
  std::uint32_t bars[pci::kDeviceBaseAddresses];
  for (int i = 0; i < pci::kDeviceBaseAddresses; ++i)
    bars[i] = image.Dword(pci::kBaseAddress0 + std::size_t{4} * i);
  // The values shown are those captured in the image; the location lets the lengths be measured on
  // the device itself.
  PrintBaseAddresses(location, bars);
  PrintOut("CardBus:     %8.08lX\tExpansionROM: %8.08lX ", Long(image.Dword(pci::kCardBusCis)),
           Long(image.Dword(pci::kExpansionRom)));
  // Continues the line left open by the print above, so it has to come directly after it.
  PrintExpansionRom(location, pci::kExpansionRom);
  PrintOut("\n");
  PrintOut("INTline:\t   %2.02X\tINTpin:       %2.02X\n", image.Byte(pci::kInterruptLine),
           image.Byte(pci::kInterruptPin));
  PrintOut("MinGrant:\t   %2.02X\tMaxLatency:   %2.02X\n", image.Byte(pci::kMinGrant),
           image.Byte(pci::kMaxLatency));
  PrintRegisterDump(image, pci::kDeviceSpecific);
  if (HasCapabilityList(image)) PrintCapabilityList(image.Byte(pci::kCapabilityPointer), image);
}

void PrintBridgeHeader(PciLocation location, const ConfigImage& image) {
  PrintOut("PrimaryBus:\t   %2.02X\tSecondaryBus:\t%2.02X\tSubordinBus: %2.02X\n",
           image.Byte(pci::kPrimaryBus), image.Byte(pci::kSecondaryBus),
           image.Byte(pci::kSubordinateBus));
  PrintOut("SecLatency:\t   %2.02X\tExpansion ROM: %8.08lX ", image.Byte(pci::kSecondaryLatency),
           Long(image.Dword(pci::kBridgeExpansionRom)));
  PrintExpansionRom(location, pci::kBridgeExpansionRom);
  PrintOut("\n");
  PrintStatus("SecStatus:\t %4.04X =", image.Word(pci::kSecondaryStatus));
  PrintOut("BridgeCntrl:\t %4.04X =", image.Word(pci::kBridgeControl));
  PrintBitNames(image.Word(pci::kBridgeControl), kBridgeControlNames, 8);
  PrintOut("\n");
  // This window has no upper address registers, hence the zeros; the prefetchable window below
  // passes its real upper halves.
  PrintMemoryWindow("MemBase/Limit: ", image.Word(pci::kMemoryBase), 0,
                    image.Word(pci::kMemoryLimit), 0);
  PrintOut("\t");
  // Base and limit take one call each because either byte carries its own type nibble; the "/"
  // label joins them on the line.
  PrintIoWindow("IObase/limit: ", image.Byte(pci::kIoBase), image.Word(pci::kIoBaseUpper));
  PrintIoWindow("/", image.Byte(pci::kIoLimit), image.Word(pci::kIoLimitUpper));
  PrintOut("\n");
  PrintMemoryWindow("PrefBase/Limit:", image.Word(pci::kPrefetchBase),
                    image.Dword(pci::kPrefetchBaseUpper), image.Word(pci::kPrefetchLimit),
                    image.Dword(pci::kPrefetchLimitUpper));
  PrintOut("\tINTline:  %2.02X\tINTpin:  %2.02X\n", image.Byte(pci::kInterruptLine),
           image.Byte(pci::kInterruptPin));
  // This layout has two base address registers. The other four are passed as 0 because
  // PrintBaseAddresses expects six values.
  const std::uint32_t bars[pci::kDeviceBaseAddresses] = {
      image.Dword(pci::kBaseAddress0), image.Dword(pci::kBaseAddress0 + 4), 0, 0, 0, 0};
  PrintBaseAddresses(location, bars);
  PrintRegisterDump(image, pci::kDeviceSpecific);
}

// Takes no location: everything here is printed from the image and nothing is sized on the device.
void PrintCardBusHeader(const ConfigImage& image) {
  PrintOut("SubsysVendor: %4.04X\tSubsysDevice: %4.04X\n",
           image.Word(pci::kCardBusSubsystemVendorId), image.Word(pci::kCardBusSubsystemId));
  PrintOut("PCI bus: %2.02X\tCardBus bus: %2.02X\tSubordBus: %2.02X\tLatency: %2.02X\n",
           image.Byte(pci::kCardBusPciBus), image.Byte(pci::kCardBusBus),
           image.Byte(pci::kCardBusSubordinateBus), image.Byte(pci::kCardBusLatency));
  PrintOut("Memory0: %8.08lX bytes at %8.08lX\n", Long(image.Dword(pci::kCardBusMemoryLimit0)),
           Long(image.Dword(pci::kCardBusMemoryBase0)));
  PrintOut("Memory1: %8.08lX bytes at %8.08lX\n", Long(image.Dword(pci::kCardBusMemoryLimit1)),
           Long(image.Dword(pci::kCardBusMemoryBase1)));
  PrintOut("I/O range 0: %4.04X ports at %4.04X\n", image.Word(pci::kCardBusIoLimit0),
           image.Word(pci::kCardBusIoBase0));
  PrintOut("I/O range 1: %4.04X ports at %4.04X\n", image.Word(pci::kCardBusIoLimit1),
           image.Word(pci::kCardBusIoBase1));
  PrintOut("INTline:  %2.02X\tINTpin:  %2.02X\tBridgeCntrl: %4.04X\n",
           image.Byte(pci::kInterruptLine), image.Byte(pci::kInterruptPin),
           image.Word(pci::kBridgeControl));
  PrintOut("Legacy Mode base address: %8.08lX\n", Long(image.Dword(pci::kCardBusLegacyBase)));
  PrintRegisterDump(image, pci::kCardBusDeviceSpecific);
  // This layout keeps its capability pointer at a different offset from the device header; the
  // list itself is walked the same way.
  if (HasCapabilityList(image))
    PrintCapabilityList(image.Byte(pci::kCardBusCapabilityPointer), image);
}

}  // namespace

const char* LookupClassName(unsigned classCode) {
  return classCode < 13 ? kClassNames[classCode] : kNotFound;
}

// Class 0x06 with subclass 0x04 gives "PCI/PCI"; class 0x01 with subclass 0x05 matches no row and
// gives kNotFound. The range check has to precede the indexing, since the class code comes
// straight from the device.
const char* LookupSubclassName(unsigned classCode, unsigned subclassCode) {
  if (classCode >= 13) return kNotFound;
  const SubclassList& list = kSubclassLists[classCode];
  for (std::size_t i = 0; i < list.count; ++i)
    if (list.names[i].code == subclassCode) return list.names[i].name;
  return kNotFound;
}

// `names` must have at least `count` entries; bits from `count` upward are ignored.
void PrintBitNames(unsigned value, const char* const* names, int count) {
  for (int bit = 0; bit < count; ++bit)
    if ((value >> bit & 1) && names[bit] != nullptr) PrintOut(" %s", names[bit]);
}

// The low nibble of the byte is the address type, 0 for 16-bit and 1 for 32-bit; the high nibble
// is address bits 12 to 15. With 0xD0 it prints D000; with 0xD1 and an upper word of 0x0001 it
// prints 0001D000.
void PrintIoWindow(const char* label, std::uint8_t ioByte, std::uint16_t upper) {
  PrintOut("%s", label);
  const unsigned low = (ioByte & 0xF0u) * 256;
  switch (ioByte & 0xF) {
    case 0:
      PrintOut("%4.04X", low);
      break;
    case 1:
      // Without the cast the 16-bit value would be promoted to a signed int, and an upper word of
      // 0x8000 or more would overflow in the multiplication.
      PrintOut("%8.08lX", static_cast<unsigned long>(upper) * 65536 + low);
      break;
    default:
      PrintOut("<invalid>");
      break;
  }
}

// Each register holds the top 16 bits of a 32-bit address, with the type in its low nibble, so the
// low four hex digits are printed as literal zeros. A base of 0xE000 and a limit of 0xE0F0 give "
// E0000000/E0F00000". Type 1 puts the upper dword in front, making 16 digits.
void PrintMemoryWindow(const char* label, std::uint16_t base, std::uint32_t baseUpper,
                       std::uint16_t limit, std::uint32_t limitUpper) {
  PrintOut("%s", label);
  const char* lead = " ";
  // Base and limit are each judged by their own type nibble, so one may print as invalid while the
  // other shows an address.
  for (auto [word, upper] : {std::pair{base, baseUpper}, std::pair{limit, limitUpper}}) {
    switch (word & 0xF) {
      case 0:
        PrintOut("%s%4.04X0000", lead, word & 0xFFF0u);
        break;
      case 1:
        PrintOut("%s%8.08lX%4.04X0000", lead, static_cast<unsigned long>(upper), word & 0xFFF0u);
        break;
      default:
        PrintOut("%s<invalid>", lead);
        break;
    }
    lead = "/";
  }
}

namespace {

// Gives nullptr for an unknown layout; the heading then prints the number instead.
const char* LayoutName(unsigned layout) {
  switch (layout) {
    case pci::kLayoutDevice:
      return "non-bridge";
    case pci::kLayoutPciBridge:
      return "PCI-PCI bridge";
    case pci::kLayoutCardBusBridge:
      return "CardBus bridge";
    default:
      return nullptr;
  }
}

// "PCI bus 00 device 07 function 01:  Header Type 'non-bridge' (multi-func)";
// a function of a multi-function device says so for the rest of the device.
void PrintHeading(PciLocation location, const ConfigImage& image, bool& multiFunction) {
  const unsigned layout = image.Byte(pci::kHeaderType) & pci::kLayoutMask;
  PrintOut("PCI bus %2.02X device %2.02X function %2.02X:  ", AsWord(location.bus),
           AsWord(location.device), AsWord(location.function));
  PrintOut("Header Type '");
  if (const char* name = LayoutName(layout))
    PrintOut("%s", name);
  else
    PrintOut("other [%2.02X]", layout);
  // Set but not cleared here: the caller resets the flag for each device. It must be updated
  // before the next line prints it.
  if (image.Byte(pci::kHeaderType) & pci::kMultiFunction) multiFunction = true;
  PrintOut("' (%s-func)\n", multiFunction ? "multi" : "single");
}

// Holds pointers without owning the text; a copy of the record shares the same strings.
struct FunctionNames {
  const char* className;
  const char* subclassName;
  const char* vendorName;
  const char* deviceName;
};

// Class and subclass come from the tables above, vendor and device from the name database. The
// device lookup needs the vendor too, because device numbers are assigned by each vendor
// separately.
FunctionNames NamesOf(const ConfigImage& image) {
  const unsigned classCode = image.Byte(pci::kClassCode);
  const std::uint16_t vendorId = image.Word(pci::kVendorId);
  return {LookupClassName(classCode), LookupSubclassName(classCode, image.Byte(pci::kSubclass)),
          LookupVendorName(vendorId), LookupDeviceName(vendorId, image.Word(pci::kDeviceId))};
}

// Two lines: vendor and device (numbered when the name list lacks them)
// beside class, subclass, interface and revision.
void PrintTerse(const ConfigImage& image, FunctionNames names) {
  // `names` is a by-value copy, so pointing it at these local buffers does not reach the caller.
  // The longest texts, with four hex digits, take 14 and 16 bytes with their terminators.
  char vendorText[16], deviceText[20];
  if (std::strcmp(names.vendorName, kNotFound) == 0) {
    std::snprintf(vendorText, sizeof vendorText, "(Vendor %4.04X)", image.Word(pci::kVendorId));
    names.vendorName = vendorText;
  }
  if (std::strcmp(names.deviceName, kNotFound) == 0) {
    std::snprintf(deviceText, sizeof deviceText, "(DeviceID %4.04X)", image.Word(pci::kDeviceId));
    names.deviceName = deviceText;
  }
  // Each name is both padded and cut to a fixed width, so the columns stay put whatever the name's
  // length. A program that reads these lines by column depends on the widths. Octal 272 is the
  // double vertical bar of the DOS character set.
  PrintOut(
      "%-38.38s \272 Class %2.02X: %-20.20s\tI/F: %2.02X\n%-38.38s \272 SubCl %2.02X: "
      "%-20.20s\tRev: %2.02X\n",
      names.vendorName, image.Byte(pci::kClassCode), names.className,
      image.Byte(pci::kProgrammingInterface), names.deviceName, image.Byte(pci::kSubclass),
      names.subclassName, image.Byte(pci::kRevision));
}

// The registers every header layout shares: identity, command, status,
// cache line, latency and BIST.
void PrintCommonRegisters(const ConfigImage& image, const FunctionNames& names) {
  PrintOut("Vendor:\t%4.04X\t%-50.50s\n", image.Word(pci::kVendorId), names.vendorName);
  PrintOut("Device:\t%4.04X\t%-50.50s\n", image.Word(pci::kDeviceId), names.deviceName);
  PrintOut("Class:\t  %2.02X\t%-20.20s\tRevision:\t%2.02X\n", image.Byte(pci::kClassCode),
           names.className, image.Byte(pci::kRevision));
  PrintOut("SubClass: %2.02X\t%-20.20s\tProgramI/F:\t%2.02X\n", image.Byte(pci::kSubclass),
           names.subclassName, image.Byte(pci::kProgrammingInterface));
  PrintOut("CommandReg:\t %4.04X =", image.Word(pci::kCommand));
  PrintBitNames(image.Word(pci::kCommand), kCommandNames, 16);
  // The leading newline in the format closes the command register line, which the bit names above
  // left open.
  PrintStatus("\nStatus Reg:\t %4.04X =", image.Word(pci::kStatus));
  PrintOut("CacheLine:\t   %2.02X\tLatency:\t%2.02X\tBIST:\t     %2.02X\n",
           image.Byte(pci::kCacheLineSize), image.Byte(pci::kLatencyTimer), image.Byte(pci::kBist));
}

// The rest of the header, as its layout arranges it.
void PrintLayoutRegisters(PciLocation location, const ConfigImage& image) {
  // The multi-function flag shares this byte and must be masked off, or a multi-function device
  // would match none of the cases.
  const unsigned layout = image.Byte(pci::kHeaderType) & pci::kLayoutMask;
  switch (layout) {
    case pci::kLayoutDevice:
      PrintDeviceHeader(location, image);
      break;
    case pci::kLayoutPciBridge:
      PrintBridgeHeader(location, image);
      break;
    case pci::kLayoutCardBusBridge:
      PrintCardBusHeader(image);
      break;
    default:
      PrintOut("Unknown header format %2.02X!\n", layout);
      break;
  }
}

}  // namespace

// `single` marks a request for one named function: absence is then reported and the closing blank
// line is left out. During a scan the result decides whether the next function number is tried, so
// a single-function device ends after function 0.
bool ReportFunction(PciLocation location, bool single, bool& multiFunction) {
  const ConfigImage* read = ReadConfigSpace(location);
  // An absent function reads as all ones, hence the test for 0xFFFF. The null test must come
  // first, as a failed read leaves no image to look at.
  if (read == nullptr || read->Word(pci::kVendorId) == 0xFFFF ||
      read->Word(pci::kDeviceId) == 0xFFFF) {
    if (single)
      PrintOut("No PCI device at bus %2.02X device %2.02X function %2.02X\n", AsWord(location.bus),
               AsWord(location.device), AsWord(location.function));
    return false;
  }
  // The rule separates reports, so it is skipped before the first one. The flag changes only once
  // a function is known to be present; absent ones leave it alone.
  if (!State().firstReport)
    PrintOut("-----------------------------------------------------------\n");
  State().firstReport = false;

  const ConfigImage& image = *read;
  PrintHeading(location, image, multiFunction);
  const FunctionNames names = NamesOf(image);
  // Terse mode returns before the layout printers run, so no register is sized by writing to it,
  // and no blank line follows.
  if (Settings().terse) {
    PrintTerse(image, names);
    return multiFunction;
  }
  PrintCommonRegisters(image, names);
  PrintLayoutRegisters(location, image);
  if (Settings().verbose)
    DescribeDevice(image.Word(pci::kVendorId), image.Word(pci::kDeviceId), image.bytes.data());
  if (!single) PrintOut("\n");
  return multiFunction;
}

}  // namespace talvik
