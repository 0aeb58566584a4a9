// Base address registers and the expansion ROM: the line of each register
// kind, the lengths found by the sizing write, and the sizing sequence on the
// bus (read, write ones, read, restore), also when a read fails.
#include "pcidump/bars.h"

#include <gtest/gtest.h>

#include <map>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "tests/pcidump/talvik_run.h"
#include "virtualpc/pci/pci_bus.h"

namespace {

using pci_fixture::Space;
using pci_fixture::Talvik;

// A PCI BIOS of the test's own over one function's registers: each register
// answers a sizing write with its pattern until its saved value is written
// back, and a chosen read call can be made to fail.
struct FakeBios {
  // `sizing` picks the answer to a read: `value` when false, `pattern` when true. Writes leave
  // `value` alone, so it stays the reference that a restoring write is compared with.
  struct Register {
    std::uint32_t value = 0, pattern = 0;
    bool sizing = false;
    std::uint16_t lowWritten = 0;
  };
  // Keyed by dword offset. Call looks registers up with operator[], so an offset that no test has
  // set up comes into being with value and pattern 0.
  std::map<unsigned, Register> registers;
  int failRead = 0;  // the number of the B109 call that returns carry (0 = none)
  int reads = 0;

  // Handles word reads (B109) and word writes (B10C) and returns false for other functions,
  // leaving registers and counter untouched. Bit 1 of DI picks the half of the dword: DI 16 is the
  // high half of register 14.
  bool Call(Registers& r) {
    if (r.ax() != 0xB109 && r.ax() != 0xB10C) return false;
    Register& reg = registers[r.di() & ~3u];
    const bool high = r.di() & 2;
    if (r.ax() == 0xB109) {
      // The count is raised before the comparison, so the first read is number 1 and a failRead of
      // 0 matches none. A failing read sets AH and carry and leaves CX as it came in.
      if (++reads == failRead) {
        r.SetAh(0x87);
        r.carry = true;
        return true;
      }
      std::uint32_t v = reg.sizing ? reg.pattern : reg.value;
      r.SetCx(static_cast<std::uint16_t>(high ? v >> 16 : v));
    } else if (!high) {
      reg.lowWritten = r.cx();
    } else {
      // A dword write takes effect when its high half arrives, so the low half must come first.
      // With value E001, FFFD then FFFF makes FFFFFFFD and starts sizing; E001 then 0000 makes the
      // value again and ends it.
      std::uint32_t written = static_cast<std::uint32_t>(r.cx()) << 16 | reg.lowWritten;
      reg.sizing = written != reg.value;
    }
    r.SetAh(0);
    r.carry = false;
    return true;
  }
};

class BarsTest : public testing::Test {
 protected:
  BarsTest() : talvik_({Space("00:00.0", 0x8086, 0x1237)}, "bios = false") {
    // The handler reaches bios_ through `this`. Although bios_ is declared after talvik_, both
    // members are constructed before this body runs.
    talvik_.pci().machine().interrupts().Add(0x1A, [this](Registers& r) { return bios_.Call(r); });
    talvik::ResetState();
    talvik_.dos().CaptureOutput();
    talvik_.dos().ClearCaptured();
  }
  // Flushing first brings text still held in the streams into the capture; clearing afterwards
  // lets the next call return just what was printed since.
  std::string Printed() {
    talvik_.dos().FlushStreams();
    std::string text = talvik_.dos().OutputText();
    talvik_.dos().ClearCaptured();
    return text;
  }
  // Replaces the whole record, so sizing and lowWritten go back to their defaults too.
  void Register(unsigned offset, std::uint32_t value, std::uint32_t pattern) {
    bios_.registers[offset] = {value, pattern};
  }

  Talvik talvik_;
  FakeBios bios_;
};

// Where the pattern has address bits, the expected length is the lowest of them once the type bits
// are masked off: FFFFFFE1 leaves FFFFFFE0, 32 ports; 000FF002 leaves 000FF000, 4K, although its
// top bits are clear. A 64-bit register takes the next one as its upper half, so index 1 gets no
// line of its own there; index 5 has no successor and its upper half prints as 0.
TEST_F(BarsTest, RegisterLinesByKind) {
  struct Case {
    const char* what;
    std::uint32_t values[6];
    std::uint32_t patterns[6];
    const char* printed;
  } cases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0}, {}, "No base addresses\n"},
      {"I/O at index 1 only",
       {0, 0xE001, 0, 0, 0, 0},
       {0, 0xFFFFFFE1},
       "Base Addresses:\n\t(1) 0000E001 = I/O base=0000E000 len=32\n"},
      {"64-bit at index 0, index 2 after it",
       {0xD800000C, 0x00000001, 0xE0000000, 0, 0, 0},
       {0xFF00000C, 0xFFFFFFFF, 0xFFFFC000},
       "Base Addresses:\n"
       "\t(0) D800000C = mem base=00000001D8000000 len=16M prefetchable\n"
       "\t(2) E0000000 = mem base=E0000000 len=16K\n"},
      {"64-bit at index 5",
       {0, 0, 0, 0, 0, 0xF0000004},
       {0, 0, 0, 0, 0, 0xFFF00004},
       "Base Addresses:\n\t(5) F0000004 = mem base=00000000F0000000 len=1M\n"},
      {"below 1 MB",
       {0x000DA002, 0, 0, 0, 0, 0},
       {0x000FF002},
       "Base Addresses:\n\t(0) 000DA002 = mem base=0DA000 len=4K\n"},
      {"reserved type is still sized",
       {0xFEB00006, 0, 0, 0, 0, 0},
       {0xFFF00006},
       "Base Addresses:\n\t(0) FEB00006 = mem !reserved! len=1M\n"},
      {"pattern of type bits only",
       {0x00000008, 0, 0, 0, 0, 0},
       {0x0000000F},
       "Base Addresses:\n\t(0) 00000008 = mem base=00000000 len=1 prefetchable\n"},
      {"pattern 0",
       {0xFEB00000, 0, 0, 0, 0, 0},
       {0},
       "Base Addresses:\n\t(0) FEB00000 = mem base=FEB00000 (no region)\n"},
      {"256 I/O ports",
       {0x0000C001, 0, 0, 0, 0, 0},
       {0xFFFFFF01},
       "Base Addresses:\n\t(0) 0000C001 = I/O base=0000C000 len=256\n"},
      {"2 GB",
       {0x80000000, 0, 0, 0, 0, 0},
       {0x80000000},
       "Base Addresses:\n\t(0) 80000000 = mem base=80000000 len=2048M\n"},
  };
  for (const Case& c : cases) {
    bios_.registers.clear();
    // The six registers sit at 10, 14, 18, 1C, 20 and 24; patterns that a case leaves out are 0.
    for (unsigned i = 0; i < 6; ++i) Register(0x10 + 4 * i, c.values[i], c.patterns[i]);
    bios_.reads = 0;
    talvik::PrintBaseAddresses({0, 0, 0}, c.values);
    EXPECT_EQ(Printed(), c.printed) << c.what;
    // Of the cases above, just "all zero" meets this condition.
    if (c.values[0] == 0 && c.values[1] == 0 && c.values[5] == 0) {
      EXPECT_EQ(bios_.reads, 0) << "no register is sized";
    }
    for (const auto& [offset, reg] : bios_.registers)
      EXPECT_FALSE(reg.sizing) << c.what << ": register " << offset << " left sized";
  }
}

// Bit 0 of the value gives the enabled state, and the size comes from the address bits of the
// pattern, which start at bit 11: FFFE0000 has 20000 as its lowest bit, 128K. Pattern 3FF has none
// of them and prints 0K, while pattern 0 prints "(no ROM)".
TEST_F(BarsTest, ExpansionRomSizeAndState) {
  struct Case {
    std::uint32_t value, pattern;
    const char* printed;
  } cases[] = {
      {0xFEA00000, 0xFFFF0000, "(64K,disabled)"},  {0xFE000001, 0xFF000000, "(16M,enabled)"},
      {0x000C0000, 0xFFFE0000, "(128K,disabled)"}, {0x00000000, 0x00000000, "(no ROM)"},
      {0xFEA00001, 0x000003FF, "(0K,enabled)"},    {0xFEA00000, 0xFFFFF800, "(2K,disabled)"},
  };
  for (const Case& c : cases) {
    bios_.registers.clear();
    Register(0x30, c.value, c.pattern);
    talvik::PrintExpansionRom({0, 0, 0}, 0x30);
    EXPECT_EQ(Printed(), c.printed) << std::hex << c.value;
    EXPECT_FALSE(bios_.registers[0x30].sizing) << "the saved value is written back";
  }
}

// The PCI BIOS calls of the run as "read DI" and "write DI CX".
std::vector<std::string> BiosCalls(vpc::Machine& machine) {
  std::vector<std::string> calls;
  char text[32];
  for (const vpc::TraceEvent& e : machine.trace().Events()) {
    if (e.kind != vpc::TraceEvent::Kind::kInterrupt || e.port != 0x1A) continue;
    // Whatever is not B109 is listed as a write, so a different INT 1A function called during the
    // run would show up here and break the comparison.
    if (e.in.ax() == 0xB109)
      std::snprintf(text, sizeof text, "read %02X%s", e.in.di(), e.out.carry ? " fails" : "");
    else
      std::snprintf(text, sizeof text, "write %02X %04X", e.in.di(), e.in.cx());
    calls.push_back(text);
  }
  return calls;
}

// Read 4 fails after the ones have gone out, so both halves of E001 must still be written back.
// When read 1 fails there is no saved value to restore, and a write would damage the register.
TEST_F(BarsTest, SizingSequenceRestoresAlsoAfterAFailedRead) {
  struct Case {
    int failRead;
    const char* printed;
    std::vector<std::string> calls;
  } cases[] = {
      {0,
       "len=32",
       {"read 14", "read 16", "write 14 FFFD", "write 16 FFFF", "read 14", "read 16",
        "write 14 E001", "write 16 0000"}},
      {4,  // the high half of the read after the sizing write
       "(error)",
       {"read 14", "read 16", "write 14 FFFD", "write 16 FFFF", "read 14", "read 16 fails",
        "write 14 E001", "write 16 0000"}},
      {1, "(error)", {"read 14 fails"}},  // nothing saved, nothing written
  };
  for (const Case& c : cases) {
    bios_.registers.clear();
    Register(0x14, 0xE001, 0xFFFFFFE1);
    // failRead counts from the start of a case, so the counter has to be zeroed before the call
    // under test.
    bios_.reads = 0;
    bios_.failRead = c.failRead;
    talvik_.pci().pc().StartTrace();
    talvik::PrintRegionLength({0, 0, 0}, 0x14);
    EXPECT_EQ(Printed(), c.printed);
    EXPECT_EQ(BiosCalls(talvik_.pci().machine()), c.calls) << "failing read " << c.failRead;
  }
}

TEST(BarsOnTheBus, EnabledRomKeepsItsEnableBitAfterTheReport) {
  Space card =
      Space("00:08.0", 0x9004, 0x8178, 0x01000001).Dword(0x10, 0x0000E801).Dword(0x30, 0xE1010001);
  Talvik talvik(
      {card}, "mechanisms = [1, 2]",
      "[[pci.function]]\naddress = \"00:08.0\"\nbar_sizes = [0x100]\nrom_size = 0x10000\n");
  // One machine serves the three runs, so a register left sized by one mechanism would also spoil
  // the report of the next.
  for (const char* mechanism : {"-b1", "-b2", "-bx"}) {
    auto run = talvik.Run({mechanism, "0", "8", "0"});
    EXPECT_NE(run.out.find("ExpansionROM: E1010001 (64K,enabled)\n"), std::string::npos)
        << mechanism << run.out;
    EXPECT_NE(run.out.find("\t(0) 0000E801 = I/O base=0000E800 len=256\n"), std::string::npos);
    // Reads the emulated bus directly instead of relying on the printed text. The full dword is
    // compared, so losing bit 0, the ROM enable, would fail here.
    EXPECT_EQ(talvik.pci().machine().pciBus().ReadConfig(0, 8, 0, 0x30, 4), 0xE1010001u);
    EXPECT_EQ(talvik.pci().machine().pciBus().ReadConfig(0, 8, 0, 0x10, 4), 0x0000E801u);
  }
}

}  // namespace
