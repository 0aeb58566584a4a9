#include "pcidump/devicereport.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "pcidump/bars.h"
#include "pcidump/capabilities.h"
#include "pcidump/configaccess.h"
#include "pcinames/database.h"
#include "pcinames/describe.h"

namespace talvik {
namespace {

const char* const kClassNames[13] = {
    "reserved",        "disk",   "network",       "display",           "multimedia",
    "memory",          "bridge", "communication", "system peripheral", "input",
    "docking station", "CPU",    "serial bus"};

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

struct SubclassList {
  const SubclassName* names;
  std::size_t count;
};
template <std::size_t N>
constexpr SubclassList List(const SubclassName (&names)[N]) {
  return {names, N};
}
constexpr SubclassList kSubclassLists[13] = {
    {nullptr, 0},   List(kDisk),   List(kNetwork),       List(kDisplay), List(kMultimedia),
    List(kMemory),  List(kBridge), List(kCommunication), List(kSystem),  List(kInput),
    List(kDocking), List(kCpu),    List(kSerialBus)};

const char* const kCommandNames[16] = {"I/O-on",     "mem-on",    "busmstr",    "spec-cyc",
                                       "invalidate", "VGAsnoop",  "parity-err", "wait-cyc",
                                       "sys-err",    "fast-trns", nullptr,      nullptr,
                                       nullptr,      nullptr,     nullptr,      nullptr};
const char* const kStatusNames[16] = {nullptr,      nullptr,     nullptr,    nullptr,
                                      "CapList",    "66Mhz",     "UDF",      "fast-trns",
                                      "parity-err", nullptr,     nullptr,    "sig-abort",
                                      "rcv-abort",  "mst-abort", "sig-serr", "det-parity"};
const char* const kBridgeControlNames[8] = {"parity-resp", nullptr,     "ISA",       "VGA",
                                            nullptr,       "mst-abort", "bus-reset", "fast-b2b"};
const char* const kTimingNames[4] = {"fast", "med", "slow", "???"};

unsigned Byte(const std::uint8_t* image, unsigned offset) { return image[offset]; }
unsigned Word(const std::uint8_t* image, unsigned offset) { return ImageWord(image, offset); }
unsigned long Dword(const std::uint8_t* image, unsigned offset) {
  return ImageDword(image, offset);
}

// The numbers of the command line are 16-bit integers of the DOS program:
// a negative one prints as four hexadecimal digits, FFFF for -1.
unsigned AsWord(int number) { return static_cast<std::uint16_t>(number); }

void PrintStatus(const char* format, unsigned status) {
  PrintOut(format, status);
  PrintBitNames(status, kStatusNames, 16);
  PrintOut(" (%s)\n", kTimingNames[status >> 9 & 3]);
}

// Six dwords per row, from `start` to the end of the space.
void PrintRegisterDump(const std::uint8_t* image, unsigned start) {
  PrintOut("Device-Specific Data:\n %2.02X:", start);
  for (unsigned offset = start, i = 0; offset < kConfigSpaceSize; offset += 4, ++i) {
    PrintOut(" %8.08lX ", Dword(image, offset));
    if (i % 6 == 5 && i < 47) PrintOut("\n %2.02X:", offset + 4);
  }
  PrintOut("\n");
}

void PrintDeviceHeader(PciLocation location, const std::uint8_t* image) {
  PrintOut("SubsysVendor:    %4.04X\tSubsysDevice: %4.04X\n", Word(image, 0x2C), Word(image, 0x2E));
  std::uint32_t bars[6];
  for (unsigned i = 0; i < 6; ++i) bars[i] = ImageDword(image, 0x10 + 4 * i);
  PrintBaseAddresses(location, bars);
  PrintOut("CardBus:     %8.08lX\tExpansionROM: %8.08lX ", Dword(image, 0x28), Dword(image, 0x30));
  PrintExpansionRom(location, 0x30);
  PrintOut("\n");
  PrintOut("INTline:\t   %2.02X\tINTpin:       %2.02X\n", Byte(image, 0x3C), Byte(image, 0x3D));
  PrintOut("MinGrant:\t   %2.02X\tMaxLatency:   %2.02X\n", Byte(image, 0x3E), Byte(image, 0x3F));
  PrintRegisterDump(image, 0x40);
  if (Word(image, 0x06) & 0x10) PrintCapabilityList(image[0x34], image);
}

void PrintBridgeHeader(PciLocation location, const std::uint8_t* image) {
  PrintOut("PrimaryBus:\t   %2.02X\tSecondaryBus:\t%2.02X\tSubordinBus: %2.02X\n",
           Byte(image, 0x18), Byte(image, 0x19), Byte(image, 0x1A));
  PrintOut("SecLatency:\t   %2.02X\tExpansion ROM: %8.08lX ", Byte(image, 0x1B),
           Dword(image, 0x38));
  PrintExpansionRom(location, 0x38);
  PrintOut("\n");
  PrintStatus("SecStatus:\t %4.04X =", Word(image, 0x1E));
  PrintOut("BridgeCntrl:\t %4.04X =", Word(image, 0x3E));
  PrintBitNames(Word(image, 0x3E), kBridgeControlNames, 8);
  PrintOut("\n");
  PrintMemoryWindow("MemBase/Limit: ", static_cast<std::uint16_t>(Word(image, 0x20)), 0,
                    static_cast<std::uint16_t>(Word(image, 0x22)), 0);
  PrintOut("\t");
  PrintIoWindow("IObase/limit: ", image[0x1C], static_cast<std::uint16_t>(Word(image, 0x30)));
  PrintIoWindow("/", image[0x1D], static_cast<std::uint16_t>(Word(image, 0x32)));
  PrintOut("\n");
  PrintMemoryWindow("PrefBase/Limit:", static_cast<std::uint16_t>(Word(image, 0x24)),
                    ImageDword(image, 0x28), static_cast<std::uint16_t>(Word(image, 0x26)),
                    ImageDword(image, 0x2C));
  PrintOut("\tINTline:  %2.02X\tINTpin:  %2.02X\n", Byte(image, 0x3C), Byte(image, 0x3D));
  const std::uint32_t bars[6] = {ImageDword(image, 0x10), ImageDword(image, 0x14), 0, 0, 0, 0};
  PrintBaseAddresses(location, bars);
  PrintRegisterDump(image, 0x40);
}

void PrintCardBusHeader(const std::uint8_t* image) {
  PrintOut("SubsysVendor: %4.04X\tSubsysDevice: %4.04X\n", Word(image, 0x40), Word(image, 0x42));
  PrintOut("PCI bus: %2.02X\tCardBus bus: %2.02X\tSubordBus: %2.02X\tLatency: %2.02X\n",
           Byte(image, 0x18), Byte(image, 0x19), Byte(image, 0x1A), Byte(image, 0x1B));
  PrintOut("Memory0: %8.08lX bytes at %8.08lX\n", Dword(image, 0x20), Dword(image, 0x1C));
  PrintOut("Memory1: %8.08lX bytes at %8.08lX\n", Dword(image, 0x28), Dword(image, 0x24));
  PrintOut("I/O range 0: %4.04X ports at %4.04X\n", Word(image, 0x30), Word(image, 0x2C));
  PrintOut("I/O range 1: %4.04X ports at %4.04X\n", Word(image, 0x38), Word(image, 0x34));
  PrintOut("INTline:  %2.02X\tINTpin:  %2.02X\tBridgeCntrl: %4.04X\n", Byte(image, 0x3C),
           Byte(image, 0x3D), Word(image, 0x3E));
  PrintOut("Legacy Mode base address: %8.08lX\n", Dword(image, 0x44));
  PrintRegisterDump(image, 0x80);
  if (Word(image, 0x06) & 0x10) PrintCapabilityList(image[0x14], image);
}

}  // namespace

const char* LookupClassName(unsigned classCode) {
  return classCode < 13 ? kClassNames[classCode] : kNotFound;
}

const char* LookupSubclassName(unsigned classCode, unsigned subclassCode) {
  if (classCode >= 13) return kNotFound;
  const SubclassList& list = kSubclassLists[classCode];
  for (std::size_t i = 0; i < list.count; ++i)
    if (list.names[i].code == subclassCode) return list.names[i].name;
  return kNotFound;
}

void PrintBitNames(unsigned value, const char* const* names, int count) {
  for (int bit = 0; bit < count; ++bit)
    if ((value >> bit & 1) && names[bit] != nullptr) PrintOut(" %s", names[bit]);
}

void PrintIoWindow(const char* label, std::uint8_t ioByte, std::uint16_t upper) {
  PrintOut("%s", label);
  const unsigned low = (ioByte & 0xF0u) * 256;
  switch (ioByte & 0xF) {
    case 0:
      PrintOut("%4.04X", low);
      break;
    case 1:
      PrintOut("%8.08lX", static_cast<unsigned long>(upper) * 65536 + low);
      break;
    default:
      PrintOut("<invalid>");
      break;
  }
}

void PrintMemoryWindow(const char* label, std::uint16_t base, std::uint32_t baseUpper,
                       std::uint16_t limit, std::uint32_t limitUpper) {
  PrintOut("%s", label);
  const char* lead = " ";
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

bool ReportFunction(PciLocation location, bool single, bool& multiFunction) {
  const std::uint8_t* image = ReadConfigSpace(location);
  if (image == nullptr || Word(image, 0x00) == 0xFFFF || Word(image, 0x02) == 0xFFFF) {
    if (single)
      PrintOut("No PCI device at bus %2.02X device %2.02X function %2.02X\n", AsWord(location.bus),
               AsWord(location.device), AsWord(location.function));
    return false;
  }
  if (!State().firstReport)
    PrintOut("-----------------------------------------------------------\n");
  State().firstReport = false;

  const unsigned layout = Byte(image, 0x0E) & 0x7F;
  PrintOut("PCI bus %2.02X device %2.02X function %2.02X:  ", AsWord(location.bus),
           AsWord(location.device), AsWord(location.function));
  PrintOut("Header Type '");
  if (layout == 0)
    PrintOut("non-bridge");
  else if (layout == 1)
    PrintOut("PCI-PCI bridge");
  else if (layout == 2)
    PrintOut("CardBus bridge");
  else
    PrintOut("other [%2.02X]", layout);
  if (Byte(image, 0x0E) & 0x80) multiFunction = true;
  PrintOut("' (%s-func)\n", multiFunction ? "multi" : "single");

  const std::uint16_t vendorId = static_cast<std::uint16_t>(Word(image, 0x00));
  const std::uint16_t deviceId = static_cast<std::uint16_t>(Word(image, 0x02));
  const unsigned classCode = Byte(image, 0x0B), subclass = Byte(image, 0x0A);
  const char* className = LookupClassName(classCode);
  const char* subclassName = LookupSubclassName(classCode, subclass);
  const char* vendorName = LookupVendorName(vendorId);
  const char* deviceName = LookupDeviceName(vendorId, deviceId);

  if (Settings().terse) {
    char vendorText[16], deviceText[20];
    if (std::strcmp(vendorName, kNotFound) == 0) {
      std::snprintf(vendorText, sizeof vendorText, "(Vendor %4.04X)", vendorId);
      vendorName = vendorText;
    }
    if (std::strcmp(deviceName, kNotFound) == 0) {
      std::snprintf(deviceText, sizeof deviceText, "(DeviceID %4.04X)", deviceId);
      deviceName = deviceText;
    }
    PrintOut(
        "%-38.38s \272 Class %2.02X: %-20.20s\tI/F: %2.02X\n%-38.38s \272 SubCl %2.02X: "
        "%-20.20s\tRev: %2.02X\n",
        vendorName, classCode, className, Byte(image, 0x09), deviceName, subclass, subclassName,
        Byte(image, 0x08));
    return multiFunction;
  }

  PrintOut("Vendor:\t%4.04X\t%-50.50s\n", vendorId, vendorName);
  PrintOut("Device:\t%4.04X\t%-50.50s\n", deviceId, deviceName);
  PrintOut("Class:\t  %2.02X\t%-20.20s\tRevision:\t%2.02X\n", classCode, className,
           Byte(image, 0x08));
  PrintOut("SubClass: %2.02X\t%-20.20s\tProgramI/F:\t%2.02X\n", subclass, subclassName,
           Byte(image, 0x09));
  PrintOut("CommandReg:\t %4.04X =", Word(image, 0x04));
  PrintBitNames(Word(image, 0x04), kCommandNames, 16);
  PrintStatus("\nStatus Reg:\t %4.04X =", Word(image, 0x06));
  PrintOut("CacheLine:\t   %2.02X\tLatency:\t%2.02X\tBIST:\t     %2.02X\n", Byte(image, 0x0C),
           Byte(image, 0x0D), Byte(image, 0x0F));
  switch (layout) {
    case 0:
      PrintDeviceHeader(location, image);
      break;
    case 1:
      PrintBridgeHeader(location, image);
      break;
    case 2:
      PrintCardBusHeader(image);
      break;
    default:
      PrintOut("Unknown header format %2.02X!\n", layout);
      break;
  }
  if (Settings().verbose) DescribeDevice(vendorId, deviceId, image);
  if (!single) PrintOut("\n");
  return multiFunction;
}

}  // namespace talvik
