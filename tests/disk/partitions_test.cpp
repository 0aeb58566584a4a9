// Partition listing through INT 0x13 on BIOS disks built sector by sector.
#include "probes/partitions.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

using disk_test::Cx;
using disk_test::Lines;
using disk_test::PartitionSector;
using testing_support::TestMachine;

// Checks the partition listing by writing tables straight to the sectors of emulated disks,
// running the listing, and comparing its report lines and, in several tests, the INT 0x13 calls it
// traced. The report state is global, so it is reset before each listing whose lines are compared;
// otherwise earlier lines would still be there. The most recently built machine answers the
// interrupts. The disk here has 1024 * 16 * 63 = 1032192 sectors, so one cylinder is 16 * 63 =
// 1008 sectors, the unit some tests size partitions in.
constexpr const char* kOneDisk = "[[disk]]\nsectors = 1032192\ngeometry = [1024, 16, 63]\n";

class PartitionListing : public ::testing::Test {
 protected:
  void SetUp() override { hminfo::ResetReportState(); }
  // Returns a reference, so a write through it changes the disk that the listing reads.
  vpc::BiosDisk& Disk(int i = 0) { return pc_->diskBios().disks[i]; }
  void Put(unsigned cylinder, unsigned sector, const vpc::Sector& data) {
    Disk().Write(disk_test::Lba(Disk().geometry, cylinder, sector), data);
  }
  // CX and DL of every sector read, in order.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> Reads() {
    // Also checks that each read asks for one sector on head 0. EXPECT is used because ASSERT
    // returns without a value and would not compile in a function that returns a vector.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> reads;
    for (const vpc::TraceEvent& e : pc_->trace().Events())
      if (e.kind == vpc::TraceEvent::Kind::kInterrupt && e.port == 0x13 && e.in.ah() == 0x02) {
        EXPECT_EQ(e.in.al(), 1);
        EXPECT_EQ(e.in.dh(), 0);
        reads.emplace_back(e.in.cx(), e.in.dl());
      }
    return reads;
  }
  // Rebuilt with the fixture for each test, so no test sees sectors written by another.
  TestMachine pc_{kOneDisk};
};

// One partition entry and the whole row expected for it, leading blanks included; the row also
// labels the case on failure.
struct EntryCase {
  std::uint8_t boot, type;
  std::uint32_t sectors;
  const char* line;
};

TEST_F(PartitionListing, OneEntryGivesSizeNameAndBootState) {
  // Size is sectors / 2048, rounded down: 409600 gives 200 and 2047 gives 0. Boot byte 0x80 adds
  // "(Active)", 0x00 adds nothing, and other values are shown in hex as a status.
  const EntryCase cases[] = {
      {0x80, 0x0B, 4194304, "  2048Mb = FAT32 (Active)"},
      {0x01, 0x07, 409600, "  200Mb = NTFS Status 01?"},
      {0x00, 0x4D, 2048, "  1Mb = Unknown: 4D"},
      {0x00, 0x55, 2047, "  0Mb = EZ-Drive"},
      {0x00, 0x81, 20480, "  10Mb = Linux"},
      {0x00, 0x82, 20480, "  10Mb = Linux"},
      {0x00, 0x83, 20480, "  10Mb = Linux"},
      {0x00, 0x85, 20480, "  10Mb = Linux"},  // not followed as an extended entry
      {0x00, 0x0C, 2048, "  1Mb = FAT32 LBA"},
      {0x00, 0x1C, 2048, "  1Mb = Hidden FAT32 LBA"},
      {0x00, 0x66, 2048, "  1Mb = Netware"},
      {0x00, 0xC7, 2048, "  1Mb = Corrupt NT"},
      {0x00, 0xFF, 2048, "  1Mb = Hidden"},
      {0xFF, 0x06, 4096, "  2Mb = Big FAT16 Status FF?"},
      // Counts of 2^31 and more are taken unsigned.
      {0x00, 0x07, 0x80000000u, "  1048576Mb = NTFS"},
      {0x00, 0x07, 0xFFFFFFFFu, "  2097151Mb = NTFS"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.line);
    hminfo::ResetReportState();
    Put(0, 1, PartitionSector({{c.boot, c.type, Cx(0, 2), c.sectors}}));
    hminfo::ListPartitions(1, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:", c.line}));
  }
}

TEST_F(PartitionListing, ExtendedChainIsListedInPlaceOfItsEntry) {
  // 100 * 1008 = 100800 sectors is 49.2 Mb, listed as 49; 50 * 1008 = 50400 is 24.6, listed as 24.
  // The NTFS entry follows the extended one, so its row must come after the whole chain.
  Put(0, 1,
      PartitionSector({{0x80, 0x06, Cx(0, 2), 100 * 1008},
                       {0x00, 0x05, Cx(100, 1), 200 * 1008},
                       {0x00, 0x07, Cx(300, 1), 50 * 1008}}));
  // The second link has type 0x0F and must be followed just like 0x05. Its count of 10 appears in
  // no row.
  Put(100, 1, PartitionSector({{0x00, 0x06, Cx(100, 2), 40 * 2048}, {0x00, 0x0F, Cx(200, 1), 10}}));
  Put(200, 1, PartitionSector({{0x00, 0x83, Cx(200, 2), 30 * 2048}}));
  pc_.StartTrace();
  hminfo::ListPartitions(1, 1);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{" Drive 1 partitions:", "  49Mb = Big FAT16 (Active)",
                                      "  40Mb = Big FAT16", "  30Mb = Linux", "  24Mb = NTFS"}));
  // CH holds the low eight cylinder bits and CL the sector, so cylinder 100, sector 1 is 0x6401
  // and cylinder 200 is 0xC801.
  EXPECT_EQ(Reads(), (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                         {0x0001, 0x80}, {0x6401, 0x80}, {0xC801, 0x80}}));
}

TEST_F(PartitionListing, EmptyTablesSayNoPartitionsWhereTheyAre) {
  hminfo::ListPartitions(1, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:", " No partitions found"}));

  hminfo::ResetReportState();
  // Cylinder 10 is never written, so the extended entry leads to an empty table. Its message takes
  // the place of that entry, ahead of the FAT12 row.
  Put(0, 1, PartitionSector({{0x00, 0x05, Cx(10, 1), 1000}, {0x00, 0x01, Cx(20, 1), 4096}}));
  hminfo::ListPartitions(1, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:", " No partitions found",
                                               "  2Mb = FAT12"}));
}

TEST_F(PartitionListing, FailedReadsMoveUpTheBiosDrivesToTheLastOne) {
  TestMachine bare("");
  pc_.StartTrace();  // the machine with a disk records nothing now
  bare.StartTrace();
  hminfo::ListPartitions(1, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:"}));
  std::vector<std::uint8_t> drives;
  for (const vpc::TraceEvent& e : bare->trace().Events())
    if (e.kind == vpc::TraceEvent::Kind::kInterrupt) drives.push_back(e.in.dl());
  // 0x1A is 26 drives, 0x80 through 0x99, each tried once.
  ASSERT_EQ(drives.size(), 0x1Au);
  for (std::size_t i = 0; i < drives.size(); ++i) EXPECT_EQ(drives[i], 0x80 + i);

  // Report drive 3 starts at BIOS drive 0x82; a drive that cannot be read
  // passes the listing to the next one.
  hminfo::ResetReportState();
  bare.StartTrace();
  // Drive 0x1A maps to 0x80 + 0x1A - 1 = 0x99, the last one tried, so a single failed read ends
  // the listing.
  hminfo::ListPartitions(0x1A, 1);  // BIOS drive 0x99 only
  EXPECT_EQ(bare->trace().Events().size(), 1u);
}

TEST_F(PartitionListing, UnreadableDriveHandsOverToTheNextBiosDrive) {
  TestMachine two("[[disk]]\nsectors = 1000\nread_fails = true\n[[disk]]\nsectors = 1032192\n");
  two->diskBios().disks[1].Write(0, PartitionSector({{0x80, 0x0B, Cx(0, 2), 4096}}));
  two.StartTrace();
  hminfo::ListPartitions(1, 1);
  // The heading keeps the requested number 1 although the table comes from BIOS drive 0x81.
  EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:", "  2Mb = FAT32 (Active)"}));
  EXPECT_EQ(two->trace().Events().size(), 2u);
}

TEST_F(PartitionListing, ChainsThatLoopAreReadOnce) {
  // EBR at cylinder 100 points to itself and to the master boot record.
  Put(0, 1, PartitionSector({{0x00, 0x05, Cx(100, 1), 1000}}));
  Put(100, 1,
      PartitionSector({{0x00, 0x06, Cx(100, 2), 4096},
                       {0x00, 0x05, Cx(100, 1), 1000},
                       {0x00, 0x0F, Cx(0, 1), 1000}}));
  pc_.StartTrace();
  hminfo::ListPartitions(1, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" Drive 1 partitions:", "  2Mb = Big FAT16"}));
  // One read for the master boot record and one for cylinder 100; neither link back causes
  // another, nor adds a row.
  EXPECT_EQ(Reads().size(), 2u);
}

TEST_F(PartitionListing, ChainOfTenThousandLinksStopsAtTheNestingBound) {
  // With one head, a cylinder is 63 sectors, so link k lies at LBA (k % 1024) * 63 + k / 1024.
  // Link 1025, for example, is at cylinder 1, sector 2, LBA 64. No two links share a sector, so
  // loop detection cannot be what ends the chain.
  TestMachine deep("[[disk]]\nsectors = 64512\ngeometry = [1024, 1, 63]\n");
  vpc::BiosDisk& d = deep->diskBios().disks[0];
  // Link k sits at cylinder k % 1024, sector 1 + k / 1024 (k = 0: the MBR).
  auto cx = [](unsigned k) { return Cx(k % 1024, 1 + k / 1024); };
  d.Write(0, PartitionSector({{0x00, 0x05, cx(1), 1}}));
  for (unsigned k = 1; k <= 10000; ++k)
    d.Write((k % 1024) * 63 + k / 1024,
            PartitionSector({{0x00, 0x01, cx(k), 2048}, {0x00, 0x05, cx(k + 1), 1}}));
  deep.StartTrace();
  hminfo::ListPartitions(1, 1);
  std::size_t reads = deep->trace().Events().size();
  EXPECT_EQ(reads, 64u);  // the master boot record and 63 links
  // The heading plus one FAT12 row from each of the 63 links. Lines count from 1, so index 64 is
  // the last row.
  ASSERT_EQ(hminfo::State().LineCount, 64);
  EXPECT_EQ(hminfo::State().ReportLines[64], "  1Mb = FAT12");
}

TEST_F(PartitionListing, RandomSectorsGiveOnlyWellFormedLines) {
  // The fixed seed repeats the same sectors on every run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    hminfo::ResetReportState();
    vpc::Sector noise;
    // Steps of 1 to 4096 sectors scatter noise over the disk, giving random links a chance to land
    // on it. Earlier rounds' noise stays in place.
    for (std::uint64_t lba = 0; lba < 1032192; lba += 1 + random() % 4096) {
      for (auto& b : noise) b = static_cast<std::uint8_t>(random());
      Disk().Write(lba, noise);
    }
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Disk().Write(0, noise);
    hminfo::ListPartitions(1, 1);
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], " Drive 1 partitions:");
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i] == " No partitions found" ||
                  (lines[i].rfind("  ", 0) == 0 && lines[i].find("Mb = ") != std::string::npos))
          << lines[i];
  }
}

}  // namespace
