// The machine profiles with operating systems on their drives: the default
// Windows 98 machine, Windows NT 4, MS-DOS 6.22 alone and a bare disk; and
// the structure of the version resources they and the tests carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "probes/cpu.h"
#include "probes/os.h"
#include "report/lines.h"
#include "tests/os/os_files.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::SourceDir;

// Binary mode keeps CR LF pairs and 0x1A as they are on disk. A file that cannot be opened gives
// an empty string, which then fails the caller's comparison.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The directory and version must match to the last blank, but `cpuStart` is only the beginning of
// the CPU line.
struct MachineCase {
  const char* folder;  // below the source tree
  const char* directory;
  const char* version;
  const char* cpuStart;
};

TEST(OsMachines, EachProfileReportsItsWindowsDirectoryAndVersion) {
  for (const MachineCase& c : {
           MachineCase{"machines/default", "C:\\WINDOWS\\", "4.10.2222", "CPU: Pentium II ~"},
           MachineCase{"tests/fixtures/os/nt4", "D:\\WINNT\\", "4.00.1381", "CPU: Pentium II ~"},
           MachineCase{"tests/fixtures/os/dos622", "C:\\", "6.22   ", "CPU: Pentium ~"},
           MachineCase{"tests/fixtures/os/bare", "Not found", "", "CPU: "},
       }) {
    SCOPED_TRACE(c.folder);
    // The machine is declared before the scope that makes it current, so the scope ends first and
    // never outlives it.
    auto machine = vpc::Machine::FromFolder(SourceDir() / c.folder);
    vpc::CurrentMachineScope scope(*machine);
    // Both reports add to the same list: after the reset the CPU line is number 1 and the two
    // Windows lines are 2 and 3.
    hminfo::State().LineCount = 0;
    hminfo::ReportCpu();
    hminfo::ReportWindows();
    ASSERT_EQ(hminfo::State().LineCount, 3);
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with the text.
    EXPECT_EQ(hminfo::State().ReportLines[1].rfind(c.cpuStart, 0), 0u)
        << hminfo::State().ReportLines[1];
    EXPECT_EQ(hminfo::State().ReportLines[2], std::string("Windows Directory: ") + c.directory);
    EXPECT_EQ(hminfo::State().ReportLines[3], std::string("Windows Version: ") + c.version);
  }
}

TEST(OsMachines, ShippedWinverFilesHoldWellFormedVersionResources) {
  std::string win98 = ReadHostFile(SourceDir() / "machines/default/drive_c/WINDOWS/WINVER.EXE");
  EXPECT_EQ(win98.substr(0, 2), "MZ");
  // An empty optional differs from any string, so a broken structure or a missing key fails here
  // as well.
  EXPECT_EQ(os_files::ResourceString16(win98, "ProductVersion"), "4.10.2222");
  EXPECT_EQ(os_files::ResourceString16(win98, "FileVersion"), "4.10.2222");
  EXPECT_EQ(win98, os_files::Winver16("4.10.2222")) << "the shipped file and its builder agree";

  std::string nt =
      ReadHostFile(SourceDir() / "tests/fixtures/os/nt4/drive_d/WINNT/SYSTEM32/WINVER.EXE");
  // The file holds all four parts, while the NT 4 profile above reports "4.00.1381": the probe
  // keeps nine characters of the version.
  EXPECT_EQ(os_files::ResourceString32(nt, "ProductVersion"), "4.00.1381.1");
  EXPECT_EQ(os_files::ResourceString16(nt, "ProductVersion"), std::nullopt)
      << "a 32-bit resource is not a 16-bit one";
  EXPECT_EQ(nt, os_files::Winver32("4.00.1381.1"));
}

struct ShippedFile {
  const char* path;  // below the source tree
  std::string bytes;
};

// The system files on the profiles' drives are what the builders make, so
// that a change to either shows here.
TEST(OsMachines, ShippedSystemFilesAreTheBuildersOutput) {
  // The sizes are part of the comparison: the DOS files must be 38138 and 54645 bytes long, noise
  // included.
  const ShippedFile files[] = {
      {"machines/default/drive_c/MSDOS.SYS",
       os_files::Windows9xSettings("C:\\WINDOWS", "4.10.2222")},
      {"machines/default/drive_c/COMMAND.COM",
       os_files::CommandInterpreter("Windows 98 [Version 4.10.2222]", 8192)},
      {"tests/fixtures/os/dos622/drive_c/MSDOS.SYS", os_files::DosSystemFile(38138)},
      {"tests/fixtures/os/dos622/drive_c/COMMAND.COM",
       os_files::CommandInterpreter("MS-DOS Version: 6.22    ", 54645)},
  };
  for (const ShippedFile& file : files) {
    std::string shipped = ReadHostFile(SourceDir() / file.path);
    // The form with both ends stops at the shorter text, so files of different length are compared
    // without reading past either. If one is the beginning of the other, the reported offset is
    // the shorter length.
    auto [differs, unused] =
        std::mismatch(shipped.begin(), shipped.end(), file.bytes.begin(), file.bytes.end());
    // Comparing inside EXPECT_TRUE keeps a failure from printing kilobytes of binary data; the
    // message gives sizes and offset instead.
    EXPECT_TRUE(shipped == file.bytes)
        << file.path << ": " << shipped.size() << " bytes shipped, " << file.bytes.size()
        << " built, first difference at " << (differs - shipped.begin());
  }
}

TEST(OsMachines, VersionResourceBlocksNestWithConsistentLengths) {
  // Versions of two, three and four parts give values of different lengths and so different
  // padding between the blocks.
  for (const char* version : {"3.10", "4.00.950", "4.10.1998", "5.00.2195.6611"}) {
    std::string narrow = os_files::VersionResource16(version);
    std::string wide = os_files::VersionResource32(version);
    EXPECT_EQ(os_files::ResourceString16(narrow, "ProductVersion"), version);
    EXPECT_EQ(os_files::ResourceString16(narrow, "CompanyName"), "HM Test Systems");
    EXPECT_EQ(os_files::ResourceString32(wide, "ProductVersion"), version);
    // The root block's length is the whole resource.
    EXPECT_EQ(static_cast<std::uint8_t>(narrow[0]) | static_cast<std::uint8_t>(narrow[1]) << 8,
              static_cast<int>(narrow.size()));
    // A length that runs past its parent is caught.
    std::string broken = narrow;
    // For "3.10" the resource is 364 bytes long; the root then claims 372, more than the image
    // holds, and the reader refuses it before looking at a child.
    broken[0] = static_cast<char>(broken[0] + 8);
    EXPECT_EQ(os_files::ResourceString16(broken, "ProductVersion"), std::nullopt);
  }
}

}  // namespace
