// CMOS RAM, the BIOS data area and the BIOS services answered from profile
// values, driven through the platform operations the programs use.
#include <gtest/gtest.h>

#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/bios/cmos.h"

namespace {

using testing_support::PrintTo;
using testing_support::TempFolder;
using testing_support::TestMachine;

// The index written to port 0x70 selects the byte that port 0x71 then reads. The value goes out
// unchanged, so bit 7 of `reg` also sets or clears the NMI mask.
std::uint8_t ReadCmosPort(std::uint8_t reg) {
  PortOutByte(0x70, reg);
  return PortInByte(0x71);
}

// The profile's list holds pairs of register and value. 0x90 is 0x10 with bit 7 set, so it reads
// the same byte and masks the NMI; the following reads, with bit 7 clear, unmask it.
TEST(Cmos, IndexSelectsTheByteAndBit7MasksNmiWithoutChangingTheIndex) {
  TestMachine pc("[cmos]\nset = [0x10, 0x44, 0x17, 0x00, 0x18, 0xFC]\n");
  EXPECT_EQ(ReadCmosPort(0x10), 0x44);
  EXPECT_EQ(ReadCmosPort(0x90), 0x44);  // bit 7 is the NMI mask, not an address bit
  EXPECT_TRUE(pc->cmos().NmiMasked());
  EXPECT_EQ(ReadCmosPort(0x17), 0x00);
  EXPECT_EQ(ReadCmosPort(0x18), 0xFC);
  EXPECT_FALSE(pc->cmos().NmiMasked());
  PortOutByte(0x70, 0x40);
  PortOutByte(0x71, 0x5A);
  EXPECT_EQ(ReadCmosPort(0x40), 0x5A);
  EXPECT_EQ(PortInByte(0x70), 0xFF);  // the index register cannot be read back
}

// The number before the colon is the register of the row's first byte. Register 0x17 is therefore
// the eighth byte of the second row, and 0x0B the twelfth of the first.
TEST(Cmos, LoadsTheCapturedTextDump) {
  TempFolder folder;
  folder.Write("cmos.hex",
               "# CMOS dump\n00: 20 00 06 00 05 00 02 04 03 02 26 02 10 80 00 00\n"
               "10: 40 00 f0 00 07 80 02 ff ff 2f 00 10 04 10 ff ff\n");
  TestMachine pc("[cmos]\nfile = \"cmos.hex\"\n", folder.path());
  EXPECT_EQ(ReadCmosPort(0x10), 0x40);
  EXPECT_EQ(ReadCmosPort(0x17), 0xFF);
  EXPECT_EQ(ReadCmosPort(0x18), 0xFF);
  EXPECT_EQ(ReadCmosPort(0x0B), 0x02);
}

// Words 0x00 to 0x06 are the four serial ports and the parallel ports start at 0x08; slots without
// a port read as 0. INT 12h returns the base memory in KB in AX.
TEST(BiosDataArea, PortTablesBaseMemoryAndDiskCount) {
  TestMachine pc(
      "[bios_data_area]\nserial_ports = [0x3F8, 0x2F8]\nparallel_ports = [0x378]\n"
      "base_memory_kb = 639\nhard_disks = 3\n");
  EXPECT_EQ(ReadMemoryWord(0x40, 0x00), 0x3F8);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x02), 0x2F8);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x04), 0);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x06), 0);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x08), 0x378);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x0A), 0);
  EXPECT_EQ(ReadMemoryByte(0x40, 0x75), 3);
  Registers r;
  Interrupt(0x12, r);
  EXPECT_EQ(r.ax(), 639);
}

// The word is stored low byte first, so F8 03 reads as 0x3F8. The profile's parallel port replaces
// its own slot only; the serial port and the disk count still come from the image.
TEST(BiosDataArea, CapturedImageThenFieldsOnTop) {
  TempFolder folder;
  std::string image(256, '\0');
  image[0] = '\xF8';
  image[1] = '\x03';
  image[0x75] = 1;
  folder.Write("bda.bin", image);
  TestMachine pc("[bios_data_area]\nfile = \"bda.bin\"\nparallel_ports = [0x3BC]\n", folder.path());
  EXPECT_EQ(ReadMemoryWord(0x40, 0x00), 0x3F8);
  EXPECT_EQ(ReadMemoryWord(0x40, 0x08), 0x3BC);
  EXPECT_EQ(ReadMemoryByte(0x40, 0x75), 1);
}

struct E801Case {
  const char* name;
  const char* profile;
  std::uint16_t ax, bx, cx, dx;
  bool carry;
  // Extended memory as CMOS registers 0x17 (low) and 0x18 (high) give it. It stops at 65535, since
  // 130048 does not fit in 16 bits.
  std::uint16_t cmosKb;
};

class E801 : public ::testing::TestWithParam<E801Case> {};

// AX and CX count KB between 1 MB and 16 MB, at most 15360; BX and DX count 64 KB blocks above.
// For 130048 KB that leaves 114688, or 1792 blocks; 7168 KB stays below 16 MB and gives 0 blocks.
// Values given in the profile replace the derived ones without changing the CMOS size. On failure
// AH becomes 0x86 while AL keeps the 01 of the call.
TEST_P(E801, AnswersFromTheProfile) {
  const E801Case& c = GetParam();
  TestMachine pc(c.profile);
  Registers r;
  r.SetAx(0xE801);
  Interrupt(0x15, r);
  EXPECT_EQ(r.ax(), c.ax);
  EXPECT_EQ(r.bx(), c.bx);
  EXPECT_EQ(r.cx(), c.cx);
  EXPECT_EQ(r.dx(), c.dx);
  EXPECT_EQ(r.carry, c.carry);
  EXPECT_EQ(ReadCmosPort(0x17) | (ReadCmosPort(0x18) << 8), c.cmosKb);
}

INSTANTIATE_TEST_SUITE_P(
    Memory, E801,
    ::testing::Values(
        E801Case{"small", "[memory]\nextended_kb = 64512\n", 15360, 768, 15360, 768, false, 64512},
        E801Case{"large", "[memory]\nextended_kb = 130048\n", 15360, 1792, 15360, 1792, false,
                 65535},
        E801Case{"below16", "[memory]\nextended_kb = 7168\n", 7168, 0, 7168, 0, false, 7168},
        E801Case{"given", "[memory]\nextended_kb = 130048\ne801 = [0, 0, 15360, 1792]\n", 0, 0,
                 15360, 1792, false, 65535},
        E801Case{"fails", "[memory]\nextended_kb = 130048\ne801_fails = true\n", 0x8601, 1792,
                 15360, 1792, true, 65535},
        E801Case{"carryWithItsAnswer",
                 "[memory]\nextended_kb = 130048\ne801 = [15360, 1792, 15360, 1792]\n"
                 "e801_carry = true\n",
                 15360, 1792, 15360, 1792, true, 65535},
        E801Case{"carryWithTheDerivedAnswer", "[memory]\nextended_kb = 7168\ne801_carry = true\n",
                 7168, 0, 7168, 0, true, 7168}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BiosServices, DiskResetAndUnansweredCalls) {
  TestMachine pc;
  Registers r;
  r.SetDl(0x80);
  // Set beforehand, so that finding it clear shows the reset call was answered.
  r.carry = true;
  Interrupt(0x13, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ah(), 0);

  Registers e;
  e.SetAx(0xE820);  // not modelled: carry set, registers kept
  Interrupt(0x15, e);
  EXPECT_TRUE(e.carry);
  EXPECT_EQ(e.ax(), 0xE820);
}

// INT 2Fh with AX=1500h returns the number of CD-ROM drives in BX and the first drive in CX,
// counted from A as 0, so E is 4. The blocks end the first machine before the second becomes
// current.
TEST(BiosServices, CdromExtension) {
  {
    TestMachine pc("[cdrom]\ndrives = 2\nfirst_letter = \"E\"\n");
    Registers r;
    r.SetAx(0x1500);
    Interrupt(0x2F, r);
    EXPECT_EQ(r.bx(), 2);
    EXPECT_EQ(r.cx(), 4);
  }
  {
    TestMachine pc;  // no extension loaded: BX stays as it was
    Registers r;
    r.SetAx(0x1500);
    Interrupt(0x2F, r);
    EXPECT_EQ(r.bx(), 0);
  }
}

}  // namespace
