// Capability lists: the entry lines, the power management and AGP decodes,
// and lists that loop or point at the end of the space.
#include "pcidump/capabilities.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/pcidump/talvik_run.h"

namespace {

using pci_fixture::Space;
using pci_fixture::Talvik;

// The list tests hand image_ straight to the printing function, with no configuration reads in
// between. GoogleTest builds a new fixture for each test, but cases looped over inside one test
// share the image.
class CapabilitiesTest : public testing::Test {
 protected:
  CapabilitiesTest() : talvik_({Space("00:00.0", 0x8086, 0x1237)}) {
    talvik_.dos().CaptureOutput();
  }
  // Prints the list of `image` from `first` and returns the text.
  std::string List(std::uint8_t first) {
    // Cleared before printing, so the returned text belongs to this list alone; the flush below is
    // needed before the captured text is read.
    talvik_.dos().ClearCaptured();
    talvik::PrintCapabilityList(first, image_);
    talvik_.dos().FlushStreams();
    return talvik_.dos().OutputText();
  }
  // Stores the bytes at rising offsets without a bounds check; the caller must keep offset plus
  // count within the 256 bytes.
  void Set(unsigned offset, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) image_.bytes[offset++] = b;
  }

  Talvik talvik_;
  talvik::ConfigImage image_;
};

// A first pointer of 0 gives this one line and no "Capabilities List:" heading.
TEST_F(CapabilitiesTest, EmptyList) { EXPECT_EQ(List(0), "empty Capabilities list!\n"); }

TEST_F(CapabilitiesTest, PowerManagementThenAgp) {
  // Words are stored low byte first, so 22 06 is PMC 0622: the low three bits give version 2, 20
  // is DevSpec Init, 200 is D1 and 400 is D2. The second byte, E4, links to the AGP entry, and the
  // last byte, 80, is the Data field.
  Set(0xDC, {0x01, 0xE4, 0x22, 0x06, 0x00, 0x00, 0x00, 0x80});
  // Version byte 10 prints as 1.0. Status 1F000207 holds queue depth 1F = 31 in its top byte, side
  // band support in bit 9 and rates 1x, 2x and 4x in the low three bits. Command 00000302 has bit
  // 9 for side band, bit 8 for enabled and rate 2.
  Set(0xE4, {0x02, 0x00, 0x10, 0x00, 0x07, 0x02, 0x00, 0x1F, 0x02, 0x03, 0x00, 0x00});
  EXPECT_EQ(List(0xDC),
            "Capabilities List:\n"
            "\tID @DC = 01 PCI Power Management\n"
            "\t PMC    =  DevSpec Init D1-supp D2-supp\n"
            "\t\tDynClk = 0, PCI_PM version = 2\n"
            "\t PMCSR  = 0000, data-select=0 unknown/unimplemented\n"
            "\t\tstate=D0   \n"
            "\t PMCSRX = -- -- -- --\n"
            "\t Data   = 80\n"
            "\tID @E4 = 02 AGP Capabilities\n"
            "\t supported AGP version = 1.0\n"
            "\t max request queue = 31, AGP side band addressing supported\n"
            "\t supported transfer type(s): 1x 2x 4x \n"
            "\t AGP is currently enabled at 2x (sideband addr on)\n");
}

// The middle case adds up to PMCSR 3F13: the low two bits give D3, 10 DynReport, 100 PME#-ena,
// bits 9 to 12 data-select 15, and bits 13 and 14 hold 1, scale 0.1. The other cases use scale
// codes 2 (0.01) and 3 (0.001); code 0 prints as unknown. In the last case bit 15 gives
// PME#-active.
TEST_F(CapabilitiesTest, PowerManagementFields) {
  struct Case {
    std::uint16_t pmc, pmcsr;
    std::uint8_t bridge;
    const char* lines;  // the block after the entry line
  } cases[] = {
      {0xFFF8, 0x4000, 0x00,
       "\t PMC    =  PME-Clk aux-pwr-PME# DevSpec Init FullClk D1-supp D2-supp PME#-D0 PME#-D1 "
       "PME#-D2 PME#-D3hot PME#-D3cold\n"
       "\t\tDynClk = 3, PCI_PM version = 0\n"
       "\t PMCSR  = 4000, data-select=0 scale=0.01\n"
       "\t\tstate=D0   \n"
       "\t PMCSRX = -- -- -- --\n"
       "\t Data   = 00\n"},
      {0x0001, 0x2000 | 0x1E00 | 0x0100 | 0x0010 | 0x0003, 0xF0,
       "\t PMC    = \n"
       "\t\tDynClk = 0, PCI_PM version = 1\n"
       "\t PMCSR  = 3F13, data-select=15 scale=0.1\n"
       "\t\tstate=D3 DynReport PME#-ena \n"
       "\t PMCSRX = BusPowerCtrl state-B2 state-B3 DynamicClock\n"
       "\t Data   = 00\n"},
      {0x0002, 0xE000, 0x20,
       "\t PMC    = \n"
       "\t\tDynClk = 0, PCI_PM version = 2\n"
       "\t PMCSR  = E000, data-select=0 scale=0.001\n"
       "\t\tstate=D0   PME#-active\n"
       "\t PMCSRX = -- state-B2 -- --\n"
       "\t Data   = 00\n"},
  };
  for (const Case& c : cases) {
    // Without this the bytes of the previous case would stay in the shared image.
    image_.bytes.fill(0);
    // The next pointer is 0, so the list ends after this entry. Each word is split low byte first,
    // as configuration space stores it.
    Set(0x50, {0x01, 0x00, static_cast<std::uint8_t>(c.pmc), static_cast<std::uint8_t>(c.pmc >> 8),
               static_cast<std::uint8_t>(c.pmcsr), static_cast<std::uint8_t>(c.pmcsr >> 8),
               c.bridge, 0x00});
    EXPECT_EQ(List(0x50),
              std::string("Capabilities List:\n\tID @50 = 01 PCI Power Management\n") + c.lines);
  }
}

// The command's rate field is one bit per speed: 4 prints as 4x, 0 as default speed, and 7, with
// several bits set, as illegal. Bits 8 and 9 are independent, so the last case is disabled yet has
// side band addressing on.
TEST_F(CapabilitiesTest, AgpFields) {
  struct Case {
    std::uint32_t status, command;
    const char* lines;
  } cases[] = {
      {0x00000001, 0x00000000,
       "\t max request queue = 0, AGP side band addressing not supported\n"
       "\t supported transfer type(s): 1x \n"
       "\t AGP is currently disabled at default speed (sideband addr off)\n"},
      {0x07000204, 0x00000104,
       "\t max request queue = 7, AGP side band addressing supported\n"
       "\t supported transfer type(s): 4x \n"
       "\t AGP is currently enabled at 4x (sideband addr off)\n"},
      {0xFF000000, 0x00000207,
       "\t max request queue = 255, AGP side band addressing not supported\n"
       "\t supported transfer type(s): \n"
       "\t AGP is currently disabled at illegal (sideband addr on)\n"},
  };
  for (const Case& c : cases) {
    image_.bytes.fill(0);
    Set(0xF0, {0x02, 0x00, 0x20, 0x00});
    // Spreads both dwords low byte first, status at F4 to F7 and command at F8 to FB. Status
    // 07000204 becomes 04 02 00 07.
    for (int i = 0; i < 4; ++i) {
      image_.bytes[0xF4 + i] = static_cast<std::uint8_t>(c.status >> (8 * i));
      image_.bytes[0xF8 + i] = static_cast<std::uint8_t>(c.command >> (8 * i));
    }
    EXPECT_EQ(List(0xF0), std::string("Capabilities List:\n\tID @F0 = 02 AGP Capabilities\n"
                                      "\t supported AGP version = 2.0\n") +
                              c.lines);
  }
}

TEST_F(CapabilitiesTest, OtherIdsAndPointersAsRead) {
  // A disabled entry, an unknown one, and a pointer below 0x40 with its low
  // bits set: all followed.
  Set(0x80, {0x00, 0x91});
  Set(0x91, {0x05, 0x0E});
  Set(0x0E, {0x10, 0x00});
  // ID 00 does not end the walk; a next pointer of 0 does. The positions also show that pointers
  // are used unmasked: rounding 91 down to 90 would have read another entry.
  EXPECT_EQ(List(0x80),
            "Capabilities List:\n"
            "\tID @80 = 00 disabled capability\n"
            "\tID @91 = 05 (unknown)\n"
            "\tID @0E = 10 (unknown)\n");
}

// The positions of the entry lines of a printed list, in order.
std::vector<unsigned> Positions(const std::string& text) {
  std::vector<unsigned> positions;
  // The searched text is five characters long, so the two hex digits of the position start at at +
  // 5. Stepping `at` by one afterwards keeps find from returning the same match again.
  for (std::size_t at = 0; (at = text.find("\tID @", at)) != std::string::npos; ++at)
    positions.push_back(static_cast<unsigned>(std::stoul(text.substr(at + 5, 2), nullptr, 16)));
  return positions;
}

// A walk must stop when it comes to a position already shown, wherever that lies. In the last case
// 40, 50 and 60 are printed, 60 points back at 50, and the list ends there.
TEST_F(CapabilitiesTest, LoopingListsShowEachPositionOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> links;  // position, next pointer
    std::uint8_t first;
    std::vector<unsigned> shown;
  } cases[] = {
      {"two entries pointing at each other", {{0xDC, 0xE4}, {0xE4, 0xDC}}, 0xDC, {0xDC, 0xE4}},
      {"an entry pointing at itself", {{0x40, 0x40}}, 0x40, {0x40}},
      {"a tail that loops back into the middle",
       {{0x40, 0x50}, {0x50, 0x60}, {0x60, 0x50}},
       0x40,
       {0x40, 0x50, 0x60}},
  };
  for (const Case& c : cases) {
    image_.bytes.fill(0);
    // Positions looks at entry lines alone, so whatever else is printed for ID 09 does not affect
    // the result.
    for (auto [position, next] : c.links) Set(position, {0x09, next});
    EXPECT_EQ(Positions(List(c.first)), c.shown) << c.what;
  }
}

TEST_F(CapabilitiesTest, LongestListsAreNotCutShort) {
  // Byte q holds q, so the entry at p points at p + 1: from 0x01 the walk
  // shows all 255 positions and ends at 0xFF, whose next pointer lies past
  // the space and reads 0. Sending 0x7F back to 0x01 makes it a loop.
  for (unsigned q = 0; q < 256; ++q) image_.bytes[q] = static_cast<std::uint8_t>(q);
  std::vector<unsigned> shown = Positions(List(0x01));
  // ASSERT rather than EXPECT, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(shown.size(), 255u);
  EXPECT_EQ(shown.front(), 0x01u);
  EXPECT_EQ(shown.back(), 0xFFu);
  // Offset 80 is the next pointer of the entry at 7F. The walk now covers 01 to 7F, 127 entries,
  // and stops on returning to 01, so repeated positions end the list and not a limit on its
  // length.
  image_.bytes[0x80] = 0x01;
  shown = Positions(List(0x01));
  ASSERT_EQ(shown.size(), 127u);
  EXPECT_EQ(shown.back(), 0x7Fu);
}

TEST_F(CapabilitiesTest, EntriesAtTheEndOfTheSpaceReadZerosBeyondIt) {
  // A power management entry at 0xFC and an AGP entry at 0xFF: their fields
  // past offset 255 read as 0, and nothing outside the image is touched.
  talvik::ConfigImage image;
  // With FF everywhere, a field that prints as 0 must come from beyond the image. The PMC at FE
  // and FF is still inside and shows every flag, while PMCSR at 100 reads 0000.
  image.bytes.fill(0xFF);
  image.bytes[0xFC] = 0x01;
  image.bytes[0xFD] = 0xFF;
  talvik_.dos().ClearCaptured();
  talvik::PrintCapabilityList(0xFC, image);
  talvik_.dos().FlushStreams();
  EXPECT_EQ(talvik_.dos().OutputText(),
            "Capabilities List:\n"
            "\tID @FC = 01 PCI Power Management\n"
            "\t PMC    =  PME-Clk aux-pwr-PME# DevSpec Init FullClk D1-supp D2-supp PME#-D0 "
            "PME#-D1 PME#-D2 PME#-D3hot PME#-D3cold\n"
            "\t\tDynClk = 3, PCI_PM version = 7\n"
            "\t PMCSR  = 0000, data-select=0 unknown/unimplemented\n"
            "\t\tstate=D0   \n"
            "\t PMCSRX = -- -- -- --\n"
            "\t Data   = 00\n"
            "\tID @FF = FF (unknown)\n");
  // The list now starts at FF itself, so nothing but the ID lies inside the space; next pointer,
  // version, status and command read as 0.
  image.bytes[0xFF] = 0x02;
  talvik_.dos().ClearCaptured();
  talvik::PrintCapabilityList(0xFF, image);
  talvik_.dos().FlushStreams();
  EXPECT_EQ(talvik_.dos().OutputText(),
            "Capabilities List:\n"
            "\tID @FF = 02 AGP Capabilities\n"
            "\t supported AGP version = 0.0\n"
            "\t max request queue = 0, AGP side band addressing not supported\n"
            "\t supported transfer type(s): \n"
            "\t AGP is currently disabled at default speed (sideband addr off)\n");
}

TEST(CapabilitiesInTheReport, ShownForOrdinaryDevicesOnly) {
  Space card = Space("01:00.0", 0x102B, 0x0521, 0x03000003)
                   .Word(0x06, 0x0290)
                   .Byte(0x34, 0xDC)
                   .Byte(0xDC, 0x01)
                   .Byte(0xDD, 0x00);
  // Header type 01 makes this a PCI-to-PCI bridge, and bytes 19 and 1A, the secondary and
  // subordinate bus numbers, put bus 01 behind it, where the card sits. It carries a capability
  // pointer and an entry as well, which must not be printed.
  Space bridge = Space("00:01.0", 0x8086, 0x7191, 0x06040003, 0x01)
                     .Word(0x06, 0x0010)
                     .Byte(0x34, 0xDC)
                     .Byte(0x19, 1)
                     .Byte(0x1A, 1)
                     .Byte(0xDC, 0x01);
  Talvik talvik({bridge, card});
  auto run = talvik.Run({"*"});
  const std::size_t entry = run.out.find("\tID @DC = 01 PCI Power Management\n");
  ASSERT_NE(entry, std::string::npos);
  // If the bus 01 heading were missing, find would return npos, the largest value, and this
  // comparison would fail too.
  EXPECT_GT(entry, run.out.find("PCI bus 01 device 00"));
  // First and last occurrence coincide, so exactly one list is printed, and the check above places
  // its entry after the card's heading.
  EXPECT_EQ(run.out.find("Capabilities List:"), run.out.rfind("Capabilities List:"));
}

TEST(CapabilitiesInTheReport, PointersToTheLastByteOfTheSpace) {
  // The capability pointer and the entry's next pointer both reach 0xFF: the
  // power management fields past the space read 0, and the list ends there.
  Space card = Space("00:05.0", 0x1234, 0x0001, 0x02000000)
                   .Word(0x06, 0x0010)
                   .Byte(0x34, 0xFF)
                   .Byte(0xFF, 0x01);
  // Unlike the tests on an image, this goes through a complete run, from the bus to the printed
  // report.
  Talvik talvik({card});
  auto run = talvik.Run({"0", "5", "0"});
  const std::string tail =
      "Capabilities List:\n"
      "\tID @FF = 01 PCI Power Management\n"
      "\t PMC    = \n"
      "\t\tDynClk = 0, PCI_PM version = 0\n"
      "\t PMCSR  = 0000, data-select=0 unknown/unimplemented\n"
      "\t\tstate=D0   \n"
      "\t PMCSRX = -- -- -- --\n"
      "\t Data   = 00\n";
  // Guards the subtraction below, which would wrap around on output shorter than the tail.
  // Comparing the tail also shows that nothing is printed after the list.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
}

}  // namespace
