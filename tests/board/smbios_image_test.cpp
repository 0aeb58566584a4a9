// Placing SMBIOS images and ROM images in the virtual PC's memory: what a
// broken image does to the profile, and what the board tool then reads.
#include "virtualpc/rom/smbios_image.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/memory.h"
#include "tests/board/smbios_fixture.h"
#include "tests/support/test_machine.h"
#include "tools/hmsyslis/smbios_listing.h"

namespace {

using namespace board_testing;
using testing_support::TempFolder;

// Together the two structures make a table of 25 + 6 = 31 bytes, and an image of 63 with the 0x20
// bytes before it.
const Bytes kSystem = Structure(1, 1, {1, 2, 0, 3}, {"Maker", "Model", "SN1"});
const Bytes kEnd = Structure(127, 9, {}, {});

// Adds up in int and keeps the low byte; a range that includes its checksum byte gives 0. The
// range must lie within `bytes`.
std::uint8_t Sum(const Bytes& bytes, std::size_t from, std::size_t length) {
  return static_cast<std::uint8_t>(
      std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + length), 0));
}

// The table address at 0x18 lies inside both checksummed ranges, so moving the table means that
// both checksums have to change with it.
TEST(PlaceSmbiosImage, MovesTheTableAndKeepsTheChecksums) {
  const Bytes image = SmbiosImage(Join({kSystem, kEnd}));
  vpc::PlacedSmbios placed = vpc::PlaceSmbiosImage(image, 0xFE000);
  ASSERT_EQ(placed.error, "");
  ASSERT_EQ(placed.bytes.size(), image.size());
  // The address is stored low byte first: 0xFE000 plus the 0x20 bytes of the entry point gives
  // 0xFE020.
  EXPECT_EQ(placed.bytes[0x18] | placed.bytes[0x19] << 8 | placed.bytes[0x1A] << 16, 0xFE020);
  EXPECT_EQ(Sum(placed.bytes, 0, 0x1F), 0);
  EXPECT_EQ(Sum(placed.bytes, 0x10, 0x0F), 0);
  EXPECT_TRUE(std::equal(image.begin() + 0x20, image.end(), placed.bytes.begin() + 0x20));
}

// A table cut short by the capture: only what the image holds is placed,
// and the entry point says so.
TEST(PlaceSmbiosImage, CutTableShortensTheDeclaredLength) {
  const Bytes table = Join({kSystem, kEnd});
  // Declares 65535 bytes where the image holds 31; the placed entry point must say 31, with its
  // checksum brought in line.
  const Bytes image = SmbiosImage(table, 0xFFFF);
  vpc::PlacedSmbios placed = vpc::PlaceSmbiosImage(image, 0xF0000);
  ASSERT_EQ(placed.error, "");
  EXPECT_EQ(placed.bytes.size(), 0x20 + table.size());
  EXPECT_EQ(placed.bytes[0x16] | placed.bytes[0x17] << 8, static_cast<int>(table.size()));
  EXPECT_EQ(Sum(placed.bytes, 0, 0x1F), 0);
}

struct RefusedImage {
  const char* name;
  Bytes image;
  // Part of the expected error text, matched with find.
  const char* message;
};

// Found by gtest through the argument's namespace; a failing case is then printed by name rather
// than as raw bytes.
void PrintTo(const RefusedImage& c, std::ostream* out) { *out << c.name; }

// Leaves the checksums as they were, so they no longer fit the changed byte. The cases below still
// expect the message about the length or the address.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// SmbiosImage(kEnd) is 38 bytes long. Cut to 0x1E it is one byte short of the 0x1F its entry point
// declares. The address bytes turn 0x20 into 0x1020, past the end, or into 0x04, within the entry
// point itself.
const RefusedImage kRefused[] = {
    {"NoAnchor", Bytes(64, 0), "no \"_SM_\", \"_SM3_\" or \"_DMI_\" entry point"},
    {"EntryPointCut", Cut(SmbiosImage(kEnd), 0x1E),
     "no \"_SM_\", \"_SM3_\" or \"_DMI_\" entry point"},
    {"EntryLengthBeyond32", WithByte(SmbiosImage(kEnd), 5, 0x40), "cut short or longer than 32"},
    {"EntryLengthTooShort", WithByte(SmbiosImage(kEnd), 5, 0x10), "cut short or longer than 32"},
    {"TableAddressPastImage", WithByte(SmbiosImage(kEnd), 0x19, 0x10), "lies outside the image"},
    {"TableAddressInsideEntry", WithByte(SmbiosImage(kEnd), 0x18, 0x04), "lies outside the image"},
};

class RefusedImageTest : public ::testing::TestWithParam<RefusedImage> {};

// Checks the same image twice: directly, where the error comes back as text, and through a
// profile, where it must arrive as a ProfileError naming the key at fault.
TEST_P(RefusedImageTest, PlacementFailsAndTheProfileIsRefused) {
  const RefusedImage& c = GetParam();
  vpc::PlacedSmbios placed = vpc::PlaceSmbiosImage(c.image, 0xF0000);
  EXPECT_NE(placed.error.find(c.message), std::string::npos) << placed.error;
  TempFolder folder;
  folder.Write("smbios.bin", AsString(c.image));
  folder.Write("machine.toml", "[smbios]\nfile = \"smbios.bin\"\n");
  try {
    vpc::Machine::FromFolder(folder.path());
    // ADD_FAILURE records the failure without throwing, so the handler below does not swallow it.
    ADD_FAILURE() << "profile accepted";
  } catch (const vpc::ProfileError& error) {
    EXPECT_NE(std::string(error.what()).find("smbios.file"), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedImageTest, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

struct RomProfileCase {
  const char* name;
  std::string toml;
  const char* message;  // empty: accepted
};

void PrintTo(const RomProfileCase& c, std::ostream* out) { *out << c.name; }

class RomProfileTest : public ::testing::TestWithParam<RomProfileCase> {};

// Every file is written for each case, and the case's toml picks those it uses. The sizes sit on
// the limit: 0x10000 bytes fill a segment and 0x10001 are one too many.
TEST_P(RomProfileTest, ChecksTheImages) {
  const RomProfileCase& c = GetParam();
  TempFolder folder;
  folder.Write("empty.bin", "");
  folder.Write("full.bin", std::string(0x10000, 'x'));
  folder.Write("over.bin", std::string(0x10001, 'x'));
  folder.Write("smbios.bin", AsString(SmbiosImage(Join({kSystem, kEnd}))));
  folder.Write("machine.toml", c.toml);
  try {
    vpc::Machine::FromFolder(folder.path());
    EXPECT_STREQ(c.message, "") << "profile accepted";
  } catch (const vpc::ProfileError& error) {
    // Needed besides the next check, because find with an empty message matches any text and an
    // unexpected refusal would pass.
    EXPECT_NE(std::string(c.message), "") << error.what();
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
}

// 0x1008 is not a multiple of 16. From 0xFFE0 the 63-byte image would reach beyond 0xFFFF0, where
// the processor starts after reset. Offset 0 is the bottom of segment F000 and is allowed.
const RomProfileCase kRomProfiles[] = {
    {"FullSegment", "[rom]\nsystem = \"full.bin\"\nvideo = \"full.bin\"\n", ""},
    {"EmptyImage", "[rom]\nsystem = \"empty.bin\"\n", "rom.system: a ROM image holds 1 to 65536"},
    {"ImageOverASegment", "[rom]\nvideo = \"over.bin\"\n", "rom.video: a ROM image holds 1 to"},
    {"SmbiosWithoutFile", "[smbios]\n", "smbios.file"},
    {"EntryPointOffNotOnAParagraph", "[smbios]\nfile = \"smbios.bin\"\noffset = 0x1008\n",
     "paragraph"},
    {"TableRunsIntoTheResetVector", "[smbios]\nfile = \"smbios.bin\"\noffset = 0xFFE0\n",
     "do not fit below 0xFFFF0"},
    {"LowestOffset", "[smbios]\nfile = \"smbios.bin\"\noffset = 0\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RomProfileTest, ::testing::ValuesIn(kRomProfiles),
                         [](const auto& test) { return std::string(test.param.name); });

// The system image ends at 0xFFFFF whatever its size; the video image starts
// at 0xC0000; the rest of the segments reads zero.
TEST(RomImages, PlacedAtTheirSegments) {
  TempFolder folder;
  folder.Write("system.bin", "SYSTEM-END");
  folder.Write("video.bin", "VIDEO");
  testing_support::TestMachine pc("[rom]\nsystem = \"system.bin\"\nvideo = \"video.bin\"\n",
                                  folder.path());
  std::string system, video;
  // The ten characters start at 0x10000 - 10 = 0xFFF6. The 16-bit offset wraps to 0 after 0xFFFF,
  // which ends the loop.
  for (std::uint16_t offset = 0xFFF6; offset != 0; ++offset)
    system.push_back(static_cast<char>(ReadMemoryByte(0xF000, offset)));
  // Reads one byte more than the file holds, to see the zero behind it; the expected string
  // therefore needs its explicit length of 6.
  for (std::uint16_t offset = 0; offset < 6; ++offset)
    video.push_back(static_cast<char>(ReadMemoryByte(0xC000, offset)));
  EXPECT_EQ(system, "SYSTEM-END");
  EXPECT_EQ(video, std::string("VIDEO\0", 6));
  EXPECT_EQ(ReadMemoryByte(0xF000, 0xFFF5), 0);
}

// Thousands of the smallest structures and no end marker: the walk goes to
// the table's end and stops there.
TEST(ReadStructures, ManySmallestStructuresEndAtTheTableEnd) {
  Bytes table;
  for (int i = 0; i < 5000; ++i) {
    // Four header bytes and two zeros, 6 in all, so the table has 30000 bytes and fits the 16-bit
    // length. Type 0x80 is not the end marker 127, and the default count of 0xFFFF is above 5000,
    // which leaves the table length as the limit that stops the walk.
    Bytes tiny = Structure(0x80, static_cast<std::uint16_t>(i), {}, {});
    table.insert(table.end(), tiny.begin(), tiny.end());
  }
  TempFolder folder;
  folder.Write("smbios.bin", AsString(SmbiosImage(table)));
  testing_support::TestMachine pc("[smbios]\nfile = \"smbios.bin\"\noffset = 0\n", folder.path());
  hmsyslis::SmbiosEntryPoint entry = hmsyslis::FindEntryPoint();
  ASSERT_TRUE(entry.found);
  EXPECT_EQ(hmsyslis::ReadStructures(entry).size(), 5000u);
}

}  // namespace
