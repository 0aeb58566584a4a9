// MergeStreams over lists held in memory: the order of sections and devices,
// which names win, both list formats, the headers, and the sections that fill
// a whole entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "merge_test_support.h"
#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace talvik {
namespace {

using merge_testing::MergeTexts;
using merge_testing::ReadSections;
using merge_testing::StrictlyAscending;

const std::string kDatabase =
    "TALVIK ;<<-- signature - DO NOT CHANGE\n"
    "; the shipped list\n"
    "\n"
    "Vendor 1000 Middle Vendor\n"
    "  0001 Known device\n"
    "  0010 Other device\n"
    "; a comment between sections\n"
    "Vendor 2000 High Vendor \n"
    "  0005 High device\n";

class MergeStreamsTest : public ::testing::Test {
 protected:
  MergeStreamsTest() {
    ResetState();
    machine->dos().CaptureOutput();
  }
  testing_support::TestMachine machine;
};

TEST_F(MergeStreamsTest, VendorsBelowBetweenEqualAndAbove) {
  auto result = MergeTexts(kDatabase,
                           "TALVIK\n"
                           "; new list\n"
                           "Vendor 0500 Low Vendor\n"
                           "  0001 Low device\n"
                           "Vendor 1000 Renamed middle\n"
                           "  0000 New first\n"
                           "  0001 Renamed known device\n"
                           "  0005 New between\n"
                           "  0020 New last\n"
                           "Vendor 1500 Between Vendor\n"
                           "Vendor 3000 Top Vendor\n"
                           "  00ab Top device\n");
  ASSERT_TRUE(result.merged);
  EXPECT_EQ(result.text,
            "TALVIK ;<<-- signature - DO NOT CHANGE\n"
            "; the shipped list\n"
            "\n"
            "; new list\n"
            "Vendor 0500 Low Vendor\n"
            "  0001 Low device\n"
            "Vendor 1000 Middle Vendor\n"
            "  0000 New first\n"
            "  0001 Known device\n"
            "  0005 New between\n"
            "  0010 Other device\n"
            "  0020 New last\n"
            "Vendor 1500 Between Vendor\n"
            "Vendor 2000 High Vendor \n"
            "  0005 High device\n"
            "Vendor 3000 Top Vendor\n"
            "  00AB Top device\n");
}

TEST_F(MergeStreamsTest, DatabaseVendorsAboveTheNewListAreKept) {
  auto result = MergeTexts(kDatabase, "0001 Only vendor\n");
  ASSERT_TRUE(result.merged);
  auto sections = ReadSections(result.text);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, "Only vendor");
  EXPECT_EQ(sections[1].vendorId, 0x1000u);
  EXPECT_EQ(sections[2].vendorId, 0x2000u);
  EXPECT_EQ(sections[2].devices.size(), 1u);
}

TEST_F(MergeStreamsTest, TavrinsListComesOutInTheTalvikFormat) {
  auto result = MergeTexts(kDatabase,
                           "; Tavrin's list\n"
                           "\t\ttwo tabs: skipped at the start too\n"
                           "0e11 Compaq\n"
                           "\t0001 Compaq device\n"
                           "\t\t0e11 0001 subsystem line, dropped\n"
                           "1000 Other name\n"
                           "\t0002 New middle device\n"
                           " 0011 Blank-indented device\n"
                           "\tFFFF never stored\n");
  ASSERT_TRUE(result.merged);
  // The two-tab line at the top becomes a comment (its first tab a ";"):
  // left as it is, the loader would stop at it and name nothing.
  EXPECT_EQ(ReadSections(result.text).size(), 3u);
  EXPECT_EQ(result.text,
            "TALVIK ;<<-- signature - DO NOT CHANGE\n"
            "; the shipped list\n"
            "\n"
            "; Tavrin's list\n"
            ";\ttwo tabs: skipped at the start too\n"
            "Vendor 0E11 Compaq\n"
            "  0001 Compaq device\n"
            "Vendor 1000 Middle Vendor\n"
            "  0001 Known device\n"
            "  0002 New middle device\n"
            "  0010 Other device\n"
            "  0011 Blank-indented device\n"
            "Vendor 2000 High Vendor \n"
            "  0005 High device\n");
}

TEST_F(MergeStreamsTest, RefusedInputs) {
  struct Case {
    const char* what;
    std::string database, added;
  } cases[] = {
      {"comment-only new file", kDatabase, "; only\n; comments\n"},
      {"empty new file", kDatabase, ""},
      {"new file of a device line", kDatabase, "TALVIK\n  0001 device first\n"},
      {"unsigned database", "Vendor 1000 X\n", "Vendor 1000 Y\n"},
      {"database of fewer than six bytes", "TALV", "Vendor 1000 Y\n"},
      {"database ending in its comments", "TALVIK\n; nothing else\n", "Vendor 1000 Y\n"},
      {"database without sections", "TALVIK\n; x\nstray line\n", "Vendor 1000 Y\n"},
  };
  for (const Case& c : cases) {
    auto result = MergeTexts(c.database, c.added);
    EXPECT_FALSE(result.merged) << c.what;
  }
}

// Leading comments longer than a line piece go out byte for byte, so that the
// merged list breaks them into the same pieces and reads on past them.
TEST_F(MergeStreamsTest, LongLeadingCommentsKeepTheirPieces) {
  // A piece that ends in a NUL byte, then a rest that starts with one.
  const std::string nulComment = "; " + std::string(508, 'c') + std::string(2, '\0') + "tail\n";
  // A two-tab line whose rest, read as a piece of its own, is a comment.
  const std::string twoTabLine = "\t\t" + std::string(509, 'x') + "; rest\n";
  auto result =
      MergeTexts("TALVIK\n" + nulComment + "Vendor 1000 V\n", twoTabLine + "2000 W\n\t0001 D\n");
  ASSERT_TRUE(result.merged);
  EXPECT_EQ(result.text, std::string(kSignatureLine) + nulComment + ";\t" + twoTabLine.substr(2) +
                             "Vendor 1000 V\nVendor 2000 W\n  0001 D\n");
  EXPECT_EQ(ReadSections(result.text).size(), 2u);
}

TEST_F(MergeStreamsTest, LongNamesAreCutAndDuplicateDevicesKeepTheFirst) {
  std::string longName(60, 'n');
  auto result =
      MergeTexts("TALVIK\nVendor 1000 V\n  0001 A\n  0001 A again\n",
                 "TALVIK\nVendor 1000 " + longName + "\n  0001 B\n  0002 " + longName + "\n");
  ASSERT_TRUE(result.merged);
  EXPECT_EQ(result.text,
            "TALVIK ;<<-- signature - DO NOT CHANGE\n"
            "Vendor 1000 V\n"
            "  0001 A\n"
            "  0001 A again\n"
            "  0002 " +
                longName.substr(0, 50) + "\n");
}

// A vendor section larger than one entry: every device line must come through,
// in one section, merged in order with the other file's devices.
class FullEntryMerge : public MergeStreamsTest {
 protected:
  // Devices 0, step, 2*step, ... with names of 50 characters.
  static std::string Section(unsigned vendor, unsigned count, unsigned first, unsigned step) {
    char line[80];
    std::snprintf(line, sizeof line, "Vendor %04X Big vendor %04X\n", vendor, vendor);
    std::string text = line;
    for (unsigned i = 0; i < count; ++i) {
      std::snprintf(line, sizeof line, "  %04X %-50.50s\n", first + i * step, "device name");
      text += line;
    }
    return text;
  }
};

TEST_F(FullEntryMerge, NoDeviceLineIsLost) {
  // 53 bytes a device: 700 devices fill two entries and part of a third.
  std::string database = "TALVIK\n" + Section(0x1000, 700, 0, 2) + Section(0x2000, 3, 0, 1);
  std::string added = "TALVIK\n" + Section(0x0800, 1, 0, 1) + Section(0x1000, 700, 1, 2) +
                      Section(0x1800, 400, 0, 1) + Section(0x3000, 2, 0, 1);
  auto result = MergeTexts(database, added);
  ASSERT_TRUE(result.merged);
  auto sections = ReadSections(result.text);
  ASSERT_EQ(sections.size(), 5u);
  EXPECT_TRUE(StrictlyAscending(sections));
  EXPECT_EQ(sections[0].vendorId, 0x0800);
  EXPECT_EQ(sections[1].vendorId, 0x1000);
  EXPECT_EQ(sections[1].devices.size(), 1400u);
  EXPECT_EQ(sections[2].devices.size(), 400u);
  EXPECT_EQ(sections[3].devices.size(), 3u);
  EXPECT_EQ(sections[4].vendorId, 0x3000);
  // One vendor line per section in the text itself.
  EXPECT_EQ(result.text.find("Vendor 1000"), result.text.rfind("Vendor 1000"));
}

TEST_F(FullEntryMerge, FullSectionsOfOneSideOnly) {
  std::string database = "TALVIK\n" + Section(0x1000, 2, 0x0100, 1);
  std::string added = Section(0x1000, 650, 0, 1);
  added.replace(0, 7, "");  // Tavrin's: the vendor line begins with the ID
  for (std::size_t at; (at = added.find("\n  ")) != std::string::npos;)
    added.replace(at, 3, "\n\t");
  auto result = MergeTexts(database, added);
  ASSERT_TRUE(result.merged);
  auto sections = ReadSections(result.text);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].devices.size(), 650u);  // 0x100 and 0x101 known on both sides
  EXPECT_TRUE(StrictlyAscending(sections));
}

}  // namespace
}  // namespace talvik
