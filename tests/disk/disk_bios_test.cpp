// INT 0x13 sector reads and drive parameters, the BIOS drive order and the
// BIOS data area's disk count.
#include <gtest/gtest.h>

#include "platform/interrupts.h"
#include "platform/memory.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::CapturesDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

// Builds virtual PCs from profile text, calls INT 0x13 on them and checks the registers, carry
// flag, sector buffer and BIOS data area that come back. Int13 takes no machine, so a test has to
// construct its TestMachine first; the call then acts on that one. The geometry table alone needs
// no machine and calls the translation directly.
Registers Int13(std::uint8_t ah, std::uint8_t dl, std::uint16_t cx = 0, std::uint8_t dh = 0,
                void* buffer = nullptr) {
  Registers r;
  r.SetAh(ah);
  r.SetAl(1);
  r.SetDl(dl);
  r.SetDh(dh);
  r.SetCx(cx);
  r.buffer = buffer;
  // One sector, matching the count of 1 in AL; calls that transfer no data pass no buffer and get
  // size 0.
  r.bufferSize = buffer ? 512 : 0;
  Interrupt(0x13, r);
  return r;
}

struct GeometryCase {
  const char* name;
  std::uint64_t sectors;
  vpc::BiosGeometry physical, expected;
};

// The expected heads double from 16 until at most 1024 cylinders remain: 1048576 / (16 * 63) gives
// 1040, too many, so 32 heads give 520. Past 128 heads the step goes to 255, and a partial
// cylinder is dropped, though at least one is reported.
TEST(DiskBios, TranslatedGeometry) {
  const GeometryCase cases[] = {
      {"fits CHS: kept", 1032192, {1024, 16, 63}, {1024, 16, 63}},
      // The BIOS geometries the captured PCs' firmware gave their disks.
      {"captured 512 MiB disk", 1048576, {1040, 16, 63}, {520, 32, 63}},
      {"captured 512 MiB disk, size only", 1048576, {}, {520, 32, 63}},
      {"captured 128 MiB disk, size only", 262144, {}, {260, 16, 63}},
      // 16.25 tracks per cylinder of 1024 need 32 heads, not 16.
      {"a track beyond 16 heads", 1024 * 16 * 63 + 63, {}, {512, 32, 63}},
      {"less than a track beyond 16 heads", 1024 * 16 * 63 + 62, {}, {1024, 16, 63}},
      {"1 GiB", 2097152, {2080, 16, 63}, {520, 64, 63}},
      {"exactly 128 heads", 1024ull * 128 * 63, {}, {1024, 128, 63}},
      {"beyond 128 heads", 1024ull * 128 * 63 + 63, {}, {514, 255, 63}},
      {"20 GB: cut at 1024 cylinders", 39102336, {16383, 16, 63}, {1024, 255, 63}},
      {"smaller than a track", 10, {}, {1, 16, 63}},
  };
  for (const GeometryCase& c : cases) {
    vpc::BiosGeometry g = vpc::TranslatedGeometry(c.sectors, c.physical);
    EXPECT_EQ(g.cylinders, c.expected.cylinders) << c.name;
    EXPECT_EQ(g.heads, c.expected.heads) << c.name;
    EXPECT_EQ(g.sectors, c.expected.sectors) << c.name;
  }
}

TEST(DiskBios, ReadsSectorsByCylinderHeadAndSector) {
  TempFolder folder;
  std::string image(3 * 512, '\0');
  image[0] = 'M';
  // Byte 519 lies in LBA 1, which CHS addresses as sector 2 because sectors count from 1.
  image[512 + 7] = 'X';
  folder.Write("lba0.bin", image);
  folder.Write("far.bin", std::string(512, 'F'));
  TestMachine pc(
      "[[disk]]\nsectors = 100000\ngeometry = [100, 16, 63]\nimage = \"lba0.bin\"\n"
      "pieces = [{ lba = 1009, file = \"far.bin\" }]\n",
      folder.path());
  std::uint8_t sector[512];
  Registers r = Int13(0x02, 0x80, 0x0001, 0, sector);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(sector[0], 'M');
  Int13(0x02, 0x80, 0x0002, 0, sector);
  EXPECT_EQ(sector[7], 'X');
  // Cylinder 1, head 0, sector 2 is LBA 16 * 63 + 1 = 1009.
  EXPECT_FALSE(Int13(0x02, 0x80, 0x0102, 0, sector).carry);
  EXPECT_EQ(sector[0], 'F');
  // Unwritten sectors read as zeros.
  EXPECT_FALSE(Int13(0x02, 0x80, 0x0101, 3, sector).carry);
  // The buffer still held 'F' from the read before, so a zero here shows that the read really
  // filled it.
  EXPECT_EQ(sector[0], 0);

  // CH is the low cylinder byte, CL holds the sector in bits 0-5 and cylinder bits 8-9 above. The
  // cases are sector 0 twice, head 16 (one past 15) and cylinder 100 (one past 99).
  for (auto [cx, dh] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{
           {0x0000, 0}, {0x0040, 0}, {0x0001, 16}, {0x6401, 0}}) {
    Registers bad = Int13(0x02, 0x80, cx, dh, sector);
    EXPECT_TRUE(bad.carry) << cx;
    EXPECT_EQ(bad.ah(), 0x04);
  }
  // Only 0x80 exists here; an absent drive gives status 0x01, not the 0x04 of a bad address.
  Registers missing = Int13(0x02, 0x81, 0x0001, 0, sector);
  EXPECT_TRUE(missing.carry);
  EXPECT_EQ(missing.ah(), 0x01);
}

TEST(DiskBios, DriveParametersInTheBiosOrder) {
  TempFolder folder;
  // Numbering ignores the order of the tables: primary channel before secondary, then [[disk]],
  // then SCSI. The ATAPI drive and the one with bios_disk = false get no number.
  TestMachine pc(
      "[[ide]]\nchannel = \"secondary\"\nsectors = 1032192\n"
      "[[ide]]\nchannel = \"primary\"\nposition = \"slave\"\nsectors = 39102336\n"
      "[[ide]]\nchannel = \"primary\"\ntype = \"atapi\"\n"
      "[[ide]]\nchannel = \"tertiary\"\nsectors = 2000\nbios_disk = false\n"
      "[[disk]]\nsectors = 2000\ngeometry = [1024, 16, 63]\n"
      "[aspi]\n[[scsi]]\nid = 0\nsectors = 262144\n");
  struct Expect {
    std::uint8_t drive;
    std::uint16_t ch, cl, dh;
  };
  // CH and CL encode the highest cylinder, not the count: 259 is 0x103, so CH is 0x03 and CL is
  // 0x40 | 63 = 0x7F.
  const Expect expect[] = {
      {0x80, 0xFF, 0xFF, 254},  // primary slave, above 8.4 GB: 1024/255/63
      {0x81, 0xFF, 0xFF, 15},   // secondary master 1024/16/63
      {0x82, 0xFF, 0xFF, 15},   // [[disk]]
      {0x83, 0x03, 0x7F, 15},   // SCSI disk 260/16/63: cylinder 259
  };
  for (const Expect& e : expect) {
    Registers r = Int13(0x08, e.drive);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ch(), e.ch) << int(e.drive);
    EXPECT_EQ(r.cl(), e.cl) << int(e.drive);
    EXPECT_EQ(r.dh(), e.dh) << int(e.drive);
    EXPECT_EQ(r.dl(), 4);
  }
  EXPECT_TRUE(Int13(0x08, 0x84).carry);
  EXPECT_EQ(ReadMemoryByte(0x40, 0x75), 4);
  // Floppy drives and other functions are not the fixed-disk model's.
  EXPECT_TRUE(Int13(0x08, 0x00).carry);
  EXPECT_TRUE(Int13(0x41, 0x80).carry);
}

TEST(DiskBios, DiagnosticCylinderIsKeptBackFromTheParametersOnly) {
  struct Case {
    const char* bios;
    std::uint8_t ch, cl;
  };
  // 520/32/63: highest cylinder 519 (0x207), or 518 with the last kept back.
  for (const Case& c :
       {Case{"", 0x07, 0xBF}, Case{"[disk_bios]\ndiagnostic_cylinder = false\n", 0x07, 0xBF},
        Case{"[disk_bios]\ndiagnostic_cylinder = true\n", 0x06, 0xBF}}) {
    SCOPED_TRACE(c.bios);
    TestMachine pc(std::string(c.bios) + "[[disk]]\nsectors = 1048576\ngeometry = [520, 32, 63]\n");
    Registers r = Int13(0x08, 0x80);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ch(), c.ch);
    EXPECT_EQ(r.cl(), c.cl);
    EXPECT_EQ(r.dh(), 31);
    std::uint8_t sector[512];
    // Cx(519, 63) is 0x07BF; with head 31 it addresses LBA 1048319, the last sector this geometry
    // reaches.
    EXPECT_FALSE(Int13(0x02, 0x80, disk_test::Cx(519, 63), 31, sector).carry)
        << "the last cylinder is still read";
  }
}

TEST(DiskBios, ProfileDiskCountWinsOverTheList) {
  TestMachine given("[bios_data_area]\nhard_disks = 3\n[[disk]]\nsectors = 2000\n");
  EXPECT_EQ(ReadMemoryByte(0x40, 0x75), 3);
  // Built while `given` still exists; the read below must see the newer machine.
  TestMachine none("");
  EXPECT_EQ(ReadMemoryByte(0x40, 0x75), 0);
  EXPECT_THROW(TestMachine("[[disk]]\ngeometry = [1024, 256, 63]\n"), vpc::ProfileError);
  EXPECT_THROW(TestMachine("[[disk]]\npieces = [{ file = \"x\" }]\n"), vpc::ProfileError);
}

TEST(DiskBios, CapturedFirstMegabyteAndExtendedBootRecords) {
  TestMachine pc(
      "[[disk]]\nsectors = 1048576\ngeometry = [1024, 255, 63]\n"
      "image = \"pc-p2/disk-sectors.bin\"\n"
      "pieces = [{ lba = 411648, file = \"media/disk512-ebr-sectors.bin\" }]\n",
      CapturesDir());
  std::uint8_t sector[512];
  // ASSERT stops the test here, since the checks below would otherwise read an unfilled buffer.
  ASSERT_FALSE(Int13(0x02, 0x80, 0x0001, 0, sector).carry);
  EXPECT_EQ(sector[0x1BE + 4], 0x0C);
  EXPECT_EQ(sector[510], 0x55);
  // With 255 heads the MBR's CHS start of the extended partition (25/159/7)
  // is LBA 411648.
  ASSERT_FALSE(Int13(0x02, 0x80, 0x1907, 159, sector).carry);
  EXPECT_EQ(sector[0x1BE + 4], 0x06);
  // The second entry, type 0x05, is the link to the next extended boot record.
  EXPECT_EQ(sector[0x1CE + 4], 0x05);
}

}  // namespace
