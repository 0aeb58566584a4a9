// Reading the PCI list back from HMTALVIK's terse output: IDs from the
// identifier forms only, class and subclass from their columns, names from
// the card table or the class; the list's limits and broken files.
#include <gtest/gtest.h>

#include "report/files.h"
#include "report/lines.h"
#include "tests/pcisummary/pci_list_fixture.h"

namespace {

using namespace pci_testing;
using hminfo::HexByteValue;
using hminfo::PciDescription;
using hminfo::ProgramDirectory;
using hminfo::ReadPciListFile;

constexpr char kListFile[] = "C:\\PCI.TXT";

struct ReaderCase {
  const char* name;
  std::vector<std::string> blocks;
  std::vector<std::pair<std::string, std::string>> cards;
  std::vector<Entry> entries;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class PciReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PciReaderTest, BuildsTheList) {
  const ReaderCase& c = GetParam();
  PciListPc pc;
  for (const auto& [id, name] : c.cards) PciListPc::AddCard(id, name);
  pc.WriteList(Scan(c.blocks));
  ReadPciListFile(kListFile);
  EXPECT_EQ(DeviceList(), c.entries);
  EXPECT_FALSE(pc.ListExists()) << "the list file is deleted after reading";
}

const std::string kIde = UnnamedBlock(0x8086, 0x7010, 0x01, 0x01);

const ReaderCase kReaderCases[] = {
    {"UnknownIdeController", {kIde}, {}, {{" Unknown Disk - IDE: 80867010", "0101"}}},
    {"ExactCardMatch",
     {kIde},
     {{"8086", "Intel"}, {"80867010", "Intel PIIX3 IDE"}},
     {{" Intel PIIX3 IDE", "0101"}}},
    {"TwoEntriesWithOneIdAreJoined",
     {kIde},
     {{"80867010", "Intel PIIX3 IDE"}, {"80867111", "other"}, {"80867010", "Bus Master IDE"}},
     {{" Intel PIIX3 IDE - Bus Master IDE", "0101"}}},
    {"VendorOnlyEntry",
     {kIde},
     {{"8086", "Intel"}, {"8086", "Intel again"}},
     {{" Intel - unknown device - Disk - IDE: 80867010", "0101"}}},
    {"CardIdsAreCaseSensitive",
     {UnnamedBlock(0x102B, 0x0521, 0x03, 0x00)},
     {{"102b0521", "Matrox G200"}, {"102b", "Matrox"}},
     {{" Unknown Display - VGA: 102B0521", "0300"}}},
    {"HostBridgeWithoutCard",
     {UnnamedBlock(0x8086, 0x1237, 0x06, 0x00)},
     {},
     {{" System Bridge - CPU/PCI", "0600"}}},
    {"OtherCategoryCardAfterDescription",
     {UnnamedBlock(0x8086, 0x1237, 0x06, 0x00)},
     {{"80861237", "Intel 440FX"}, {"80861237", "Natoma"}},
     {{" System Bridge - CPU/PCI - Intel 440FX - Natoma", "0600"}}},
    {"OtherCategoryHasNoVendorLookup",
     {UnnamedBlock(0x8086, 0x7000, 0x06, 0x01)},
     {{"8086", "Intel"}},
     {{" System Bridge - PCI/ISA", "0601"}}},
    {"SubclassWithoutNameLeavesClassAlone",
     {UnnamedBlock(0x102B, 0x0521, 0x03, 0x80)},
     {},
     {{" Unknown Display: 102B0521", "0380"}}},
    {"CommunicationsClassSeven",
     {UnnamedBlock(0x1234, 0x5678, 0x07, 0x00)},
     {},
     {{" Unknown Communications - serial: 12345678", "0700"}}},
    // Classes beyond the name table are named by their code; 0x11 still has
    // the category digit "1".
    {"ClassBeyondTheTable",
     {UnnamedBlock(0x1234, 0x0001, 0x11, 0x00), UnnamedBlock(0x1234, 0x0002, 0xFF, 0x00)},
     {},
     {{" Unknown Class 11: 12340001", "1100"}, {" Class FF", "FF00"}}},
    // A named vendor and device leave the previous device's key in place;
    // the very first device has the empty key.
    {"NamesCarryThePreviousDeviceKey",
     {TerseBlock("Intel", "82371SB PIIX3 IDE", 0x01, 0x01), kIde,
      TerseBlock("Intel", "82371SB PIIX3 IDE", 0x01, 0x01)},
     {{"80867010", "Intel PIIX3 IDE"}},
     {{" Unknown Disk - IDE: ", "0101"},
      {" Intel PIIX3 IDE", "0101"},
      {" Intel PIIX3 IDE", "0101"}}},
    // "GD 5446" has a "D" in column 2 and "A gr" in columns 11 to 14; a
    // name is no identifier form, so the key stays the previous one.
    {"NameWithDInColumnTwoIsNoId",
     {kIde, TerseBlock("Cirrus Logic", "GD 5446 VGA graphics controller", 0x03, 0x00)},
     {},
     {{" Unknown Disk - IDE: 80867010", "0101"}, {" Unknown Display - VGA: 80867010", "0300"}}},
    {"NameWithVInColumnTwoIsNoId",
     {kIde, TerseBlock("AVM Audiovisuelles", DeviceForm(0x0A00), 0x02, 0x03)},
     {},
     {{" Unknown Disk - IDE: 80867010", "0101"}, {" Unknown Network - ATM: 80860A00", "0203"}}},
    // A named vendor with an unnamed device: the new device ID goes behind
    // the last vendor ID read.
    {"NamedVendorKeepsThePreviousVendorId",
     {kIde, TerseBlock("Intel", DeviceForm(0x7020), 0x0C, 0x03)},
     {{"80867020", "PIIX3 USB"}},
     {{" Unknown Disk - IDE: 80867010", "0101"}, {" Serial bus - USB - PIIX3 USB", "0C03"}}},
    {"EmptyList", {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PciReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PciReader, KeepsTheFirstTwentyFunctions) {
  PciListPc pc;
  std::vector<std::string> blocks;
  for (unsigned device = 1; device <= 25; ++device)
    blocks.push_back(UnnamedBlock(0x1234, device, 0x02, 0x00));
  pc.WriteList(Scan(blocks));
  ReadPciListFile(kListFile);
  std::vector<Entry> entries = DeviceList();
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries.front().text, " Unknown Network - Ethernet: 12340001");
  EXPECT_EQ(entries.back().text, " Unknown Network - Ethernet: 12340014");
  EXPECT_FALSE(pc.ListExists());
}

TEST(PciReader, TenThousandFunctionsFillTheListOnce) {
  PciListPc pc;
  std::vector<std::string> blocks;
  for (unsigned device = 0; device < 10000; ++device)
    blocks.push_back(UnnamedBlock(0x1000 + device / 16, device, 0x04, 0x01));
  pc.WriteList(Scan(blocks));
  ReadPciListFile(kListFile);
  std::vector<Entry> entries = DeviceList();
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries[19].text, " Unknown Multimedia - audio: 10010013");
  for (const Entry& entry : entries) EXPECT_EQ(entry.classCode, "0401");
}

TEST(PciReader, MissingFileLeavesTheListEmpty) {
  PciListPc pc;
  ReadPciListFile(kListFile);
  EXPECT_EQ(hminfo::State().PciDeviceCount, 0);
}

// Lines cut short anywhere: what the line holds of a column is taken, and
// nothing is read beyond its end.
TEST(PciReader, ShortLinesTakeWhatTheyHold) {
  PciListPc pc;
  const std::string classColumn = std::string(41, ' ') + "C";
  const std::string subclassColumn = std::string(41, ' ') + "S";
  pc.WriteList("\n(\n(Vendor 8\n(DeviceID 7\n" + classColumn + "\n" + subclassColumn + "\n" +
               "(Vendor 8086)\n(DeviceID 7010)\n" + classColumn + "     01\n" + subclassColumn +
               "     0\n");
  ReadPciListFile(kListFile);
  EXPECT_EQ(DeviceList(),
            (std::vector<Entry>{{" Reserved", ""}, {" Unknown Disk: 80867010", "010"}}));
}

// Bytes that are not text: zero bytes and bytes above 127 are line content;
// the byte 0x1A ends a DOS text file.
TEST(PciReader, BinaryBytesAreContentUntilEndOfFileMark) {
  PciListPc pc;
  std::string garbage;
  for (int byte = 0; byte < 256; ++byte)
    if (byte != '\n' && byte != '\r' && byte != 0x1A) garbage += static_cast<char>(byte);
  std::string list = garbage + "\n" + std::string(300, '\xBA') + "\n" +
                     Scan({kIde, UnnamedBlock(0x10EC, 0x8139, 0x02, 0x00)});
  list.insert(list.size() - 85, "\x1A");
  pc.WriteList(list);
  ReadPciListFile(kListFile);
  EXPECT_EQ(DeviceList(), (std::vector<Entry>{{" Unknown Disk - IDE: 80867010", "0101"}}));
}

// The rest of a line beyond 255 characters is skipped, not read as a line
// of its own.
TEST(PciReader, LongLinesAreCutAt255) {
  PciListPc pc;
  std::string vendor = "(Vendor 8086)";
  vendor.resize(255, ' ');
  pc.WriteList(vendor + "(Vendor 1111)\n" + TerseBlock("Intel", DeviceForm(0x7010), 0x01, 0x01));
  ReadPciListFile(kListFile);
  EXPECT_EQ(DeviceList(), (std::vector<Entry>{{" Unknown Disk - IDE: 80867010", "0101"}}));
}

TEST(HexByteValue, UpperCaseDigitsOnly) {
  EXPECT_EQ(HexByteValue("00"), 0);
  EXPECT_EQ(HexByteValue("0C"), 12);
  EXPECT_EQ(HexByteValue("FF"), 255);
  EXPECT_EQ(HexByteValue("A0"), 160);
  EXPECT_EQ(HexByteValue("0c"), 0) << "a lower-case digit counts as 0";
  EXPECT_EQ(HexByteValue("G1"), 1);
  EXPECT_EQ(HexByteValue("1"), 16) << "a missing digit counts as 0";
  EXPECT_EQ(HexByteValue(""), 0);
}

TEST(PciDescription, ClassAndSubclassNames) {
  EXPECT_EQ(PciDescription("0601"), "System Bridge - PCI/ISA");
  EXPECT_EQ(PciDescription("0380"), "Display");
  EXPECT_EQ(PciDescription("0D00"), "PnP");
  EXPECT_EQ(PciDescription("0C04"), "Serial bus - Fiber Channel");
  EXPECT_EQ(PciDescription("0E00"), "Class 0E");
  EXPECT_EQ(PciDescription("0b40"), "Reserved") << "subclass codes compare exactly";
}

TEST(ProgramDirectory, EndsInOneBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TOOLS\\HMINFO.EXE", "C:\\TOOLS\\"},
      {"C:\\HMINFO.EXE", "C:\\"},
      {"A:\\DOS\\HM\\HMINFO.EXE", "A:\\DOS\\HM\\"},
      {"HMINFO.EXE", "\\"},
      {"X", "\\"},
      {"", "\\"},
  };
  for (const auto& [path, directory] : cases) EXPECT_EQ(ProgramDirectory(path), directory) << path;
}

// ReadPciDevices around the reader: the list file is made, the dumper run
// through COMSPEC, and what it left read and deleted.
TEST(ReadPciDevices, NoCommandInterpreterGivesAnEmptyList) {
  PciListPc pc;
  pc.dos().SetCommandLine({"C:\\TOOLS\\HMINFO.EXE"});
  pc.dos().SetEnv("COMSPEC", "");
  hminfo::State().PciDeviceCount = 5;
  EXPECT_EQ(testing_support::CatchExit([] { hminfo::ReadPciDevices(); }), std::nullopt);
  EXPECT_EQ(hminfo::State().PciDeviceCount, 0);
  EXPECT_FALSE(pc.ListExists());
}

TEST(ReadPciDevices, UncreatableListFileEndsWithCode2) {
  PciListPc pc;
  pc.dos().SetCommandLine({"C:\\TOOLS\\HMINFO.EXE"});
  pc.WriteList("old");
  ASSERT_EQ(DosSetAttributes(kListFile, kAttrReadOnly), kDosOk);
  EXPECT_EQ(testing_support::CatchExit([] { hminfo::ReadPciDevices(); }), 2);
  EXPECT_EQ(hminfo::State().WriteName, kListFile);
}

}  // namespace
