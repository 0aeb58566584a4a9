// The Windows directory and version from the files of drives C: and D:.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "probes/os.h"
#include "report/lines.h"
#include "tests/os/os_files.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace {

using namespace std::string_literals;
using testing_support::TempFolder;
using testing_support::TestMachine;

struct File {
  char drive;
  const char* path;  // host path inside the drive's folder
  std::string bytes;
};

// A machine whose drives C: and D: are empty temporary folders.
class WindowsProbe : public ::testing::Test {
 protected:
  // Two drives are mounted because the boot menu and WinDir lines below can name a Windows
  // directory on D: while the start-up files stay on C:.
  WindowsProbe() {
    dos().Mount('C', driveC_.path());
    dos().Mount('D', driveD_.path());
  }
  vpc::Dos& dos() { return pc_->dos(); }
  void Put(const File& file) {
    (file.drive == 'C' ? driveC_ : driveD_).Write(file.path, file.bytes);
  }
  // The two report lines.
  std::vector<std::string> Run() {
    // Line numbers restart at 1, so the range returned below skips entry 0 and holds exactly the
    // lines of this run.
    hminfo::State().LineCount = 0;
    hminfo::ReportWindows();
    return {hminfo::State().ReportLines + 1,
            hminfo::State().ReportLines + 1 + hminfo::State().LineCount};
  }

  TestMachine pc_;
  TempFolder driveC_, driveD_;
};

// In the scenarios below, partition(2) leads to drive D: and the end of the title to version 4.00.
// The second WINNT entry is one line of the file, written as two literals.
const std::string kNtBootMenu =
    "[boot loader]\r\n"
    "timeout=30\r\n"
    "default=multi(0)disk(0)rdisk(0)partition(2)\\WINNT\r\n"
    "[operating systems]\r\n"
    "multi(0)disk(0)rdisk(0)partition(2)\\WINNT=\"Windows NT Workstation Version 4.00\"\r\n"
    "multi(0)disk(0)rdisk(0)partition(2)\\WINNT=\"Windows NT Workstation Version 4.00 "
    "[VGA mode]\" /basevideo /sos\r\n"
    "C:\\=\"MS-DOS\"\r\n";

// There is no "default=" line here, so the given line is the only one that names a partition.
std::string BootMenuLine(const std::string& line) {
  return "[boot loader]\r\ntimeout=30\r\n[operating systems]\r\n" + line + "\r\n";
}

// `directory` and `version` are the exact texts after the labels: "Not found" is itself reported
// text, and an empty version leaves the label alone.
struct Scenario {
  const char* what;
  std::vector<File> files;
  std::string directory, version;
};

TEST_F(WindowsProbe, DirectoryAndVersionFromTheSystemFiles) {
  // Four blanks follow the number here, but the expected reports hold "6.22" and three blanks,
  // seven characters in all.
  const std::string dosVersion = "Version: 6.22    ";  // the version text of our DOS 6.22
  // Some results follow from counting. Partition digits 1, 2 and 3 give C:, D: and E:, although
  // the fixture mounts no E:. Without VERS, seven characters go, counted from the backslash:
  // \WINNT= leaves nothing, and \WINNT40= leaves "0=". The long directory would have 3 + 60 + 1 =
  // 64 characters and is cut to 50, that is "C:\" and 47 letters.
  const Scenario scenarios[] = {
      {"Windows 98",
       {{'C', "MSDOS.SYS", os_files::Windows9xSettings("C:\\WINDOWS", "4.10.1998")},
        {'C', "WINDOWS/WINVER.EXE", os_files::Winver16("4.10.1998")},
        {'C', "COMMAND.COM", os_files::CommandInterpreter("Windows 98 [Version 4.10.1998]")}},
       "C:\\WINDOWS\\",
       "4.10.1998"},
      {"settings in lower case, the last WinDir line wins",
       {{'C', "MSDOS.SYS",
         "[Paths]\nWinDir=D:\\OLDWIN\r\n; windir follows\r\nwindir = d:\\win95  \r\n"},
        {'D', "WIN95/WINVER.EXE", os_files::Winver16("4.00.950")}},
       "D:\\WIN95\\",
       "4.00.950"},
      {"a WinDir line without \"=\" is taken whole",
       {{'C', "MSDOS.SYS", "[Paths]\r\n  WinDir C:\\WIN  \r\n"}},
       "WINDIR C:\\WIN\\",
       ""},
      {"\"WINDIR=\" with blanks: no directory",
       {{'C', "MSDOS.SYS", "[Paths]\r\nWINDIR=      \r\n"}},
       "Not found",
       ""},
      {"\"WINDIR=\" with blanks, then the command interpreter",
       {{'C', "MSDOS.SYS", "[Paths]\r\nWINDIR=      \r\n"},
        {'C', "COMMAND.COM", os_files::CommandInterpreter(dosVersion)}},
       "C:\\",
       "6.22   "},
      {"NT 4 on D:\\WINNT", {{'C', "BOOT.INI", kNtBootMenu}}, "D:\\WINNT\\", "4.00"},
      {"WINVER.EXE under SYSTEM32 overrides BOOT.INI",
       {{'C', "BOOT.INI", kNtBootMenu},
        {'D', "WINNT/SYSTEM32/WINVER.EXE", os_files::Winver32("5.00.2195.6611")}},
       "D:\\WINNT\\",
       "5.00.2195"},
      {"WINVER.EXE beside the directory overrides BOOT.INI",
       {{'C', "BOOT.INI", kNtBootMenu}, {'D', "WINNT/WINVER.EXE", os_files::Winver16("4.00.1381")}},
       "D:\\WINNT\\",
       "4.00.1381"},
      {"the 32-bit resource is searched last and wins",
       {{'C', "BOOT.INI", kNtBootMenu},
        {'D', "WINNT/WINVER.EXE", os_files::Winver16("3.51")},
        {'D', "WINNT/SYSTEM32/WINVER.EXE", os_files::Winver32("4.00.1381.1")}},
       "D:\\WINNT\\",
       "4.00.1381"},
      {"BOOT.INI overrides MSDOS.SYS",
       {{'C', "MSDOS.SYS", os_files::Windows9xSettings("C:\\WINDOWS", "4.10.2222")},
        {'C', "BOOT.INI",
         BootMenuLine("multi(0)disk(0)rdisk(0)partition(1)\\WINNT=\"NT Version 3.51\"")}},
       "C:\\WINNT\\",
       "3.51"},
      {"a title without VERS loses just 7 characters",
       {{'C', "BOOT.INI",
         BootMenuLine("multi(0)disk(0)rdisk(0)partition(2)\\WINNT=\"Windows NT\"")}},
       "D:\\WINNT\\",
       ""},
      {"with a longer name the rest before the quote is the version",
       {{'C', "BOOT.INI",
         BootMenuLine("multi(0)disk(0)rdisk(0)partition(2)\\WINNT40=\"Windows NT\"")}},
       "D:\\WINNT40\\",
       "0="},
      {"a line that ends before the partition digit: the boot drive",
       {{'C', "BOOT.INI", BootMenuLine("rdisk(0)\"x\"")}},
       "C:\\",
       ""},
      {"a boot line without \"=\": the drive alone",
       {{'C', "BOOT.INI", BootMenuLine("multi(0)disk(0)rdisk(0)partition(3)\\WINNT \"NT\"")}},
       "E:\\",
       ""},
      {"COMMAND.COM only",
       {{'C', "COMMAND.COM", os_files::CommandInterpreter(dosVersion)}},
       "C:\\",
       "6.22   "},
      {"COMMAND.COM with a version whose fifth character is \".\"",
       {{'C', "COMMAND.COM", os_files::CommandInterpreter("Version: 4.00.950\r\n")}},
       "C:\\",
       "4.00.950"},
      {"COMMAND.COM whose version text runs into \"Vol\"",
       {{'C', "COMMAND.COM", os_files::CommandInterpreter("Ver 1.0 : Vol 1.0")}},
       "C:\\",
       "?"},
      {"DOS 6.22: binary MSDOS.SYS, then COMMAND.COM",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(38000)},
        {'C', "COMMAND.COM", os_files::CommandInterpreter(dosVersion, 54000)}},
       "C:\\",
       "6.22   "},
      {"Windows 3.1 on DOS: C:\\Windows holds WINVER.EXE",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(38000)},
        {'C', "COMMAND.COM", os_files::CommandInterpreter(dosVersion)},
        {'C', "WINDOWS/WINVER.EXE", os_files::Winver16("3.10")}},
       "C:\\Windows\\",
       "3.10"},
      {"binary MSDOS.SYS, the version from the first \"Ve\" of COMMAND.COM",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(5000)},
        {'C', "COMMAND.COM", os_files::CommandInterpreter("MS-DOS Ve-sion 7.10\r\n")}},
       "C:\\Windows\\",
       "7.10"},
      {"binary MSDOS.SYS, an empty COMMAND.COM",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(6000)}, {'C', "COMMAND.COM", ""}},
       "C:\\Windows\\",
       ""},
      {"binary MSDOS.SYS, COMMAND.COM ending in \"Ve\"",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(6000)}, {'C', "COMMAND.COM", "MS-DOS Ve"}},
       "C:\\Windows\\",
       ""},
      {"binary MSDOS.SYS without COMMAND.COM",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(6000)}},
       "Not found",
       ""},
      {"an empty WINVER.EXE gives no version",
       {{'C', "MSDOS.SYS", os_files::Windows9xSettings("C:\\WINDOWS", "4.10.2222")},
        {'C', "WINDOWS/WINVER.EXE", ""}},
       "C:\\WINDOWS\\",
       ""},
      {"no OS files", {}, "Not found", ""},
      {"a directory longer than 50 characters is cut",
       {{'C', "MSDOS.SYS", "WinDir=C:\\" + std::string(60, 'A') + "\r\n"}},
       "C:\\" + std::string(47, 'A'),  // the added backslash is cut off too
       ""},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // The scenarios share the two mounted folders, so these are emptied first. A BOOT.INI left
    // from an earlier scenario would otherwise override the MSDOS.SYS of the next.
    for (const char* folder : {"C", "D"}) {
      std::filesystem::path root = folder[0] == 'C' ? driveC_.path() : driveD_.path();
      for (const auto& entry : std::filesystem::directory_iterator(root))
        std::filesystem::remove_all(entry.path());
    }
    for (const File& file : s.files) Put(file);
    std::vector<std::string> lines = Run();
    // A wrong count ends the whole test at once, since the lines below are read by index.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Windows Directory: " + s.directory);
    EXPECT_EQ(lines[1], "Windows Version: " + s.version);
  }
}

// When `exit` holds a value the program is expected to end, and `directory` and `version` are not
// looked at.
struct UnreadableCase {
  const char* what;
  std::vector<File> files;
  const char* folder;       // on C:, in place of a file of that name
  std::optional<int> exit;  // the program's end, or the two lines below
  std::string directory, version;
};

// A folder that a search for any file finds but that cannot be opened: the
// settings file and the boot menu end the program through the read error
// screen; the command interpreter and WINVER.EXE count as not found.
TEST_F(WindowsProbe, FilesThatAreFoundButCannotBeOpened) {
  const UnreadableCase cases[] = {
      {"MSDOS.SYS", {}, "MSDOS.SYS", 1, "", ""},
      {"BOOT.INI", {}, "BOOT.INI", 1, "", ""},
      {"COMMAND.COM after the binary MSDOS.SYS",
       {{'C', "MSDOS.SYS", os_files::DosSystemFile(6000)}},
       "COMMAND.COM",
       std::nullopt,
       "Not found",
       ""},
      {"WINVER.EXE",
       {{'C', "MSDOS.SYS", "WinDir=C:\\WINDOWS\r\n"},
        {'C', "COMMAND.COM", os_files::CommandInterpreter("Version: 6.22    ")}},
       "WINDOWS/WINVER.EXE",
       std::nullopt,
       "C:\\",
       "6.22   "},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder takes over drive C: in each round, so no clearing is needed. It is deleted at
    // the end of the round, and the next one mounts its own before the probe runs again.
    TempFolder driveC;
    dos().Mount('C', driveC.path());
    for (const File& file : c.files) driveC.Write(file.path, file.bytes);
    // Parent folders are created too, so "WINDOWS/WINVER.EXE" yields a WINDOWS folder holding a
    // folder named WINVER.EXE.
    std::filesystem::create_directories(driveC.path() / c.folder);
    hminfo::State().LineCount = 0;
    // An empty optional means that the report returned normally, so one comparison covers both
    // outcomes.
    EXPECT_EQ(testing_support::CatchExit([] { hminfo::ReportWindows(); }), c.exit);
    if (c.exit) {
      // The program ended before either line was added, so the report is still empty.
      EXPECT_EQ(hminfo::State().LineCount, 0);
      continue;
    }
    ASSERT_EQ(hminfo::State().LineCount, 2);
    EXPECT_EQ(hminfo::State().ReportLines[1], "Windows Directory: " + c.directory);
    EXPECT_EQ(hminfo::State().ReportLines[2], "Windows Version: " + c.version);
  }
}

// Both fields are std::string because the texts contain NULs, at which a plain C string would end.
// Both tests below use this type.
struct NulCase {
  std::string in, out;
};

TEST(WindowsVersion, OneNulPassLeavesHalfOfEachRun) {
  // A run of n NULs keeps n / 2 of them, rounded down: one leaves none, two and three leave one,
  // four leave two. Wide text has single NULs between its letters, so one pass turns the wide key
  // into "uctVer".
  const NulCase cases[] = {
      {"", ""},
      {"a\0b"s, "ab"},
      {"\0\0"s, "\0"s},
      {"\0\0\0"s, "\0"s},
      {"\0\0\0\0"s, "\0\0"s},
      {"a\0\0\0b\0\0c"s, "a\0b\0c"s},
      {"u\0c\0t\0V\0e\0r\0"s, "uctVer"},
  };
  for (const NulCase& c : cases) {
    // The function edits its argument in place, so it gets a copy and the case stays as written.
    std::string text = c.in;
    hminfo::RemoveNulsOnePass(text);
    // The size is printed because NULs would not be visible in a message.
    EXPECT_EQ(text, c.out) << "of " << c.in.size() << " bytes";
  }
}

TEST(WindowsVersion, VersionFromTheSearchWindow) {
  // The literals are split after a \0 that a digit follows: written together, "\04" would be read
  // as one octal escape. The compiler joins the pieces into one string. The last case is wide
  // text, which must give the same kind of result as the narrow ones: nine characters,
  // "5.00.2195".
  const NulCase cases[] = {
      {"uctVersion\0\0"s
       "4.10.1998\0"s
       "\x10\x00"s,
       "4.10.1998"},
      // The next block's length 0x2C is a ",", inside "(" to "9": the trim
      // stops there, and the NUL that the pass left before it stays.
      {"uctVersion\0\0"s
       "4.0\0\0\0"s
       "\x2C\x00\x0B\x00"s,
       "4.0\0,"s},
      // Nine characters are kept: the closing parenthesis is the tenth.
      {"uctVersion\0\0"s
       "4.00 (950)"s,
       "4.00 (950"},
      {"uctVer"s, ""},
      {"u\0c\0t\0V\0e\0r\0s\0i\0o\0n\0\0\0"s
       "5\0.\0"s
       "0\0"s
       "0\0.\0"s
       "2\0"s
       "1\0"s
       "9\0"s
       "5\0.\0"s,
       "5.00.2195"},
  };
  // The comparison covers the full length, so a NUL inside the expected version counts as well.
  for (const NulCase& c : cases) EXPECT_EQ(hminfo::VersionFromResource(c.in), c.out);
}

}  // namespace
