// The device report: the full decode of header types 0, 1, 2 and unknown,
// the terse layout column by column, separators and multi-function devices.
#include <gtest/gtest.h>

#include <sstream>

#include "pcidump/devicereport.h"
#include "tests/pcidump/talvik_run.h"

namespace {

using pci_fixture::Space;
using pci_fixture::Talvik;

// Longer than the 38 columns of a terse line and shorter than the 50 of the full report, so one
// name exercises both the cut and the fill.
const std::string kVendor45 = "Forty-Five Character Vendor Name Of Test Co.";
// Includes its line feed, so a search for it matches the whole end of the line and a longer run of
// dashes cannot be taken for two separators.
const std::string kSeparator = std::string(59, '-') + "\n";

// Only fills and never cuts: text already at or over the width comes back unchanged. The
// comparison comes before the subtraction because both sizes are unsigned and the difference would
// otherwise wrap to a huge count.
std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A final line feed adds no empty last line, but blank lines in the middle are kept and counted.
// Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Register dump rows of zeros from `start`, with `last` as the final dword.
std::string ZeroDump(unsigned start, const char* first, const char* last) {
  std::string text = "Device-Specific Data:\n";
  char head[8];
  // offset counts bytes and i counts dwords, six to a row. From 0x40 there are 48 dwords, exactly
  // eight full rows; from 0x80 there are 32, five full rows and one of two.
  for (unsigned offset = start, i = 0; offset < 256; offset += 4, ++i) {
    if (i % 6 == 0) {
      std::snprintf(head, sizeof head, " %02X:", offset);
      text += head;
    }
    // Each value carries a space on both sides, which makes two between neighbours and leaves one
    // at the end of the row.
    text += std::string(" ") + (offset == start ? first : offset == 252 ? last : "00000000") + " ";
    // The row that ends at offset 252 gets its line feed from the return statement. Starting at
    // 0x40, that dword is i = 47 and fills its row, so without the second condition the dump would
    // end in a blank line.
    if (i % 6 == 5 && offset != 252) text += "\n";
  }
  return text + "\n";
}

// Status 0x0290 has bit 4 (capability list), bit 7 (fast back-to-back) and medium select timing.
// The capability pointer at 0x34 stays zero, which is what produces "empty Capabilities list!" in
// the report. Bit 0 of the base address 0xE001 marks it as I/O, so the base prints as E000.
Space NetworkCard() {
  return Space("00:03.0", 0x1234, 0x0001, 0x02000001)
      .Word(0x04, 0x0007)
      .Word(0x06, 0x0290)
      .Dword(0x14, 0x0000E001)
      .Byte(0x3C, 0x0B)
      .Byte(0x3D, 0x01)
      .Dword(0x40, 0x11223344)
      .Dword(0xFC, 0xAABBCCDD);
}
// Sizes are given by base address index: none for the first and 0x20 for the second, hence the
// single line "(1)" with len=32. The address must match the one in NetworkCard.
const char kNetworkSizes[] = "[[pci.function]]\naddress = \"00:03.0\"\nbar_sizes = [0, 0x20]\n";

TEST(TalvikReport, FullReportOfAnOrdinaryDevice) {
  Talvik talvik({NetworkCard()}, "", kNetworkSizes);
  auto run = talvik.Run({"0", "3", "0"});
  EXPECT_EQ(run.code, 0);
  // The comparison covers the whole output, so an added, dropped or reordered line fails here even
  // if each remaining line is correct.
  EXPECT_EQ(run.out,
            "PCI bus 00 device 03 function 00:  Header Type 'non-bridge' (single-func)\n"
            "Vendor:\t1234\t" +
                Pad(kVendor45, 50) + "\nDevice:\t0001\t" + Pad("First Test Device", 50) +
                "\n"
                "Class:\t  02\tnetwork             \tRevision:\t01\n"
                "SubClass: 00\tEthernet            \tProgramI/F:\t00\n"
                "CommandReg:\t 0007 = I/O-on mem-on busmstr\n"
                "Status Reg:\t 0290 = CapList fast-trns (med)\n"
                "CacheLine:\t   00\tLatency:\t00\tBIST:\t     00\n"
                "SubsysVendor:    0000\tSubsysDevice: 0000\n"
                "Base Addresses:\n"
                "\t(1) 0000E001 = I/O base=0000E000 len=32\n"
                "CardBus:     00000000\tExpansionROM: 00000000 (no ROM)\n"
                "INTline:\t   0B\tINTpin:       01\n"
                "MinGrant:\t   00\tMaxLatency:   00\n" +
                ZeroDump(0x40, "11223344", "AABBCCDD") + "empty Capabilities list!\n");
  // In the scan the same report ends with an empty line.
  auto scan = talvik.Run({"*"});
  // The same object runs twice. The second result must hold only its own output for this equality
  // to work.
  EXPECT_EQ(scan.out, run.out + "\n");
}

TEST(TalvikReport, TerseLinesKeepTheirColumns) {
  Talvik talvik({NetworkCard(), Space("00:04.0", 0x5555, 0x0002, 0x0D7F0133)}, "", kNetworkSizes);
  auto run = talvik.Run({"-t", "*"});
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;  // two blocks of three and one separator
  EXPECT_EQ(lines[3] + "\n", kSeparator);
  for (const std::string& line : {lines[1], lines[2], lines[5], lines[6]}) {
    // The tab counts as one character: 38 for the name, 3 for the column mark and its spaces, 10
    // for the code up to ": ", 20 for the class name, 1 for the tab and 7 for the last field make
    // 79.
    ASSERT_EQ(line.size(), 79u) << line;
    EXPECT_EQ(line[38], ' ');
    EXPECT_EQ(line[39], '\xBA');
    EXPECT_EQ(line[40], ' ');
    EXPECT_EQ(line[46], ' ');
    EXPECT_EQ(line.substr(49, 2), ": ");
    EXPECT_EQ(line[71], '\t');
  }
  // A known vendor cut to 38 columns; an unknown one as its identifier, with
  // "V" in column 2 and the ID in columns 9 to 12 ("D" and 11 to 14 for devices).
  EXPECT_EQ(lines[1].substr(0, 38), kVendor45.substr(0, 38));
  EXPECT_EQ(lines[1].substr(41), "Class 02: network             \tI/F: 00");
  EXPECT_EQ(lines[2].substr(0, 38), Pad("First Test Device", 38));
  EXPECT_EQ(lines[2].substr(41), "SubCl 00: Ethernet            \tRev: 01");
  EXPECT_EQ(lines[5].substr(0, 38), Pad("(Vendor 5555)", 38));
  EXPECT_EQ(lines[5][1], 'V');
  // String indexes start at 0, so index 8 is column 9. It follows the eight characters of "(Vendor
  // ".
  EXPECT_EQ(lines[5].substr(8, 4), "5555");
  EXPECT_EQ(lines[5].substr(41), "Class 0D: ???                 \tI/F: 01");
  EXPECT_EQ(lines[6][1], 'D');
  // "(DeviceID " is ten characters long, two more than the vendor's prefix, which shifts the
  // number to index 10.
  EXPECT_EQ(lines[6].substr(10, 4), "0002");
  EXPECT_EQ(lines[6].substr(41), "SubCl 7F: ???                 \tRev: 33");
  // On the file the lines end in carriage return and line feed.
  EXPECT_NE(run.outBytes.find("I/F: 00\r\n"), std::string::npos);
}

TEST(TalvikReport, OneHostBridgeGivesThreeLinesWithoutSeparator) {
  Talvik talvik({Space("00:00.0", 0x8086, 0x1237, 0x06000002)});
  auto run = talvik.Run({"-t", "*"});
  EXPECT_EQ(Lines(run.out).size(), 3u);
  // Three dashes are enough to find a separator of any length, so this holds even if its width
  // changes.
  EXPECT_EQ(run.out.find("---"), std::string::npos);
  EXPECT_EQ(Lines(run.out)[0],
            "PCI bus 00 device 00 function 00:  Header Type 'non-bridge' (single-func)");
}

TEST(TalvikReport, SeparatorPrecedesEveryReportButTheFirst) {
  Talvik talvik({Space("00:00.0", 0x8086, 0x1237), Space("00:02.0", 0x8086, 0x1237)});
  // Terse and verbose reports place the separator by the same rule.
  for (const char* mode : {"-t", "-v"}) {
    auto run = talvik.Run({mode, "*"});
    const std::size_t first = run.out.find(kSeparator);
    ASSERT_NE(first, std::string::npos) << mode;
    // Two reports allow exactly one separator: a second match would mean one before the first
    // report or after the last.
    EXPECT_EQ(run.out.find(kSeparator, first + 1), std::string::npos);
    // The second report has to start directly after the separator's line feed, with no blank line
    // between them.
    EXPECT_EQ(run.out.compare(first + kSeparator.size(), 20, "PCI bus 00 device 02"), 0);
  }
}

TEST(TalvikReport, MultiFunctionDevices) {
  // Function 0 says multi-function; function 1 does not, and still prints
  // "multi". Device 5 has functions 0 and 2 only: the scan stops at 1.
  Talvik talvik({Space("00:04.0", 0x8086, 0x7000, 0x06010000, 0x80),
                 Space("00:04.1", 0x8086, 0x7010, 0x01018000, 0x00),
                 Space("00:05.0", 0x1102, 0x0002, 0x04010000, 0x80),
                 Space("00:05.2", 0x1102, 0x7002, 0x09800000, 0x80)});
  auto run = talvik.Run({"-t", "*"});
  EXPECT_NE(run.out.find("device 04 function 00:  Header Type 'non-bridge' (multi-func)"),
            std::string::npos);
  // Within a scan the label follows function 0, whose header type 0x80 has the multi-function bit
  // set. Function 1's own byte is 0x00.
  EXPECT_NE(run.out.find("device 04 function 01:  Header Type 'non-bridge' (multi-func)"),
            std::string::npos);
  EXPECT_NE(run.out.find("device 05 function 00"), std::string::npos);
  EXPECT_EQ(run.out.find("device 05 function 02"), std::string::npos);
  // Asked for alone, function 2 is there, and function 1 of device 4 alone is single.
  EXPECT_NE(talvik.Run({"0", "5", "2"}).out.find("(multi-func)"), std::string::npos);
  // A single request has no function 0 to go by, so the function's own header byte decides the
  // label.
  EXPECT_NE(talvik.Run({"0", "4", "1"}).out.find("(single-func)"), std::string::npos);
}

TEST(TalvikReport, AllOnesVendorOrDeviceIsAbsent) {
  // One device has only the vendor all ones and the other only the device ID, so each half of the
  // test for absence is checked by itself.
  Talvik talvik({Space("00:01.0", 0xFFFF, 0x1234), Space("00:02.0", 0x8086, 0xFFFF)});
  // A scan passes over absent functions silently; the message below appears only when one function
  // is asked for.
  EXPECT_EQ(talvik.Run({"-t", "*"}).out, "");
  EXPECT_EQ(talvik.Run({"0", "1", "0"}).out, "No PCI device at bus 00 device 01 function 00\n");
  EXPECT_EQ(talvik.Run({"0", "2", "0"}).out, "No PCI device at bus 00 device 02 function 00\n");
}

TEST(TalvikReport, UnknownHeaderLayout) {
  // Bit 7 of 0x7F is clear, which gives "single-func"; the other seven bits are the layout number
  // that prints as 7F.
  Talvik talvik({Space("00:06.0", 0x8086, 0x1237, 0x00000000, 0x7F)});
  auto run = talvik.Run({"*"});
  EXPECT_NE(run.out.find("Header Type 'other [7F]' (single-func)\n"), std::string::npos);
  const std::string tail =
      "CacheLine:\t   00\tLatency:\t00\tBIST:\t     00\n"
      "Unknown header format 7F!\n\n";
  // This guard has to be fatal: on shorter output the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(run.out.size(), tail.size());
  // Matching at the very end proves that no base addresses, register dump or capabilities follow
  // the message. The second line feed is the empty line that a scan adds.
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  EXPECT_NE(run.out.find("Class:\t  00\treserved            \t"), std::string::npos);
}

TEST(TalvikReport, PciToPciBridgeWindows) {
  // The low digit of a window register gives its type. I/O byte 0xE1 is type 1, so its upper word
  // 0x0001 joins in and gives 0001E000. Memory base 0x1230 is type 0 and gives 12300000, while
  // limit 0x12F2 has type 2 and prints "<invalid>". The prefetchable pair 0xFFF1 is 64-bit with
  // upper halves left at zero.
  Space bridge = Space("00:01.0", 0x8086, 0x244E, 0x06040092, 0x01)
                     .Word(0x06, 0x0010)  // a capability list that type 1 does not show
                     .Byte(0x19, 0x01)
                     .Byte(0x1A, 0x01)
                     .Byte(0x1B, 0x20)
                     .Byte(0x1C, 0xE1)
                     .Byte(0x1D, 0xE1)
                     .Word(0x1E, 0x0280)
                     .Word(0x20, 0x1230)
                     .Word(0x22, 0x12F2)
                     .Word(0x24, 0xFFF1)
                     .Word(0x26, 0xFFF1)
                     .Word(0x30, 0x0001)
                     .Word(0x32, 0x0001)
                     .Byte(0x34, 0x40)
                     .Byte(0x3C, 0x0A)
                     .Byte(0x3D, 0x01)
                     .Word(0x3E, 0x000C);
  Talvik talvik({bridge});
  auto run = talvik.Run({"0", "1", "0"});
  const std::string part =
      "CacheLine:\t   00\tLatency:\t00\tBIST:\t     00\n"
      "PrimaryBus:\t   00\tSecondaryBus:\t01\tSubordinBus: 01\n"
      "SecLatency:\t   20\tExpansion ROM: 00000000 (no ROM)\n"
      "SecStatus:\t 0280 = fast-trns (med)\n"
      "BridgeCntrl:\t 000C = ISA VGA\n"
      "MemBase/Limit:  12300000/<invalid>\tIObase/limit: 0001E000/0001E000\n"
      "PrefBase/Limit: 00000000FFF00000/00000000FFF00000\tINTline:  0A\tINTpin:  01\n"
      "No base addresses\n" +
      ZeroDump(0x40, "00000000", "00000000");
  ASSERT_GE(run.out.size(), part.size());
  // The dump must be the last thing printed, although the status word announces a capability list
  // and offset 0x34 points to 0x40.
  EXPECT_EQ(run.out.substr(run.out.size() - part.size()), part);
}

TEST(TalvikReport, PciToPciBridgeShowsItsTwoBaseAddressesOnly) {
  // Bytes 0x18 to 0x24 of a bridge are bus numbers and windows, not base
  // addresses: only 0x10 and 0x14 get lines.
  Space bridge = Space("00:1e.0", 0x8086, 0x244E, 0x06040092, 0x01)
                     .Dword(0x10, 0xFEB00000)
                     .Dword(0x14, 0x0000D001)
                     .Byte(0x19, 0x01)
                     .Byte(0x1A, 0x01)
                     .Word(0x20, 0xFE80)
                     .Word(0x22, 0xFE90);
  // The sizes 0x1000 and 0x80 appear in the report as 4K and 128.
  Talvik talvik({bridge}, "",
                "[[pci.function]]\naddress = \"00:1e.0\"\nbar_sizes = [0x1000, 0x80]\n");
  auto run = talvik.Run({"0", "0x1e", "0"});
  // The expected text runs unbroken from the interrupt line to the dump heading, so any extra base
  // address line breaks the match. The bus numbers make the dword at 0x18 read 0x00010100, which
  // would show up as address 2 if it were taken for one.
  EXPECT_NE(run.out.find("INTpin:  00\n"
                         "Base Addresses:\n"
                         "\t(0) FEB00000 = mem base=FEB00000 len=4K\n"
                         "\t(1) 0000D001 = I/O base=0000D000 len=128\n"
                         "Device-Specific Data:\n"),
            std::string::npos)
      << run.out;
}

TEST(TalvikReport, BridgeIoAndMemoryWindowEnds) {
  struct Io {
    std::uint8_t byte;
    // Counts only for type 1: with byte 0xD0 the value 0x1234 is ignored and four digits are
    // printed instead of eight.
    std::uint16_t upper;
    const char* printed;
  } io[] = {{0xE1, 0x0001, "0001E000"}, {0xD0, 0x1234, "D000"}, {0x02, 0, "<invalid>"}};
  struct Mem {
    std::uint16_t base;
    // Passed as the upper half of both base and limit. The third case sets it to 7 to show that an
    // invalid type prints no address whatever the upper half holds.
    std::uint32_t upper;
    std::uint16_t limit;
    const char* printed;
  } mem[] = {{0xFFF1, 0, 0x0001, " 00000000FFF00000/0000000000000000"},
             {0xE000, 0, 0xE0F0, " E0000000/E0F00000"},
             {0x0012, 7, 0x0FF3, " <invalid>/<invalid>"}};
  for (const Io& c : io) {
    Talvik talvik({Space("00:00.0", 0x8086, 0x1237)});
    // The window printers are called directly, without Run, so the test must capture the output
    // itself, and do so before the call.
    talvik.dos().CaptureOutput();
    talvik::PrintIoWindow("L", c.byte, c.upper);
    // Text still held in the stream buffer would not be in OutputText(), so the flush comes before
    // the comparison.
    talvik.dos().FlushStreams();
    EXPECT_EQ(talvik.dos().OutputText(), std::string("L") + c.printed);
  }
  for (const Mem& c : mem) {
    Talvik talvik({Space("00:00.0", 0x8086, 0x1237)});
    talvik.dos().CaptureOutput();
    talvik::PrintMemoryWindow("L", c.base, c.upper, c.limit, c.upper);
    talvik.dos().FlushStreams();
    // The expected strings for memory begin with a space, which PrintMemoryWindow puts after the
    // label; PrintIoWindow adds none.
    EXPECT_EQ(talvik.dos().OutputText(), std::string("L") + c.printed);
  }
}

TEST(TalvikReport, CardBusBridgeLayout) {
  // Several fields move in this layout: the capability pointer is at 0x14 instead of 0x34, the
  // subsystem IDs are at 0x40 and 0x42, and the legacy base is at 0x44. The pointer leads to 0x80,
  // where 0x00000001 means ID 01 with no next entry, so the list has one line.
  Space cardbus = Space("00:07.0", 0x1180, 0x0475, 0x06070080, 0x02)
                      .Word(0x06, 0x0210)
                      .Byte(0x14, 0x80)
                      .Byte(0x19, 0x02)
                      .Byte(0x1A, 0x02)
                      .Byte(0x1B, 0xB0)
                      .Dword(0x1C, 0x10400000)
                      .Dword(0x20, 0x107FF000)
                      .Dword(0x24, 0x10800000)
                      .Dword(0x28, 0x10BFF000)
                      .Dword(0x2C, 0x00004000)
                      .Dword(0x30, 0x000040FC)
                      .Dword(0x34, 0x00004400)
                      .Dword(0x38, 0x000044FC)
                      .Byte(0x3C, 0x0A)
                      .Byte(0x3D, 0x01)
                      .Word(0x3E, 0x05C0)
                      .Word(0x40, 0x1043)
                      .Word(0x42, 0x1505)
                      .Dword(0x44, 0x000003E1)
                      .Dword(0x80, 0x00000001)
                      .Dword(0xFC, 0x12345678);
  Talvik talvik({cardbus});
  auto run = talvik.Run({"0", "7", "0"});
  const std::string part =
      "CacheLine:\t   00\tLatency:\t00\tBIST:\t     00\n"
      "SubsysVendor: 1043\tSubsysDevice: 1505\n"
      "PCI bus: 00\tCardBus bus: 02\tSubordBus: 02\tLatency: B0\n"
      "Memory0: 107FF000 bytes at 10400000\n"
      "Memory1: 10BFF000 bytes at 10800000\n"
      "I/O range 0: 40FC ports at 4000\n"
      "I/O range 1: 44FC ports at 4400\n"
      "INTline:  0A\tINTpin:  01\tBridgeCntrl: 05C0\n"
      "Legacy Mode base address: 000003E1\n"
      "Device-Specific Data:\n"
      " 80: 00000001  00000000  00000000  00000000  00000000  00000000 \n"
      " 98: 00000000  00000000  00000000  00000000  00000000  00000000 \n"
      " B0: 00000000  00000000  00000000  00000000  00000000  00000000 \n"
      " C8: 00000000  00000000  00000000  00000000  00000000  00000000 \n"
      " E0: 00000000  00000000  00000000  00000000  00000000  00000000 \n"
      " F8: 00000000  12345678 \n"
      "Capabilities List:\n"
      "\tID @80 = 01 PCI Power Management\n";
  // Starting here leaves out the heading and the name lines, so the comparison does not depend on
  // the database.
  const std::size_t at = run.out.find("CacheLine:");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(run.out.substr(at, part.size()), part);
  // The search is case-sensitive: "Legacy Mode base address" does not match, while a "Base
  // Addresses:" or "No base addresses" heading is told apart only by its capital letter.
  EXPECT_EQ(run.out.find("Base"), std::string::npos);
  EXPECT_EQ(run.out.find("ROM"), std::string::npos);
}

TEST(TalvikReport, ClassAndSubclassNames) {
  struct Case {
    unsigned classCode, subclass;
    const char *className, *subclassName;
  } cases[] = {
      {0x00, 0x00, "reserved", "???"},
      {0x01, 0x01, "disk", "IDE"},
      {0x01, 0x05, "disk", "???"},
      {0x03, 0x80, "display", "other"},
      {0x06, 0x07, "bridge", "PCI/CardBus"},
      {0x08, 0x03, "system peripheral", "RTC"},
      {0x0B, 0x40, "CPU", "coproc"},
      {0x0C, 0x03, "serial bus", "USB"},
      {0x0C, 0x05, "serial bus", "???"},
      {0x0D, 0x00, "???", "???"},
      {0xFF, 0x80, "???", "???"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(talvik::LookupClassName(c.classCode), c.className) << c.classCode;
    EXPECT_STREQ(talvik::LookupSubclassName(c.classCode, c.subclass), c.subclassName)
        << c.classCode << "/" << c.subclass;
  }
}

TEST(TalvikReport, FullReportNamesAreCutOrFilledToFifty) {
  // The database text is given here in place of the usual one: a 60-character vendor name to be
  // cut and a short device name to be filled.
  Talvik talvik({Space("00:00.0", 0x1234, 0x0009)}, "", "",
                "TALVIK\nVendor 1234 " + std::string(60, 'x') + "\n  0009 Short\n");
  auto run = talvik.Run({"0", "0", "0"});
  // The line feed after the fiftieth x is what proves the cut; without it a longer name would
  // match too.
  EXPECT_NE(run.out.find("Vendor:\t1234\t" + std::string(50, 'x') + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("Device:\t0009\t" + Pad("Short", 50) + "\n"), std::string::npos);
  Talvik unknown({Space("00:00.0", 0x4321, 0x0009)});
  EXPECT_NE(unknown.Run({"0", "0", "0"}).out.find("Vendor:\t4321\t" + Pad("???", 50) + "\n"),
            std::string::npos);
}

}  // namespace
