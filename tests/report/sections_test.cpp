// The sections the flow builds itself: memory size, floppy drives, the CD-ROM
// line and the PCI category lists.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "report/flow.h"
#include "report/lines.h"
#include "report/pcisummary.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;

using namespace hminfo;
using testing_support::TestMachine;

std::vector<std::string> StoredLines() {
  std::vector<std::string> lines;
  // Report lines are numbered from 1, so the last one stands at index LineCount.
  for (int i = 1; i <= State().LineCount; ++i) lines.push_back(State().ReportLines[i]);
  return lines;
}

int InterruptCalls(TestMachine& pc, std::uint16_t vector) {
  int calls = 0;
  // For an interrupt event the port field carries the interrupt number. Each match is a bool that
  // adds 1 to the count.
  for (const vpc::TraceEvent& event : pc.machine().trace().Events())
    calls += event.kind == vpc::TraceEvent::Kind::kInterrupt && event.port == vector;
  return calls;
}

struct MemoryCase {
  const char* name;
  const char* profile;
  const char* line;
  // True when the case expects exactly one INT 15h call; false when the CMOS figure is enough and
  // no such call may occur.
  bool asksBios;
};

class MemorySizeTest : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override { ResetReportState(); }
};

TEST_P(MemorySizeTest, AddsTheEvenSizeInMb) {
  TestMachine pc(GetParam().profile);
  // Tracing starts once the machine is built, so the counts cover what AddMemorySize does.
  pc.StartTrace();
  AddMemorySize();
  EXPECT_EQ(StoredLines(), std::vector<std::string>{GetParam().line});
  EXPECT_EQ(InterruptCalls(pc, 0x15), GetParam().asksBios ? 1 : 0);
  // INT 12h is expected once in every case, whether or not the BIOS is asked through INT 15h.
  EXPECT_EQ(InterruptCalls(pc, 0x12), 1);
}

// Low byte 0xFF and high byte 0xFF make 65535 KB. That is past the limit for trusting the CMOS,
// while the 65000 KB case below still stays with it.
constexpr char kCmosFull[] = "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n";

// An odd number of Mb comes out as the next even one: 1024 KB is 1 Mb and gives 2. In an e801 pair
// the first number counts KB and the second blocks of 64 KB, so 15360 + 1792 * 64 = 130048 KB,
// which is 127 Mb and gives 128. With 1776 blocks it is 129024 KB, exactly 126 Mb. When both pairs
// are filled just one counts, or the result would be near 256. A failed call puts "Error, " before
// the size but still uses the registers.
const MemoryCase kMemoryCases[] = {
    {"CmosBelowLimit", "[memory]\nextended_kb = 64512\n", "Memory Size: 64 Mb", false},
    {"CmosAtLimitStaysWithCmos", "[memory]\nextended_kb = 65000\n", "Memory Size: 64 Mb", false},
    {"SmallMachineRoundsUp", "[memory]\nextended_kb = 1024\n", "Memory Size: 2 Mb", false},
    {"BiosFirstPair",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [15360, 1792, 0, 0]\n",
     "Memory Size: 128 Mb", true},
    {"BiosSecondPair",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [0, 0, 15360, 1792]\n",
     "Memory Size: 128 Mb", true},
    {"BiosFromExtendedSize", "[memory]\nextended_kb = 130048\n", "Memory Size: 128 Mb", true},
    {"BiosFailsButRegistersStillCount",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [0, 0, 15360, 1792]\ne801_fails = "
     "true\n",
     "Memory Size: Error, 128 Mb", true},
    {"BiosCarryWithFullRegisters",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [15360, 1792, 15360, 1792]\n"
     "e801_carry = true\n",
     "Memory Size: Error, 128 Mb", true},
    {"BiosFailsWithNothing",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [0, 0, 0, 0]\ne801_fails = true\n",
     "Memory Size: Error, 0 Mb", true},
    {"NoBaseMemoryAddedInBiosBranch",
     "[cmos]\nset = [0x17, 0xFF, 0x18, 0xFF]\n[memory]\ne801 = [15360, 1776, 0, 0]\n"
     "[bios_data_area]\nbase_memory_kb = 640\n",
     "Memory Size: 126 Mb", true},
};
INSTANTIATE_TEST_SUITE_P(Profiles, MemorySizeTest, ::testing::ValuesIn(kMemoryCases),
                         [](const ::testing::TestParamInfo<MemoryCase>& c) {
                           // The case name becomes part of the test name, where GoogleTest accepts
                           // no blanks, so the names are written as one word.
                           return std::string(c.param.name);
                         });

TEST(MemorySize, ReadsTheCmosLowByteBeforeTheHighByte) {
  ResetReportState();
  TestMachine pc(kCmosFull);
  pc.StartTrace();
  AddMemorySize();
  // Each CMOS read first writes the register number to port 0x70, so the values written there give
  // the order of the reads.
  std::vector<std::uint32_t> indexes;
  for (const vpc::TraceEvent& event : pc.machine().trace().Events())
    if (event.kind == vpc::TraceEvent::Kind::kPortOut && event.port == 0x70)
      indexes.push_back(event.value);
  EXPECT_EQ(indexes, (std::vector<std::uint32_t>{0x17, 0x18}));
}

TEST(FloppyDrives, TypesFromTheCmosByte) {
  // The high half of the byte is the first drive and the low half the second: 0x34 is type 3,
  // 720k, then type 4, 1.44M. A first type of 0 reads "None", while a second type of 0 drops the "
  // & " part, as 0x40 shows. Unknown types have an empty text: 0xF3 keeps " & 720k" after nothing,
  // and in 0x6F the second part falls away as well.
  const std::pair<int, const char*> cases[] = {
      {0x34, "Floppy Drives: 720k & 1.44M"},
      {0x00, "Floppy Drives: None"},
      {0x42, "Floppy Drives: 1.44M & 1.2M"},
      {0x01, "Floppy Drives: None & 360k"},
      {0x55, "Floppy Drives: 2.88M & 2.88M"},
      {0x40, "Floppy Drives: 1.44M"},
      {0x6F, "Floppy Drives: "},
      {0xF3, "Floppy Drives:  & 720k"},
  };
  for (const auto& [value, line] : cases) {
    ResetReportState();
    // to_string writes the byte in decimal, so 0x34 stands in the profile as 52.
    TestMachine pc("[cmos]\nset = [0x10, " + std::to_string(value) + "]\n");
    AddFloppyDrives();
    EXPECT_EQ(StoredLines(), std::vector<std::string>{line}) << value;
  }
}

TEST(CdromDrive, LineFormsByDriveCount) {
  // No drive gives no line at all, and the line with the total comes only when there is more than
  // one drive.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"[cdrom]\ndrives = 1\nfirst_letter = \"E\"\n", {" CDROM Drive: E:"}},
      {"[cdrom]\ndrives = 3\nfirst_letter = \"D\"\n", {" CDROM Drive: D:", " (3 drives in total)"}},
      {"[cdrom]\ndrives = 1\nfirst_letter = \"A\"\n", {" CDROM Drive: A:"}},
  };
  for (const auto& [profile, lines] : cases) {
    ResetReportState();
    TestMachine pc(profile);
    AddCdromDrive();
    EXPECT_EQ(StoredLines(), lines) << profile;
  }
}

class PciCategoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetReportState();
    // AddLine echoes every entry, so the lists need a screen to write on.
    pc_ = std::make_unique<TestMachine>();
    // The second character of the class code decides the category. " Odd" shares its "1" with "
    // IDE" although their first characters differ, and " Short" has no second character.
    const std::pair<const char*, const char*> devices[] = {
        {" IDE", "0101"}, {" CPU", "0B00"},   {" Net", "0200"},  {" Serial", "0700"},
        {" VGA", "0300"}, {" Audio", "0401"}, {" Host", "0600"}, {" USB", "0C03"},
        {" Odd", "1100"}, {" Short", "0"},
    };
    // This table is filled from index 0, unlike the report lines, which start at 1.
    for (const auto& [text, classCode] : devices)
      State().PciDeviceList[State().PciDeviceCount++] = {text, classCode};
  }
  void TearDown() override {
    ResetReportState();
    pc_.reset();
  }
  std::unique_ptr<TestMachine> pc_;
};

TEST_F(PciCategoryTest, ListsEntriesByTheSecondClassCharacter) {
  EXPECT_EQ(AddPciCategory("1"), 2);
  // Each character of the argument is a category of its own, so "27" takes both " Net" and "
  // Serial".
  EXPECT_EQ(AddPciCategory("27"), 2);
  EXPECT_EQ(AddPciCategory("3"), 1);
  EXPECT_EQ(AddPciCategory("4"), 1);
  // With true the choice is turned round: entries whose second character is not among 1, 2, 3, 4
  // and 7 are listed. These are B, 6, C and the code without a second character, so nothing in the
  // table is lost.
  EXPECT_EQ(AddPciCategory("12347", true), 4);
  // Lines follow the order of the calls and, within one call, the order of the table.
  EXPECT_EQ(StoredLines(), (std::vector<std::string>{" IDE", " Odd", " Net", " Serial", " VGA",
                                                     " Audio", " CPU", " Host", " USB", " Short"}));
}

TEST_F(PciCategoryTest, IndentsWhenAsked) {
  // The indent goes before the entry's own leading blank, which makes two blanks.
  AddPciCategory("1", false, " ");
  EXPECT_EQ(StoredLines(), (std::vector<std::string>{"  IDE", "  Odd"}));
}

TEST(PciCategory, EmptyListAddsNothing) {
  ResetReportState();
  // No TestMachine is needed here, because no line is added and so nothing is echoed to a screen.
  EXPECT_EQ(AddPciCategory("1"), 0);
  EXPECT_EQ(AddPciCategory("12347", true), 0);
  EXPECT_EQ(State().LineCount, 0);
}

}  // namespace
