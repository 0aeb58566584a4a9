/*
 * Walks the linked entries of a configuration image and prints each one's offset and ID, passing
 * power management and AGP entries to their own decoders. A decoder gets the entry's position and
 * adds the register offsets of that entry kind to it. Because the image yields 0 beyond its last
 * byte, an entry close to the end is decoded without range checks.
 */
#include "pcidump/capabilities.h"

#include <bitset>

#include "hardware/pci_config.h"
#include "pcibase/config_image.h"
#include "pcibase/output.h"
#include "pcidump/devicereport.h"

namespace talvik {
namespace {

// Indexed by PMC bit number. Bits 0-2 and 6-7 have no name: they form the version and DynClk
// fields, which PrintPowerManagement prints as numbers.
const char* const kPmcNames[16] = {nullptr,        nullptr,        nullptr,      "PME-Clk",
                                   "aux-pwr-PME#", "DevSpec Init", nullptr,      nullptr,
                                   "FullClk",      "D1-supp",      "D2-supp",    "PME#-D0",
                                   "PME#-D1",      "PME#-D2",      "PME#-D3hot", "PME#-D3cold"};

// Indexed by the three rate bits of the AGP command register; a single set bit selects a rate, so
// a combination such as 3 is illegal.
const char* const kAgpRates[8] = {"default speed", "1x",      "2x",     "illegal", "4x",
                                  "illegal",       "illegal", "illegal"};

}  // namespace

void PrintCapabilityList(std::uint8_t first, const ConfigImage& image) {
  if (first == 0) {
    PrintOut("empty Capabilities list!\n");
    return;
  }
  PrintOut("Capabilities List:\n");
  std::bitset<kConfigSpaceSize> shown;
  // p comes from a byte, so it stays inside the 256 bits of `shown`. If 0x40 links to 0x50 and
  // 0x50 back to 0x40, both are printed once and the walk stops.
  for (unsigned p = first; !shown[p];) {
    shown[p] = true;
    const std::uint8_t id = image.Byte(p + pci::kCapabilityId);
    const std::uint8_t next = image.Byte(p + pci::kCapabilityNext);
    PrintOut("\tID @%2.02X = %2.02X ", p, id);
    switch (id) {
      case 0:
        PrintOut("disabled capability\n");
        break;
      case pci::kCapabilityPowerManagement:
        PrintOut("PCI Power Management\n");
        PrintPowerManagement(image, p);
        break;
      case pci::kCapabilityAgp:
        PrintOut("AGP Capabilities\n");
        PrintAgpCapability(image, p);
        break;
      default:
        PrintOut("(unknown)\n");
        break;
    }
    // Disabled and unknown entries get here too, so the entries linked behind them are still
    // listed.
    if (next == 0) return;
    p = next;
  }
}

void PrintPowerManagement(const ConfigImage& image, unsigned offset) {
  const unsigned pmc = image.Word(offset + pci::kPmCapabilities);
  const unsigned pmcsr = image.Word(offset + pci::kPmControlStatus);
  const unsigned bridge = image.Byte(offset + pci::kPmBridgeSupport);
  const unsigned data = image.Byte(offset + pci::kPmData);
  PrintOut("\t PMC    = ");
  PrintBitNames(pmc, kPmcNames, 16);
  PrintOut("\n\t\tDynClk = %d, PCI_PM version = %d\n", pmc >> pci::kPmcDynClkShift & 3,
           pmc & pci::kPmcVersionMask);
  PrintOut("\t PMCSR  = %4.04X, data-select=%d ", pmcsr,
           pmcsr >> pci::kPmcsrDataSelectShift & pci::kPmcsrDataSelectMask);
  // The scale picks how many zeros precede the 1: 1 takes the empty tail of "00" and prints 0.1, 2
  // prints 0.01 and 3 prints 0.001. A scale of 0 must not reach that index.
  const unsigned scale = pmcsr >> pci::kPmcsrDataScaleShift & pci::kPmcsrDataScaleMask;
  if (scale != 0)
    PrintOut("scale=0.%s1\n", &"00"[3 - scale]);
  else
    PrintOut("unknown/unimplemented\n");
  PrintOut("\t\tstate=D%d %s %s %s\n", pmcsr & pci::kPmcsrPowerStateMask,
           (pmcsr & pci::kPmcsrDynReport) ? "DynReport" : "",
           (pmcsr & pci::kPmcsrPmeEnable) ? "PME#-ena" : "",
           (pmcsr & pci::kPmcsrPmeStatus) ? "PME#-active" : "");
  PrintOut("\t PMCSRX = %s %s %s %s\n",
           (bridge & pci::kPmBridgeBusPowerControl) ? "BusPowerCtrl" : "--",
           (bridge & pci::kPmBridgeB2) ? "state-B2" : "--",
           (bridge & pci::kPmBridgeB3) ? "state-B3" : "--",
           (bridge & pci::kPmBridgeDynamicClock) ? "DynamicClock" : "--");
  PrintOut("\t Data   = %2.02X\n", data);
}

void PrintAgpCapability(const ConfigImage& image, unsigned offset) {
  const unsigned version = image.Byte(offset + pci::kAgpVersion);
  const std::uint32_t status = image.Dword(offset + pci::kAgpStatus);
  const std::uint32_t command = image.Dword(offset + pci::kAgpCommand);
  PrintOut("\t supported AGP version = %d.%d\n", version >> 4, version & 0xF);
  PrintOut("\t max request queue = %d, AGP side band addressing %ssupported\n",
           static_cast<int>(status >> pci::kAgpQueueShift),
           (status & pci::kAgpSideBand) ? "" : "not ");
  // Supported rates may be combined, so each bit is tested by itself: 3 prints "1x 2x ".
  PrintOut("\t supported transfer type(s): %s%s%s\n", (status & 1) ? "1x " : "",
           (status & 2) ? "2x " : "", (status & 4) ? "4x " : "");
  PrintOut("\t AGP is currently %sabled at %s (sideband addr %s)\n",
           (command & pci::kAgpEnable) ? "en" : "dis", kAgpRates[command & pci::kAgpRateMask],
           (command & pci::kAgpSideBand) ? "on" : "off");
}

}  // namespace talvik
