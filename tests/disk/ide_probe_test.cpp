// The IDE probe against the ATA channel model: the access order, the lines
// of an identified drive and the failing positions.
#include <gtest/gtest.h>

#include <random>

#include "probes/ide.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

using disk_test::Lines;
using testing_support::TempFolder;
using testing_support::TestMachine;

// The drive count, the report lines and the identification buffer live in one process-wide state,
// so each test starts by resetting it. Tests that loop over several machines repeat the reset
// themselves, or the drives would go on being numbered from the pass before.
class IdeProbe : public ::testing::Test {
 protected:
  void SetUp() override { hminfo::ResetReportState(); }
};

// `position` must be two words such as "secondary slave", split at the first blank into channel
// and position. Without a blank both keys would get the whole string.
std::string Disk(const std::string& position, const std::string& fields) {
  return "[[ide]]\nchannel = \"" + position.substr(0, position.find(' ')) + "\"\nposition = \"" +
         position.substr(position.find(' ') + 1) + "\"\n" + fields;
}

TEST_F(IdeProbe, EmptyChannelFailsEachAttemptOnTheFirstStatusRead) {
  TestMachine pc("");
  pc.StartTrace();
  hminfo::ReportIdeDrive(0x1F0, 0);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(hminfo::State().IdeDriveCount, 0);
  std::vector<std::string> trace = pc.TraceLines();
  // One BIOS parameter query comes first, then nine attempts of six events each, then one BIOS
  // reset: 56 events.
  ASSERT_EQ(trace.size(), 1 + 9 * 6 + 1u);
  EXPECT_EQ(trace.front().substr(0, 19), "int 13 eax=00000800");
  // The 0xEF written is the 0xFF just read with bit 4, the device select, cleared for the master.
  // A status of 0xFF ends the attempt after one read although its busy bit is set, so an empty
  // channel does not cost a full busy wait.
  const std::vector<std::string> attempt = {"in  01F6 b FF", "pause 2",       "out 01F6 b EF",
                                            "pause 2",       "in  01F7 b FF", "pause 2"};
  for (int a = 0; a < 9; ++a)
    for (std::size_t i = 0; i < attempt.size(); ++i) EXPECT_EQ(trace[1 + 6 * a + i], attempt[i]);
  // AH 0 is the disk system reset, made once after the last attempt has failed.
  EXPECT_EQ(trace.back().substr(0, 19), "int 13 eax=00000000");
}

TEST_F(IdeProbe, IdentifiedDriveAccessOrderAndLines) {
  TestMachine pc(Disk("primary master",
                      "model = \"QUANTUM     FIREBALL  EX6.4A\"\nserial = \"  123ABC\"\n"
                      "firmware = \"A0F.0B00\"\ncylinders = 1024\nheads = 16\n"
                      "sectors_per_track = 63\ngeometry = [1024, 16, 63]\n"));
  pc.StartTrace();
  hminfo::ReportIdeDrive(0x1F0, 0);
  // Runs of blanks in the model shrink to one and the serial loses its leading blanks. The size is
  // 1024 * 16 * 63 = 1032192 sectors, and div 1953 gives 528. The BIOS line shows 1025, two more
  // than the highest cylinder, 1023, that function 0x08 returns. Nothing was written to the disk,
  // so its first sector has no partition signature.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "IDE Drive 1: 528 Mb",
                         " Info: QUANTUM FIREBALL EX6.4A, Serial#: 123ABC, Firmware: A0F.0B00",
                         " Drive Params: 1024 Cyl, 16 Hd, 63 Sect",
                         " BIOS  Params: 1025 Cyl, 16 Hd, 63 Sect",
                         " Drive 1 partitions:", " No partitions found"}));
  EXPECT_EQ(hminfo::State().IdeDriveCount, 1);
  std::vector<std::string> t = pc.TraceLines();
  // Unlike in the ATAPI probe, each access is followed by a 2 ms pause, status reads included.
  // Status 0x58 is 0x50 with the data request bit, 0x08, which must be set before a word is read.
  const std::vector<std::string> start = {"in  01F6 b A0", "pause 2", "out 01F6 b A0",   "pause 2",
                                          "in  01F7 b 50", "pause 2", "out 01F7 b EC",   "pause 2",
                                          "in  01F7 b 58", "pause 2", "in  01F7 b 58",   "pause 2",
                                          "in  01F7 b 58", "pause 2", "in  01F0 w 0040", "pause 2"};
  ASSERT_GT(t.size(), start.size() + 1);
  const vpc::TraceEvent& query = pc->trace().Events().front();
  EXPECT_EQ(query.kind, vpc::TraceEvent::Kind::kInterrupt);
  EXPECT_EQ(query.in.ax(), 0x0800);
  EXPECT_EQ(query.in.dl(), 0x80);
  // The comparison starts at the second event because the first is the BIOS query checked above.
  EXPECT_EQ(std::vector<std::string>(t.begin() + 1, t.begin() + 1 + start.size()), start);
  // 256 words of 8 accesses each, then the status read that ends the data.
  std::size_t words = 0;
  for (const std::string& line : t) words += line.rfind("in  01F0 w", 0) == 0;
  EXPECT_EQ(words, 256u);
}

TEST_F(IdeProbe, SizeRulesAndTheBiosGeometryLine) {
  struct Case {
    std::uint16_t cylinders, heads, sectors;
    std::uint32_t total;  // words 60-61
    const char* sizeLine;
    bool biosLine;
  };
  // The size comes from cylinders * heads * sectors div 1953. Only when that is above 8450 can
  // words 60-61 replace it, and not when they amount to less than one megabyte. The BIOS line
  // disappears at 8415: 16434495 is exactly 8415 * 1953, and one sector less gives 8414. The last
  // case needs 64-bit arithmetic, as its product is far beyond 32 bits.
  const Case cases[] = {
      {1024, 16, 63, 1032192, "IDE Drive 1: 528 Mb", true},
      {16383, 16, 63, 16514064, "IDE Drive 1: 8455 Mb", false},
      {16383, 16, 63, 39102336, "IDE Drive 1: 20021 Mb", false},
      {16383, 16, 63, 0, "IDE Drive 1: 8455 Mb", false},     // words 60-61 give nothing
      {16383, 16, 63, 1000, "IDE Drive 1: 8455 Mb", false},  // below one megabyte
      {16383, 15, 63, 15481935, "IDE Drive 1: 7927 Mb", true},
      {16383, 16, 63, 16434494, "IDE Drive 1: 8414 Mb", true},
      {16383, 16, 63, 16434495, "IDE Drive 1: 8415 Mb", false},  // above 8450 by CHS only
      {0xFFFF, 0xFFFF, 0xFFFF, 0, "IDE Drive 1: 144117814646 Mb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeLine);
    hminfo::ResetReportState();
    // The total is stored low word first: 39102336 becomes 42880 in word 60 and 596 in word 61.
    TestMachine pc(Disk("primary master", "cylinders = " + std::to_string(c.cylinders) +
                                              "\nheads = " + std::to_string(c.heads) +
                                              "\nsectors_per_track = " + std::to_string(c.sectors) +
                                              "\nset = [60, " + std::to_string(c.total & 0xFFFF) +
                                              ", 61, " + std::to_string(c.total >> 16) +
                                              "]\nbios_disk = false\n"));
    hminfo::ReportIdeDrive(0x1F0, 0);
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.sizeLine);
    EXPECT_EQ(lines[3].rfind(" BIOS  Params: ", 0) == 0, c.biosLine);
  }
}

TEST_F(IdeProbe, ShortReadsFailAndStaleWordsStay) {
  // 45 words: all 9 attempts fail.
  {
    TestMachine pc(Disk("primary master", "words = 45\n"));
    pc.StartTrace();
    hminfo::ReportIdeDrive(0x1F0, 0);
    EXPECT_TRUE(Lines().empty());
    std::size_t commands = 0;
    for (const std::string& line : pc.TraceLines()) commands += line == "out 01F7 b EC";
    EXPECT_EQ(commands, 9u);
  }
  // 46 words are enough; words 46 to 255 keep what the last read left, so the
  // size comes from the earlier drive's words 60-61.
  hminfo::State().IdentifyBuffer[46] = 0x2020;
  hminfo::State().IdentifyBuffer[60] = static_cast<std::uint16_t>(39102336 & 0xFFFF);
  hminfo::State().IdentifyBuffer[61] = static_cast<std::uint16_t>(39102336 >> 16);
  TestMachine pc(Disk("secondary slave", "words = 46\nsectors = 20000000\nmodel = \"SHORT\"\n"));
  hminfo::ReportIdeDrive(0x170, 3);
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  // The drive's own 20000000 sectors would give 10240, so 20021 can only come from the words
  // planted above.
  EXPECT_EQ(lines[0], "IDE Drive 1: 20021 Mb");
  EXPECT_EQ(lines[1], " Info: SHORT, Serial#: HM00001, Firmware: 1.0");
  EXPECT_EQ(hminfo::State().IdentifyBuffer[60], static_cast<std::uint16_t>(39102336 & 0xFFFF));
}

TEST_F(IdeProbe, BlankSerialAndFailedBiosQuery) {
  // Drive index 3 asks BIOS drive 0x83, which this machine does not have.
  TestMachine pc(Disk("secondary slave", "serial = \"\"\nbios_disk = false\n"));
  hminfo::ReportIdeDrive(0x170, 3);
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 4u);
  // An empty serial keeps its label, so the line has the same layout for every drive.
  EXPECT_EQ(lines[1], " Info: HMPC HARDDISK, Serial#: , Firmware: 1.0");
  // A failed query still prints the line, with zeros.
  EXPECT_EQ(lines[3], " BIOS  Params: 0 Cyl, 0 Hd, 0 Sect");
}

TEST_F(IdeProbe, SecondDriveIsNumberedByCountAndReadFromTheNextBiosDrive) {
  TestMachine pc(Disk("primary master", "model = \"FIRST\"\n") +
                 Disk("secondary master", "model = \"SECOND\"\n"));
  pc.StartTrace();
  hminfo::ReportIdeDrive(0x1F0, 0);
  // The absent slave must leave the count alone, so that the next drive found becomes number 2.
  hminfo::ReportIdeDrive(0x1F0, 1);  // absent slave: status 0, no data
  hminfo::ReportIdeDrive(0x170, 2);
  hminfo::ReportIdeDrive(0x170, 3);  // the CD-less secondary slave
  EXPECT_EQ(hminfo::State().IdeDriveCount, 2);
  std::vector<std::string> lines = Lines();
  // Each drive adds six lines, so the second one starts at index 6.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[6], "IDE Drive 2: 528 Mb");
  EXPECT_EQ(lines[7], " Info: SECOND, Serial#: HM00001, Firmware: 1.0");
  EXPECT_EQ(lines[10], " Drive 2 partitions:");
  // Collects DL of each INT 0x13 sector read, to show which BIOS drive the partition listing used.
  std::vector<std::uint8_t> readDrives;
  for (const vpc::TraceEvent& e : pc->trace().Events())
    if (e.kind == vpc::TraceEvent::Kind::kInterrupt && e.in.ah() == 0x02)
      readDrives.push_back(e.in.dl());
  // The second drive is read as 0x81 although it was probed with index 2: the number follows the
  // count of drives found, not the position. Each listing stops after one read because the first
  // sector is blank.
  EXPECT_EQ(readDrives, (std::vector<std::uint8_t>{0x80, 0x81}));
}

TEST_F(IdeProbe, PacketDeviceAndBusyDeviceFailEveryAttempt) {
  {
    TestMachine pc(Disk("secondary master", "type = \"atapi\"\n"));
    hminfo::ReportIdeDrive(0x170, 2);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(hminfo::State().IdeDriveCount, 0);
  }
  TestMachine pc(Disk("primary master", "stays_busy = true\n"));
  std::uint64_t start = pc->clock().Now();
  hminfo::ReportIdeDrive(0x1F0, 0);
  EXPECT_TRUE(Lines().empty());
  // Each attempt: drive/head read and write, then 65536 busy reads, each
  // access followed by 2 ms.
  std::uint64_t accesses = 9 * (2 + 65536ull);
  // Each access takes 1 us plus its 2 ms pause, about 1180 s of machine time in all. The exact
  // match also means that the BIOS calls take no time on this clock.
  EXPECT_EQ(pc->clock().Now() - start, accesses * 1000 + accesses * 2000000);
}

TEST_F(IdeProbe, DeviceThatKeepsRequestingDataFillsTheBufferOnly) {
  TestMachine pc(Disk("primary master", "endless_data = true\nmodel = \"CHATTY\"\n"));
  pc.StartTrace();
  hminfo::ReportIdeDrive(0x1F0, 0);
  std::size_t words = 0;
  for (const std::string& line : pc.TraceLines()) words += line.rfind("in  01F0 w", 0) == 0;
  // The device goes on asking for more, so the probe itself has to stop at 256 words, and it still
  // reports the drive.
  EXPECT_EQ(words, 256u);
  ASSERT_GE(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1], " Info: CHATTY, Serial#: HM00001, Firmware: 1.0");
}

TEST_F(IdeProbe, RandomIdentificationWords) {
  std::mt19937 random(99);
  TempFolder folder;
  for (int round = 0; round < 30; ++round) {
    hminfo::ResetReportState();
    vpc::IdentifyWords words;
    for (auto& w : words) w = static_cast<std::uint16_t>(random());
    // Written before the machine is built, as the profile loads the file by name; each round
    // replaces it.
    folder.Write("id.txt", disk_test::HdparmText(words, "/dev/hda"));
    TestMachine pc(Disk("primary master", "identify = \"id.txt\"\nbios_disk = false\n"),
                   folder.path());
    hminfo::ReportIdeDrive(0x1F0, 0);
    std::vector<std::string> lines = Lines();
    // There is no plausibility check as in the ATAPI probe: even random text is reported as a
    // drive.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("IDE Drive 1: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind(" Info: ", 0), 0u);
    // Words 1, 3 and 6 are the cylinders, heads and sectors per track, printed as they come,
    // without range checks.
    EXPECT_EQ(lines[2], " Drive Params: " + std::to_string(words[1]) + " Cyl, " +
                            std::to_string(words[3]) + " Hd, " + std::to_string(words[6]) +
                            " Sect");
  }
}

TEST(IdentifyText, TrimsTrailingBlanksAndNulsAndLeadingControlCharacters) {
  struct Case {
    const char* bytes;
    std::size_t size;
    const char* text;
  };
  // The sizes are given separately because some of the texts contain NULs. Blanks inside the text
  // survive, since squeezing them is a separate step.
  const Case cases[] = {
      {"  AB  CD  ", 10, "AB  CD"},
      {"\t\x01XY\0\0", 6, "XY"},
      {"AB\t ", 4, "AB\t"},  // a trailing tab stays
      {"    ", 4, ""},
      {"\0\0\0\0", 4, ""},
  };
  for (const Case& c : cases) {
    // Packs two characters into a word, the first in the high byte. Each size must be even,
    // because the loop reads bytes[i + 1] as well.
    for (std::size_t i = 0; i < c.size; i += 2)
      hminfo::State().IdentifyBuffer[100 + i / 2] =
          static_cast<std::uint16_t>((static_cast<unsigned char>(c.bytes[i]) << 8) |
                                     static_cast<unsigned char>(c.bytes[i + 1]));
    // The last word is included in the range: 10 bytes fill words 100 to 104.
    EXPECT_EQ(hminfo::IdentifyText(100, 100 + static_cast<int>(c.size / 2) - 1), c.text);
  }
  EXPECT_EQ(hminfo::SqueezeBlanks("A     B  C D"), "A B C D");
}

}  // namespace
