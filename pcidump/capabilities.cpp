#include "pcidump/capabilities.h"

#include <bitset>

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "pcidump/devicereport.h"

namespace talvik {
namespace {

const char* const kPmcNames[16] = {nullptr,        nullptr,        nullptr,      "PME-Clk",
                                   "aux-pwr-PME#", "DevSpec Init", nullptr,      nullptr,
                                   "FullClk",      "D1-supp",      "D2-supp",    "PME#-D0",
                                   "PME#-D1",      "PME#-D2",      "PME#-D3hot", "PME#-D3cold"};

const char* const kAgpRates[8] = {"default speed", "1x",      "2x",     "illegal", "4x",
                                  "illegal",       "illegal", "illegal"};

}  // namespace

void PrintCapabilityList(std::uint8_t first, const std::uint8_t* image) {
  if (first == 0) {
    PrintOut("empty Capabilities list!\n");
    return;
  }
  PrintOut("Capabilities List:\n");
  std::bitset<kConfigSpaceSize> shown;
  for (unsigned p = first; !shown[p];) {
    shown[p] = true;
    const std::uint8_t id = ImageByte(image, p);
    const std::uint8_t next = ImageByte(image, p + 1);
    PrintOut("\tID @%2.02X = %2.02X ", p, id);
    switch (id) {
      case 0:
        PrintOut("disabled capability\n");
        break;
      case 1:
        PrintOut("PCI Power Management\n");
        PrintPowerManagement(image, p);
        break;
      case 2:
        PrintOut("AGP Capabilities\n");
        PrintAgpCapability(image, p);
        break;
      default:
        PrintOut("(unknown)\n");
        break;
    }
    if (next == 0) return;
    p = next;
  }
}

void PrintPowerManagement(const std::uint8_t* image, unsigned offset) {
  const unsigned pmc = ImageWord(image, offset + 2);
  const unsigned pmcsr = ImageWord(image, offset + 4);
  const unsigned bridge = ImageByte(image, offset + 6);
  const unsigned data = ImageByte(image, offset + 7);
  PrintOut("\t PMC    = ");
  PrintBitNames(pmc, kPmcNames, 16);
  PrintOut("\n\t\tDynClk = %d, PCI_PM version = %d\n", pmc >> 6 & 3, pmc & 7);
  PrintOut("\t PMCSR  = %4.04X, data-select=%d ", pmcsr, pmcsr >> 9 & 0xF);
  const unsigned scale = pmcsr >> 13 & 3;
  if (scale != 0)
    PrintOut("scale=0.%s1\n", &"00"[3 - scale]);
  else
    PrintOut("unknown/unimplemented\n");
  PrintOut("\t\tstate=D%d %s %s %s\n", pmcsr & 3, (pmcsr & 0x10) ? "DynReport" : "",
           (pmcsr & 0x100) ? "PME#-ena" : "", (pmcsr & 0x8000) ? "PME#-active" : "");
  PrintOut("\t PMCSRX = %s %s %s %s\n", (bridge & 0x80) ? "BusPowerCtrl" : "--",
           (bridge & 0x20) ? "state-B2" : "--", (bridge & 0x40) ? "state-B3" : "--",
           (bridge & 0x10) ? "DynamicClock" : "--");
  PrintOut("\t Data   = %2.02X\n", data);
}

void PrintAgpCapability(const std::uint8_t* image, unsigned offset) {
  const unsigned version = ImageByte(image, offset + 2);
  const std::uint32_t status = ImageDword(image, offset + 4);
  const std::uint32_t command = ImageDword(image, offset + 8);
  PrintOut("\t supported AGP version = %d.%d\n", version >> 4, version & 0xF);
  PrintOut("\t max request queue = %d, AGP side band addressing %ssupported\n",
           static_cast<int>(status >> 24), (status & 0x200) ? "" : "not ");
  PrintOut("\t supported transfer type(s): %s%s%s\n", (status & 1) ? "1x " : "",
           (status & 2) ? "2x " : "", (status & 4) ? "4x " : "");
  PrintOut("\t AGP is currently %sabled at %s (sideband addr %s)\n",
           (command & 0x100) ? "en" : "dis", kAgpRates[command & 7],
           (command & 0x200) ? "on" : "off");
}

}  // namespace talvik
