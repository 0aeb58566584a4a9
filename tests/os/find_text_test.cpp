// Searching system files for a key: the sliding 250-byte window, its edges,
// and system files of random bytes and of 10 MB.
#include <gtest/gtest.h>

#include <random>

#include "probes/os.h"
#include "report/lines.h"
#include "tests/os/os_files.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace {

using namespace std::string_literals;
using testing_support::TempFolder;
using testing_support::TestMachine;

// Fixture whose machine sees a temporary folder as drive C:, so a test writes system files there
// and reads the probe's result from the shared report state.
class SystemFiles : public ::testing::Test {
 protected:
  // Both members are constructed before this body runs, so the folder's path is ready to be
  // mounted.
  SystemFiles() { pc_->dos().Mount('C', driveC_.path()); }
  void Put(const char* path, const std::string& bytes) { driveC_.Write(path, bytes); }
  std::vector<std::string> Run() {
    // The report counts its lines from 1, so after this reset the two Windows lines land at
    // indexes 1 and 2. That is why the returned range starts at ReportLines + 1.
    hminfo::State().LineCount = 0;
    hminfo::ReportWindows();
    return {hminfo::State().ReportLines + 1,
            hminfo::State().ReportLines + 1 + hminfo::State().LineCount};
  }

  TestMachine pc_;
  TempFolder driveC_;
};

// Bytes of `size` drawn from a fixed seed, without the letters of the keys.
std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a size and seed give the same
  // file on each run.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
    // A dot in place of the letter keeps the size exact, and no text holding one of these letters,
    // such as "uctVer" or "WINDIR", can turn up by chance.
    if (c == 'u' || c == 'V' || c == 'W' || c == 'w') c = '.';
  }
  return bytes;
}

struct FindCase {
  const char* what;
  std::string file, key;
  bool found;
  std::string window;
};

TEST_F(SystemFiles, FindTextInFileSlidesA250ByteWindow) {
  const std::string tail(300, 't');
  // With 247 bytes in front, the key covers offsets 247 to 252 and crosses the edge at 250; with
  // 244 it covers 244 to 249 and just fits. Before the 300-byte tail, the expected window is the
  // key's 6 bytes and 244 of the tail. The s suffix keeps literals with embedded NULs whole.
  const FindCase cases[] = {
      {"an empty file", "", "uctVer", false, ""},
      {"the key alone", "uctVer", "uctVer", true, "uctVer"},
      {"the key at the very end", std::string(100, 'x') + "uctVer", "uctVer", true, "uctVer"},
      {"the key after 250 bytes", std::string(4000, 'x') + "uctVer" + tail, "uctVer", true,
       ("uctVer" + tail).substr(0, 250)},
      {"the key across the window's edge", std::string(247, 'x') + "uctVer" + "1.0", "uctVer", true,
       "uctVer1.0"},
      {"the key ends at byte 250", std::string(244, 'x') + "uctVer" + "2.0", "uctVer", true,
       "uctVer2.0"},
      {"the first occurrence counts", "..uctVerA..uctVerB", "uctVer", true, "uctVerA..uctVerB"},
      {"bytes are taken unchanged", "Ver\r\n\x1A\0\xFF"s, "Ver", true, "Ver\r\n\x1A\0\xFF"s},
      {"a key that is not there", std::string(1000, 'x'), "uctVer", false, ""},
      {"a key cut off by the end", std::string(10, 'x') + "uctVe", "uctVer", false, ""},
      {"the wide key", "P\0r\0o\0d\0u\0c\0t\0V\0e\0r\0s\0"s, "u\0c\0t\0V\0e\0r"s, true,
       "u\0c\0t\0V\0e\0r\0s\0"s},
  };
  for (const FindCase& c : cases) {
    Put("FILE.BIN", c.file);
    std::string window = "unchanged";
    EXPECT_EQ(hminfo::FindTextInFile("C:\\FILE.BIN", c.key, window), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(window, c.window) << c.what;
    } else {
      EXPECT_EQ(window, "unchanged") << c.what << ": a failed search leaves the text alone";
    }
  }
  std::string window;
  EXPECT_FALSE(hminfo::FindTextInFile("C:\\MISSING.EXE", "uctVer", window));
}

TEST_F(SystemFiles, RandomSystemFilesGiveNoDirectoryAndNoVersion) {
  // Random bytes without the letters of WINDIR, RDISK and the version keys.
  Put("MSDOS.SYS", RandomBytes(4999, 1));
  Put("BOOT.INI", RandomBytes(3000, 2));
  Put("COMMAND.COM", RandomBytes(60000, 3));
  std::vector<std::string> lines = Run();
  // Stops the test here if a line is missing, since the indexing below would run past the vector.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Windows Directory: Not found");
  EXPECT_EQ(lines[1], "Windows Version: ");
}

TEST_F(SystemFiles, TenMegabyteFilesAreReadToTheirEnd) {
  const std::size_t tenMegabytes = 10u << 20;
  // A binary system file, a command interpreter whose text ends in a 0x1A
  // early on, and a version resource at the very end of a large image.
  Put("MSDOS.SYS", RandomBytes(tenMegabytes, 4));
  Put("COMMAND.COM", RandomBytes(tenMegabytes, 5));
  std::string winver = RandomBytes(tenMegabytes, 6);
  std::string resource = os_files::VersionResource16("4.10.2222");
  // The resource replaces as many bytes as it has, so the image keeps its size and three random
  // bytes follow the resource.
  winver.replace(winver.size() - resource.size() - 3, resource.size(), resource);
  Put("WINDOWS/WINVER.EXE", winver);
  std::vector<std::string> lines = Run();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Windows Directory: C:\\Windows\\");
  EXPECT_EQ(lines[1], "Windows Version: 4.10.2222");
}

TEST_F(SystemFiles, AVersionKeySplitAtTheWindowEdgeOfARandomFile) {
  std::string winver = RandomBytes(100000, 7);
  // The key straddles byte 1000, a multiple of the window's 250 bytes.
  winver.replace(997, 6, "uctVer");
  // Completes "uctVersion" and adds the key's NUL and one padding byte, as Block16 would: 4 + 14 +
  // 1 = 19, padded to 20. The replacements have equal lengths, so the offsets 1003 and 1009 stay
  // right.
  winver.replace(1003, 6, "sion\0\0"s);
  winver.replace(1009, 10, "4.10.1998\0"s);
  Put("MSDOS.SYS", "[Paths]\r\nWinDir=C:\\WINDOWS\r\n");
  Put("WINDOWS/WINVER.EXE", winver);
  std::vector<std::string> lines = Run();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Windows Directory: C:\\WINDOWS\\");
  EXPECT_EQ(lines[1], "Windows Version: 4.10.1998");
}

}  // namespace
