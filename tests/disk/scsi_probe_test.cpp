// The SCSI probe: the ASPI manager and tool checks, the parsing of ASPI.TXT
// into device entries, the report lines and partition listings, the run of
// the real ASPI-ID.EXE through ASPI.BAT, and ASPI.TXT files of bad content.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "hardware/aspi.h"
#include "platform/interrupts.h"
#include "probes/scsi.h"
#include "report/files.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"
#include "tools/aspi-id/aspi_listing.h"
#include "virtualpc/disk/scsi_bus.h"
#include "virtualpc/dos/dos.h"

namespace {

using disk_test::Lines;
using testing_support::CatchExit;
using testing_support::DosDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

// A line of ASPI.TXT: `label` padded to 30 characters, then `value` from
// column 31.
std::string Key(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(30, ' ');
  return line + value;
}

std::string Block(const std::string& vendor, const std::string& product,
                  const std::string& revision, const std::string& serial,
                  const std::string& capacity) {
  return "ID 0, LUN 0: Direct-access device\n" + Key("Vendor ID", vendor) + "\n" +
         Key("Product ID", product) + "\n" + Key("Product Revision Level", revision) + "\n" +
         Key("Drive Serial Number", serial) + "\n" + Key("Total Capacity", capacity) + "\n";
}

// A machine with an ASPI manager, drive C: and the tools folder D: as the
// current directory, holding an ASPI-ID.EXE and an ASPI.BAT that leave
// C:\ASPI.TXT as the test wrote it.
class ScsiProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshReport();
    std::filesystem::create_directories(folder_.path() / "drive_c");
    folder_.Write("tools/ASPI-ID.EXE", "MZ");
    folder_.Write("tools/ASPI.BAT", "@ECHO OFF\r\n");
  }
  void TearDown() override { hminfo::ResetReportState(); }

  // The state at program start, with the last file written as the PCI
  // summary leaves it.
  static void FreshReport() {
    hminfo::ResetReportState();
    hminfo::State().WriteName = "C:\\PCI.TXT";
  }

  std::unique_ptr<TestMachine> Machine(const std::string& extra = "[aspi]\n") {
    return std::make_unique<TestMachine>(extra +
                                             "[[drive]]\nletter = \"C\"\nfolder = \"drive_c\"\n"
                                             "[[drive]]\nletter = \"D\"\nfolder = \"tools\"\n"
                                             "[dos]\ncurrent_directory = \"D:\\\\\"\n",
                                         folder_.path());
  }
  void WriteAspiText(const std::string& text) { folder_.Write("drive_c/ASPI.TXT", text); }

  // The probe's lines for `aspiText` on a machine without BIOS disks.
  std::vector<std::string> Report(const std::string& aspiText) {
    WriteAspiText(aspiText);
    auto pc = Machine();
    FreshReport();
    hminfo::ReportScsiDrives();
    return Lines();
  }

  TempFolder folder_;
};

TEST_F(ScsiProbe, MissingManagerOrToolEndsWithOneLine) {
  struct Case {
    const char* profile;
    bool tool;
    const char* line;
  };
  const Case cases[] = {
      {"", true, "ASPI (SCSI) driver not found - Remaining drives not found"},
      {"[aspi]\nmanager = false\n", true,
       "ASPI (SCSI) driver not found - Remaining drives not found"},
      {"[aspi]\n", false, "ASPI-ID.EXE not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    hminfo::ResetReportState();
    if (!c.tool) std::filesystem::remove(folder_.path() / "tools/ASPI-ID.EXE");
    auto pc = Machine(c.profile);
    pc->StartTrace();
    hminfo::ReportScsiDrives();
    EXPECT_EQ(Lines(), (std::vector<std::string>{c.line}));
    for (const std::string& event : pc->TraceLines())
      EXPECT_EQ(event.find("exec"), std::string::npos) << "no program is run";
  }
}

TEST_F(ScsiProbe, BlocksAreNumberedByTheirPositionInTheFile) {
  // A host adapter block without identity keeps its number.
  std::string text =
      "ASPI-ID listing\nHost adapter 0\n"
      "ID 7: host adapter\n" +
      Key("Host adapter name", "AHA-2940UW") + "\n" +
      Block("SEAGATE", "ST34371W", "0484", "JDH23318", "4,550,246,400") +
      Block("IBM", "DDRS-34560", "S97B", "RD0W1234", "4,512,701,440");
  EXPECT_EQ(
      Report(text),
      (std::vector<std::string>{
          "SCSI Drive 2: 4,550 Mb", " Info: SEAGATE ST34371W, Serial#: JDH23318, Firmware: 0484",
          " Drive 1 partitions:",  // no BIOS disk: every read fails
          "SCSI Drive 3: 4,512 Mb", " Info: IBM DDRS-34560, Serial#: RD0W1234, Firmware: S97B",
          " Drive 2 partitions:"}));
  EXPECT_EQ(hminfo::State().IdeDriveCount, 2);
}

TEST_F(ScsiProbe, KeyLinesOfThirtyCharactersOrFewerAreIgnored) {
  // A product line of 30 characters would append " " and an empty value;
  // one of 31 characters is read. A line without a key adds nothing.
  std::string thirty = "  Product ID";
  thirty.resize(30, '.');
  std::string text = "ID 0\n" + Key("Vendor ID", "V") + "\n" + thirty + "\n" + "ID 1\n" +
                     Key("Vendor ID", "W") + "\n" + Key("Product ID", "P") + "\n" +
                     Key("Product name", "NOT A KEY") + "\n";
  EXPECT_EQ(Report(text),
            (std::vector<std::string>{
                "SCSI Drive 1:  Mb", " Info: V, Serial#: , Firmware: ", " Drive 1 partitions:",
                "SCSI Drive 2:  Mb", " Info: W P, Serial#: , Firmware: ", " Drive 2 partitions:"}));
}

TEST_F(ScsiProbe, ValuesLoseBlanksControlsAndHighCharactersAtTheirEnds) {
  struct Case {
    std::string value, stored;
  };
  const Case cases[] = {
      {"   SEAGATE   ", "SEAGATE"},
      {"\t\x01 QUANTUM\x7F", "QUANTUM\x7F"},  // 0x7F is within 0x21 to 0xA8
      {"\xA9\xFFMAXTOR\xA9", "MAXTOR"},
      {"\xA8WD\xA8", "\xA8WD\xA8"},
      {"TWO  WORDS ", "TWO  WORDS"},
      {std::string(50, 'L'), std::string(40, 'L')},  // columns 31 to 70 only
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> lines = Report("ID 0\n" + Key("Vendor ID", c.value));
    if (c.stored.empty()) {
      EXPECT_TRUE(lines.empty());  // no identity, no lines
      continue;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], " Info: " + c.stored + ", Serial#: , Firmware: ");
  }
}

TEST_F(ScsiProbe, CapacityLosesSevenCharactersAfterACommaElseEight) {
  struct Case {
    const char* capacity;
    const char* size;
  };
  const Case cases[] = {
      {"4,550,246,400", "4,550"}, {"1,048,576", "1"},      {"123456789", "1"}, {"12345678", ""},
      {"4550,25 MB", "45"},       {"12345678,90", "1234"}, {"1234,56", ""},    {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<std::string> lines =
        Report("ID 0\n" + Key("Vendor ID", "V") + "\n" + Key("Total Capacity", c.capacity));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::string("SCSI Drive 1: ") + c.size + " Mb");
  }
}

TEST_F(ScsiProbe, OneLineCanFillSeveralFieldsAndProductJoinsTheVendor) {
  // "Vendor ID/Product ID" holds both keys: identity is the value, then
  // the value once more behind a blank.
  std::vector<std::string> lines =
      Report("ID 0\n" + Key("Vendor ID/Product ID", "ACME") + "\n" + Key("Product ID", "ZIP"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], " Info: ACME ACME ZIP, Serial#: , Firmware: ");
}

TEST_F(ScsiProbe, KeyLinesBeforeTheFirstBlockAndBlocksPastTheSeventhAreIgnored) {
  std::string text = Key("Vendor ID", "STRAY") + "\n";
  for (int i = 1; i <= 100; ++i)
    text += "ID " + std::to_string(i) + "\n" + Key("Vendor ID", "D" + std::to_string(i)) + "\n";
  std::vector<std::string> lines = Report(text);
  ASSERT_EQ(lines.size(), 21u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(lines[3 * i], "SCSI Drive " + std::to_string(i + 1) + ":  Mb");
    EXPECT_EQ(lines[3 * i + 1], " Info: D" + std::to_string(i + 1) + ", Serial#: , Firmware: ");
  }
  EXPECT_EQ(hminfo::State().IdeDriveCount, 7);
}

TEST_F(ScsiProbe, RandomBytesGiveOnlyWellFormedLines) {
  static const char* const kKeys[] = {"dor ID", "uct ID", "ion Le", "ve Ser", "al Cap"};
  int reported = 0;
  std::mt19937 random(2024);
  for (int round = 0; round < 40; ++round) {
    std::string text(static_cast<std::size_t>(random() % 4000), '\0');
    for (char& c : text) c = static_cast<char>(random());
    // Every other round, lines that start blocks and hold keys, so that the
    // tables fill with random values.
    if (round % 2) {
      std::replace(text.begin(), text.end(), '\x1A', 'x');  // 0x1A would end the file early
      for (std::size_t at = 0; at + 40 < text.size(); at += 1 + random() % 200) {
        text[at] = '\n';
        text[at + 1] = 'I';
        text.replace(at + 2 + random() % 20, 6, kKeys[random() % 5]);
      }
    }
    WriteAspiText(text);
    auto pc = Machine();
    FreshReport();
    pc->StartTrace();
    std::optional<int> exit = CatchExit([] { hminfo::ReportScsiDrives(); });
    ASSERT_FALSE(exit.has_value());
    std::vector<std::string> lines = Lines();
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 78u);
      bool known = line.rfind("SCSI Drive ", 0) == 0 || line.rfind(" Info: ", 0) == 0 ||
                   line.rfind(" Drive ", 0) == 0;
      EXPECT_TRUE(known) << line;
    }
    EXPECT_LE(hminfo::State().IdeDriveCount, 7);
    reported += hminfo::State().IdeDriveCount > 0;
    // The disk system is reset at the end, after any partition reads.
    EXPECT_EQ(pc->TraceLines().back().substr(0, 19), "int 13 eax=00000000");
  }
  EXPECT_GE(reported, 15) << "the rounds with key lines fill entries";
}

TEST_F(ScsiProbe, MissingAspiTextEndsTheProgramWithReadErrorCode) {
  auto pc = Machine();
  EXPECT_EQ(CatchExit([] { hminfo::ReportScsiDrives(); }), 1);
}

TEST_F(ScsiProbe, AspiTextIsReadBesideTheLastFileWritten) {
  // Without a folder in the last written name the file is ASPI.TXT in the
  // current directory, here D:.
  hminfo::State().WriteName = "PCI.TXT";
  folder_.Write("tools/ASPI.TXT", "ID 0\n" + Key("Vendor ID", "HERE"));
  WriteAspiText("ID 0\n" + Key("Vendor ID", "ROOT"));
  auto pc = Machine();
  hminfo::ReportScsiDrives();
  ASSERT_GE(Lines().size(), 2u);
  EXPECT_EQ(Lines()[1], " Info: HERE, Serial#: , Firmware: ");
}

TEST_F(ScsiProbe, ThirdDriveAfterTwoIdeDrivesReadsBiosDriveHex82) {
  disk_test::PartitionEntry entry{0x80, 0x06, disk_test::Cx(0, 1), 4194304};
  vpc::Sector mbr = disk_test::PartitionSector({entry});
  folder_.Write("scsi0.bin", std::string(mbr.begin(), mbr.end()));
  WriteAspiText(Block("SEAGATE", "ST32550N", "0021", "JJ1", "2,147,483,648"));
  auto pc = Machine(
      "[aspi]\n[[disk]]\nsectors = 2000\n[[disk]]\nsectors = 2000\n"
      "[[scsi]]\nid = 0\nsectors = 4194304\nimage = \"scsi0.bin\"\n");
  hminfo::State().IdeDriveCount = 2;
  pc->StartTrace();
  hminfo::ReportScsiDrives();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"SCSI Drive 1: 2,147 Mb",
                                      " Info: SEAGATE ST32550N, Serial#: JJ1, Firmware: 0021",
                                      " Drive 3 partitions:", "  2048Mb = Big FAT16 (Active)"}));
  std::vector<std::uint8_t> reads;
  for (const vpc::TraceEvent& e : (*pc)->trace().Events())
    if (e.kind == vpc::TraceEvent::Kind::kInterrupt && e.in.ah() == 0x02)
      reads.push_back(e.in.dl());
  EXPECT_EQ(reads, (std::vector<std::uint8_t>{0x82}));
}

// ASPI-ID.EXE itself, run by ASPI.BAT from the DOS tools folder.
TEST(AspiIdTool, ListsTargetsForTheProbe) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "drive_c");
  folder.Write("machine.toml",
               "[aspi]\nadapter = \"AHA-2940UW\"\n"
               "[[scsi]]\nid = 0\nvendor = \"SEAGATE\"\nproduct = \"ST34371W\"\n"
               "revision = \"0484\"\nserial = \"JDH23318\"\nsectors = 8887200\n"
               "[[scsi]]\nid = 4\ntype = \"cdrom\"\nvendor = \"TOSHIBA\"\n"
               "product = \"CD-ROM XM-5701TA\"\nrevision = \"0167\"\n"
               "[[drive]]\nletter = \"C\"\nfolder = \"drive_c\"\n");
  auto machine = vpc::Machine::FromFolder(folder.path());
  vpc::CurrentMachineScope scope(*machine);
  vpc::Dos& dos = vpc::CurrentDos();
  ASSERT_TRUE(dos.SetCurrentDirectory(dos.DosPath(DosDir())));
  hminfo::ResetReportState();
  hminfo::State().WriteName = "C:\\PCI.TXT";
  hminfo::ReportScsiDrives();
  hminfo::State().WriteName.clear();
  // The CD-ROM is listed as a drive too: the probe reports every block
  // with an identity and gives it the next drive number.
  EXPECT_EQ(
      Lines(),
      (std::vector<std::string>{
          "SCSI Drive 1: 4,550 Mb", " Info: SEAGATE ST34371W, Serial#: JDH23318, Firmware: 0484",
          " Drive 1 partitions:", " No partitions found", "SCSI Drive 2:  Mb",
          " Info: TOSHIBA CD-ROM XM-5701TA, Serial#: , Firmware: 0167", " Drive 2 partitions:"}));
  std::ifstream written(dos.HostPath("C:\\ASPI.TXT").value_or("/nonexistent"));
  EXPECT_TRUE(written.good()) << "ASPI.TXT is left in C:\\";
}

// The manager's request blocks as ASPI-ID.EXE sends them.
TEST(AspiManager, AnswersRequestBlocks) {
  TestMachine pc(
      "[aspi]\nadapter = \"AHA-2940UW\"\nadapter_id = 7\n"
      "[[scsi]]\nid = 2\nvendor = \"IBM\"\nproduct = \"DDRS-34560\"\nrevision = \"S97B\"\n"
      "serial = \"RD0W\"\nsectors = 8813870\n"
      "[[scsi]]\nid = 5\ntype = \"cdrom\"\nvendor = \"NEC\"\n");
  auto call = [](std::uint8_t command, std::uint8_t target, std::vector<std::uint8_t> cdb = {},
                 std::size_t length = 0, std::uint8_t adapter = 0) {
    vpc::AspiRequest r;
    r.command = command;
    r.adapter = adapter;
    r.target = target;
    r.cdb = std::move(cdb);
    r.data.assign(length, 0xEE);
    EXPECT_TRUE(vpc::CallAspiEntry(vpc::kAspiEntryPoint, r));
    return r;
  };
  vpc::AspiRequest inquiry = call(vpc::kAspiHostAdapterInquiry, 0);
  EXPECT_EQ(inquiry.status, vpc::kAspiDone);
  EXPECT_EQ(inquiry.adapterId, "AHA-2940UW");
  EXPECT_EQ(inquiry.adapterTargetId, 7);
  EXPECT_EQ(call(vpc::kAspiHostAdapterInquiry, 0, {}, 0, 1).status, vpc::kAspiInvalidAdapter);
  EXPECT_EQ(call(vpc::kAspiGetDeviceType, 2).deviceType, 0x00);
  EXPECT_EQ(call(vpc::kAspiGetDeviceType, 5).deviceType, 0x05);
  EXPECT_EQ(call(vpc::kAspiGetDeviceType, 3).status, vpc::kAspiNoDevice);
  EXPECT_EQ(call(0x07, 2).status, vpc::kAspiInvalidCommand);

  vpc::AspiRequest standard = call(vpc::kAspiExecuteScsi, 2, {0x12, 0, 0, 0, 36, 0}, 36);
  ASSERT_EQ(standard.status, vpc::kAspiDone);
  EXPECT_EQ(std::string(standard.data.begin() + 8, standard.data.begin() + 36),
            "IBM     DDRS-34560      S97B");
  vpc::AspiRequest capacity = call(vpc::kAspiExecuteScsi, 2, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(capacity.data, (std::vector<std::uint8_t>{0x00, 0x86, 0x7D, 0x2D, 0, 0, 2, 0}));
  // No medium in the CD-ROM drive and no serial number page: CHECK CONDITION.
  vpc::AspiRequest empty = call(vpc::kAspiExecuteScsi, 5, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(empty.status, vpc::kAspiFailed);
  EXPECT_EQ(empty.targetStatus, 0x02);
  EXPECT_EQ(call(vpc::kAspiExecuteScsi, 5, {0x12, 1, 0x80, 0, 255, 0}, 255).status,
            vpc::kAspiFailed);
  EXPECT_EQ(call(vpc::kAspiExecuteScsi, 4, {0x12, 0, 0, 0, 36, 0}, 36).status, vpc::kAspiNoDevice);
  // A short buffer gets what fits.
  EXPECT_EQ(call(vpc::kAspiExecuteScsi, 2, {0x12, 0, 0, 0, 4, 0}, 4).data.size(), 4u);

  TestMachine unloaded("[aspi]\nmanager = false\n");
  vpc::AspiRequest r;
  EXPECT_FALSE(vpc::CallAspiEntry(vpc::kAspiEntryPoint, r));
}

// The far call with the request block as bytes, as a DOS program makes it.
TEST(AspiManager, FarCallWorksOnTheRequestBlockInPlace) {
  TestMachine pc(
      "[aspi]\nadapter = \"AHA-2940UW\"\n"
      "[[scsi]]\nid = 2\nvendor = \"IBM\"\nproduct = \"DDRS-34560\"\nsectors = 8813870\n");
  std::vector<std::uint8_t> inquiry(aspi::kInquirySize, 0);
  ASSERT_TRUE(FarCallWithBlock(vpc::kAspiEntryPoint, inquiry));
  EXPECT_EQ(inquiry[aspi::kStatus], aspi::kDone);
  EXPECT_EQ(inquiry[aspi::kAdapterTargetId], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&inquiry[aspi::kAdapterId])), "AHA-2940UW");

  std::vector<std::uint8_t> capacity(aspi::kCdb + 10, 0);
  capacity[aspi::kCommand] = aspi::kExecuteScsi;
  capacity[aspi::kTarget] = 2;
  capacity[aspi::kDataLength] = 8;
  capacity[aspi::kCdbLength] = 10;
  capacity[aspi::kCdb] = 0x25;
  std::vector<std::uint8_t> data(8, 0xEE);
  ASSERT_TRUE(FarCallWithBlock(vpc::kAspiEntryPoint, capacity, data));
  EXPECT_EQ(capacity[aspi::kStatus], aspi::kDone);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0x86, 0x7D, 0x2D, 0, 0, 2, 0}));

  // Nothing resident elsewhere; a block too short for its command's fields
  // is not handed on.
  EXPECT_FALSE(FarCallWithBlock(vpc::kAspiEntryPoint + 1, inquiry));
  std::vector<std::uint8_t> shortInquiry(aspi::kInquirySize - 1, 0);
  EXPECT_FALSE(FarCallWithBlock(vpc::kAspiEntryPoint, shortInquiry));
  capacity.resize(aspi::kCdb + 9);
  EXPECT_FALSE(FarCallWithBlock(vpc::kAspiEntryPoint, capacity, data));
}

TEST(AspiIdTool, LabelledValuesStartAtColumn31) {
  EXPECT_EQ(aspi_id::LabelledLine("Vendor ID", "SEAGATE"), "  Vendor ID ................. SEAGATE");
  EXPECT_EQ(aspi_id::LabelledLine("A label far longer than the column", "V").substr(30), "V");
  for (const auto& [value, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {4550246400ull, "4,550,246,400"}})
    EXPECT_EQ(aspi_id::GroupedNumber(value), text);
}

TEST(AspiIdTool, NoManagerGivesExitCodeOne) {
  TestMachine pc("[[scsi]]\nid = 0\n");  // an adapter without its manager loaded
  aspi_id::Listing listing = aspi_id::ListScsiDevices();
  EXPECT_EQ(listing.exitCode, 1);
  for (const std::string& line : listing.lines) EXPECT_NE(line.rfind('I', 0), 0u);
}

}  // namespace
