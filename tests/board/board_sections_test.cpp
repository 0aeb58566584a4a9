// The "System:" lines from board listings, the application scan over a
// program folder tree, and the port lines from the BIOS data area.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "report/board.h"
#include "report/config.h"
#include "report/flow.h"
#include "report/lines.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace {

using testing_support::ReadHostFile;

using namespace hminfo;
using testing_support::TempFolder;
using testing_support::TestMachine;

// A machine from `toml` written into a profile folder of its own (so that
// the programs the command interpreter starts see the same machine), drive
// C: on a temporary folder, and the report state cleared.
class SectionPc {
 public:
  explicit SectionPc(const std::string& toml = "",
                     std::optional<std::filesystem::path> profile = std::nullopt) {
    if (!profile) {
      profile_.Write("machine.toml", toml);
      profile = profile_.path();
    }
    pc_ = std::make_unique<TestMachine>(ReadHostFile(*profile / "machine.toml"), *profile);
    ResetReportState();
    vpc::Dos& dos = pc_->machine().dos();
    dos.Mount('C', driveC_.path());
    dos.SetCurrentDirectory("C:\\");
    dos.CaptureOutput();
  }
  ~SectionPc() { ResetReportState(); }

  // A file on drive C: ("/" separated, folders made as needed).
  void Write(const std::string& relative, const std::string& bytes = "MZ") const {
    driveC_.Write(relative, bytes);
  }
  std::filesystem::path Host(const std::string& relative) const {
    return driveC_.path() / relative;
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(driveC_.path() / relative);
  }
  static void AddApp(const std::string& file, const std::string& name) {
    State().AppTable[State().AppCount++] = {file, name};
  }
  static std::vector<std::string> Lines() {
    return std::vector<std::string>(State().ReportLines + 1,
                                    State().ReportLines + 1 + State().LineCount);
  }

 private:
  TempFolder profile_;
  TempFolder driveC_;
  std::unique_ptr<TestMachine> pc_;
};

// A board listing line: `label` padded to 18, the key at 19 and 20, the
// value from 25.
std::string Keyed(const std::string& label, const std::string& key, const std::string& value) {
  std::string line = label;
  line.resize(18, ' ');
  return line + key + "  : " + value;
}

struct SyslistCase {
  const char* name;
  std::vector<std::string> listing;
  std::vector<std::string> lines;  // added after "System:"
};

void PrintTo(const SyslistCase& c, std::ostream* out) { *out << c.name; }

class SyslistTest : public ::testing::TestWithParam<SyslistCase> {};

TEST_P(SyslistTest, AddsTheBoardLines) {
  const SyslistCase& c = GetParam();
  SectionPc pc;
  std::string file;
  for (const std::string& line : c.listing) file += line + "\r\n";
  pc.Write("SYSLIST.TXT", file);
  AddBoardLines(ReadSyslistFile("C:\\SYSLIST.TXT"));
  EXPECT_EQ(SectionPc::Lines(), c.lines);
  EXPECT_FALSE(pc.Exists("SYSLIST.TXT")) << "the listing is deleted after reading";
}

const std::vector<std::string> kFullListing = {
    "Holmark board listing, SMBIOS 2.1, 5 structures", Keyed("System product", "SP", "Profi 400"),
    Keyed("System serial", "SS", "NC98-114052"),       Keyed("Board maker", "BM", "Nordlake"),
    Keyed("Board product", "BP", "NL-P298"),           Keyed("Board version", "BV", "Rev 1.02"),
    Keyed("Board serial", "BS", "NLP8-0412"),          Keyed("Chassis type", "CT", "Desktop"),
};

const SyslistCase kSyslistCases[] = {
    {"FullListing",
     kFullListing,
     {" Type: Profi 400 Desktop", " Serial: NC98-114052", " Motherboard: Nordlake NL-P298",
      "  Ver & sn: Rev 1.02, NLP8-0412"}},
    {"UnknownChassisLeavesTheType",
     {Keyed("", "SP", "Profi 400"), Keyed("", "CT", "Unknown")},
     {" Type: Profi 400", " Serial: ", " Motherboard: ", "  Ver & sn: "}},
    {"ChassisAloneIsTheTypeAfterABlank",
     {Keyed("", "CT", "Tower")},
     {" Type:  Tower", " Serial: ", " Motherboard: ", "  Ver & sn: "}},
    {"UnknownMustMatchExactly",
     {Keyed("", "SP", "P"), Keyed("", "CT", "unknown"), Keyed("", "CT", "Unknown   ")},
     {" Type: P unknown", " Serial: ", " Motherboard: ", "  Ver & sn: "}},
    {"LinesShorterThan25GiveEmptyValues",
     {std::string(18, ' ') + "SP", std::string(18, ' ') + "SS  :", Keyed("", "BM", "Maker"),
      std::string(18, ' ') + "BP"},
     {" Serial: ", " Motherboard: Maker ", "  Ver & sn: "}},
    // The key counts only where it first occurs: a label holding it earlier
    // makes the line no key line.
    {"KeyFoundEarlierInTheLineIsNoKey",
     {Keyed("SPecial product", "SP", "Wrong"), Keyed("BIOS SS", "SS", "Wrong"),
      Keyed("Serial", "SS", "Right")},
     {" Serial: Right", " Motherboard: ", "  Ver & sn: "}},
    {"LowerCaseKeyIsNoKey",
     {Keyed("", "sp", "Wrong"), Keyed("", "SS", "1")},
     {" Serial: 1", " Motherboard: ", "  Ver & sn: "}},
    {"TrailingBlanksRemoved",
     {Keyed("", "SS", "N1   "), Keyed("", "BM", "Maker  "), Keyed("", "BP", "Board\t ")},
     {" Serial: N1", " Motherboard: Maker Board\t", "  Ver & sn: "}},
    {"LaterLinesReplaceOrExtend",
     {Keyed("", "SP", "First"), Keyed("", "SP", "Second"), Keyed("", "BP", "A"),
      Keyed("", "BP", "B"), Keyed("", "BS", "S1"), Keyed("", "BS", "S2")},
     {" Type: Second", " Serial: ", " Motherboard:  A B", "  Ver & sn: , S1, S2"}},
    // Maker and product both listed empty leave the board name a single
    // blank: no board lines; so does an empty product alone.
    {"EmptyMakerAndProductGiveNoBoardLines",
     {Keyed("", "SS", "1"), Keyed("", "BM", ""), Keyed("", "BP", ""), Keyed("", "BV", "V")},
     {" Serial: 1"}},
    {"EmptyProductAloneGivesNoBoardLines", {Keyed("", "BP", "")}, {" Serial: "}},
    // Without any board line the name stays empty, which is not one blank:
    // the board lines come, empty.
    {"NoBoardLinesGiveEmptyBoardLines",
     {Keyed("", "SS", "1")},
     {" Serial: 1", " Motherboard: ", "  Ver & sn: "}},
    {"EmptyMakerAloneGivesEmptyBoardLines",
     {Keyed("", "BM", ""), Keyed("", "BV", "V")},
     {" Serial: ", " Motherboard: ", "  Ver & sn: V"}},
    // A listing without any key line (the tool's answer on a PC without
    // SMBIOS, the interpreter's complaint, or nothing at all) still gives the
    // serial and board lines, all empty.
    {"NoSmbiosListing",
     {"Holmark board listing: no SMBIOS entry point found"},
     {" Serial: ", " Motherboard: ", "  Ver & sn: "}},
    {"NoKeyLines", {"Bad command or file name"}, {" Serial: ", " Motherboard: ", "  Ver & sn: "}},
    {"EmptyListing", {}, {" Serial: ", " Motherboard: ", "  Ver & sn: "}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SyslistTest, ::testing::ValuesIn(kSyslistCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The real board tool through the command interpreter, on the default PC's
// SMBIOS structures.
TEST(ListBoard, RunsTheBoardToolOnTheDefaultPc) {
  SectionPc pc("", testing_support::SourceDir() / "machines" / "default");
  ListBoard();
  EXPECT_EQ(SectionPc::Lines(),
            (std::vector<std::string>{"System:", " Type: Profi 400 Desktop", " Serial: NC98-114052",
                                      " Motherboard: Nordlake Computer Corp. NL-P298",
                                      "  Ver & sn: Rev 1.02, NLP8-0412-7731"}));
  EXPECT_FALSE(pc.Exists("SYSLIST.TXT"));
}

// The tool finds no entry point and lists no key line: the serial and board
// lines stand empty.
TEST(ListBoard, MachineWithoutSmbiosGivesEmptySerialAndBoardLines) {
  SectionPc pc("[machine]\nname = \"bare\"\n");
  ListBoard();
  EXPECT_EQ(SectionPc::Lines(),
            (std::vector<std::string>{"System:", " Serial: ", " Motherboard: ", "  Ver & sn: "}));
  EXPECT_FALSE(pc.Exists("SYSLIST.TXT"));
}

TEST(ListBoard, UncreatableListingGivesTheHeadingOnly) {
  SectionPc pc("[machine]\nname = \"bare\"\n");
  pc.Write("SYSLIST.TXT", "old");
  ASSERT_EQ(DosSetAttributes("C:\\SYSLIST.TXT", kAttrReadOnly), kDosOk);
  ListBoard();
  EXPECT_EQ(SectionPc::Lines(), std::vector<std::string>{"System:"});
}

struct AppCase {
  const char* name;
  std::vector<std::string> files;  // under C:\Program Files
  std::vector<std::pair<std::string, std::string>> apps;
  std::vector<std::string> lines;  // added lines, then the line being built
  int iexploreSeen = 0;
};

void PrintTo(const AppCase& c, std::ostream* out) { *out << c.name; }

class ScanApplicationsTest : public ::testing::TestWithParam<AppCase> {};

// As the flow runs the scan: the line starts as "Applications: ".
TEST_P(ScanApplicationsTest, NamesTheApplications) {
  const AppCase& c = GetParam();
  SectionPc pc;
  for (const std::string& file : c.files) pc.Write("Program Files/" + file);
  for (const auto& [file, name] : c.apps) SectionPc::AddApp(file, name);
  State().ApplicationLine = "Applications: ";
  ScanApplications("C:\\PROGRA~1\\");
  std::vector<std::string> lines = SectionPc::Lines();
  lines.push_back(State().ApplicationLine);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(State().IexploreSeen, c.iexploreSeen);
}

const std::string k18 = std::string(18, 'A');
const std::string k10 = std::string(10, 'B');

// `count` program files all named k10.
struct AppTree {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> apps;
};
AppTree ManyApps(int count) {
  AppTree tree;
  for (int i = 10; i < 10 + count; ++i) {
    tree.files.push_back("P" + std::to_string(i) + ".EXE");
    tree.apps.push_back({tree.files.back(), k10});
  }
  return tree;
}
std::string Names(int count) {
  std::string names;
  for (int i = 0; i < count; ++i) names += k10 + ", ";
  return names;
}

const AppCase kAppCases[] = {
    {"TwoBrowsersNamedOnce",
     {"Internet Explorer/IEXPLORE.EXE", "Plus!/Microsoft Internet/IEXPLORE.EXE", "Zip/ZIP.EXE"},
     {{"IEXPLORE.EXE", "Internet Explorer"}, {"ZIP.EXE", "Zip"}},
     {"Applications: Internet Explorer, Zip, "},
     2},
    {"HostNamesAreSeenUpperCase",
     {"winzip/winzip32.exe"},
     {{"WINZIP32.EXE", "WinZip"}},
     {"Applications: WinZip, "}},
    {"LowerCaseTableNameNeverMatches",
     {"WINZIP/WINZIP32.EXE"},
     {{"winzip32.exe", "WinZip"}},
     {"Applications: "}},
    {"LastMatchingEntryWins",
     {"Office/WINWORD.EXE"},
     {{"WINWORD.EXE", "Word 97"}, {"EXCEL.EXE", "Excel"}, {"WINWORD.EXE", "MS Word"}},
     {"Applications: MS Word, "}},
    {"FolderNamesAreComparedAndEntered",
     {"NETSCAPE/PROGRAM/NETSCAPE.EXE"},
     {{"NETSCAPE", "Netscape folder"}, {"NETSCAPE.EXE", "Netscape"}},
     {"Applications: Netscape folder, Netscape, "}},
    {"DepthFirstInDirectoryOrder",
     {"A/C/Y.EXE", "A/Z.EXE", "B.EXE"},
     {{"B.EXE", "B"}, {"Y.EXE", "Y"}, {"Z.EXE", "Z"}},
     {"Applications: Y, Z, B, "}},
    // The line is added once it is longer than 64 characters, before the
    // next name is appended; 64 exactly does not wrap.
    {"LongLineWraps",
     {"1.EXE", "2.EXE", "3.EXE", "4.EXE", "5.EXE", "6.EXE"},
     {{"1.EXE", k18},
      {"2.EXE", k18},
      {"3.EXE", "CCCCCCCC"},
      {"4.EXE", "D"},
      {"5.EXE", "E"},
      {"6.EXE", "F"}},
     {"Applications: " + k18 + ", " + k18 + ", CCCCCCCC, D, ", " E, F, "}},
    {"ManyWrapsKeepStartingWithABlank",
     ManyApps(12).files,
     ManyApps(12).apps,
     {"Applications: " + Names(5), " " + Names(6), " " + Names(1)}},
    {"NoProgramFolder", {}, {{"IEXPLORE.EXE", "Internet Explorer"}}, {"Applications: "}},
    {"EmptyTable", {"IEXPLORE.EXE"}, {}, {"Applications: "}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanApplicationsTest, ::testing::ValuesIn(kAppCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ScanApplications, HiddenAndSystemFilesAreFound) {
  SectionPc pc;
  pc.Write("Program Files/Tools/NAVW32.EXE");
  ASSERT_EQ(DosSetAttributes("C:\\PROGRA~1\\TOOLS\\NAVW32.EXE", kAttrHidden | kAttrSystem), kDosOk);
  SectionPc::AddApp("NAVW32.EXE", "Norton AntiVirus");
  State().ApplicationLine = "Applications: ";
  ScanApplications("C:\\PROGRA~1\\");
  EXPECT_EQ(State().ApplicationLine, "Applications: Norton AntiVirus, ");
}

// A tree 50 folders deep is walked to its bottom.
TEST(ScanApplications, FiftyLevelsDeep) {
  SectionPc pc;
  std::string path = "Program Files/";
  for (int level = 1; level <= 50; ++level) {
    path += "D/";
    if (level == 25) pc.Write(path + "MID.EXE");
  }
  pc.Write(path + "DEEP.EXE");
  SectionPc::AddApp("MID.EXE", "Middle");
  SectionPc::AddApp("DEEP.EXE", "Deepest");
  State().ApplicationLine = "Applications: ";
  ScanApplications("C:\\PROGRA~1\\");
  EXPECT_EQ(State().ApplicationLine, "Applications: Deepest, Middle, ")
      << "folders before files, by name";
}

// With long folder names the path outgrows a text long before 50 levels:
// the walk goes as deep as a path fits, then turns back, and ends.
TEST(ScanApplications, PathLongerThanATextIsNotEntered) {
  SectionPc pc;
  std::string path = "Program Files/";
  for (int level = 1; level <= 50; ++level) {
    path += "FOLDER" + std::to_string(level % 10) + "/";
    if (level == 20) pc.Write(path + "MID.EXE");
  }
  pc.Write(path + "DEEP.EXE");
  pc.Write("Program Files/TOP.EXE");
  SectionPc::AddApp("MID.EXE", "Middle");
  SectionPc::AddApp("DEEP.EXE", "Deepest");
  SectionPc::AddApp("TOP.EXE", "Top");
  State().ApplicationLine = "Applications: ";
  ScanApplications("C:\\PROGRA~1\\");
  EXPECT_EQ(State().ApplicationLine, "Applications: Middle, Top, ");
}

// A folder that leads back to itself (a link on the host) cannot make the
// walk endless: it ends where the path no longer fits in a text.
TEST(ScanApplications, FolderLeadingToItselfEnds) {
  SectionPc pc;
  pc.Write("Program Files/Loop/WINAMP.EXE");
  std::filesystem::create_directory_symlink(".", pc.Host("Program Files/Loop/AGAIN"));
  SectionPc::AddApp("WINAMP.EXE", "Winamp");
  State().ApplicationLine = "Applications: ";
  ScanApplications("C:\\PROGRA~1\\");
  ASSERT_GT(State().LineCount, 0);
  EXPECT_EQ(State().ReportLines[1].substr(0, 22), "Applications: Winamp, ");
}

struct PortCase {
  const char* name;
  std::string table;  // the [bios_data_area] keys
  std::vector<std::string> lines;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class ListPortsTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(ListPortsTest, AddsTwoLines) {
  const PortCase& c = GetParam();
  SectionPc pc("[bios_data_area]\n" + c.table);
  ListPorts();
  EXPECT_EQ(SectionPc::Lines(), c.lines);
}

const PortCase kPortCases[] = {
    {"None", "", {"Serial Ports: 0", "Parallel Ports: 0"}},
    {"Some",
     "serial_ports = [0x3F8, 0x2F8]\nparallel_ports = [0x378]\n",
     {"Serial Ports: 2 (1:03F8h, 2:02F8h)", "Parallel Ports: 1 (1:0378h)"}},
    {"All",
     "serial_ports = [0x3F8, 0x2F8, 0x3E8, 0x2E8]\nparallel_ports = [0x3BC, 0x378, 0x278]\n",
     {"Serial Ports: 4 (1:03F8h, 2:02F8h, 3:03E8h, 4:02E8h)",
      "Parallel Ports: 3 (1:03BCh, 2:0378h, 3:0278h)"}},
    {"GapsKeepPortNumbers",
     "serial_ports = [0, 0x2F8, 0, 0x2E8]\nparallel_ports = [0, 0, 0x278]\n",
     {"Serial Ports: 2 (2:02F8h, 4:02E8h)", "Parallel Ports: 1 (3:0278h)"}},
    {"FiftyIsAbsentFiftyOnePresent",
     "serial_ports = [50, 51, 1]\nparallel_ports = [0xFFFF]\n",
     {"Serial Ports: 1 (2:0033h)", "Parallel Ports: 1 (1:FFFFh)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListPortsTest, ::testing::ValuesIn(kPortCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
