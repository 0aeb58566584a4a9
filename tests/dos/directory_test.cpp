// Attributes (the read-only bit is real), delete, rename and the
// find-first/find-next search over a tree with folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dos/dos_machine.h"

namespace {

using dos_test::DosMachine;
using dos_test::ReadThrough;
using dos_test::WriteThrough;

// Starts from 0xFF, which equals none of the full values expected below, so a call that reports
// success without setting the byte is noticed.
std::uint8_t AttributesOf(std::string_view name) {
  std::uint8_t attributes = 0xFF;
  EXPECT_EQ(DosGetAttributes(name, attributes), kDosOk) << name;
  return attributes;
}

TEST(DosAttributes, ReadOnlyFileIsReplacedAfterClearingIt) {
  DosMachine pc;
  ASSERT_EQ(WriteThrough("C:\\HMINFO.TXT", "old report\n"), kDosOk);
  EXPECT_EQ(AttributesOf("C:\\HMINFO.TXT"), kAttrArchive);
  ASSERT_EQ(DosSetAttributes("C:\\HMINFO.TXT", kAttrReadOnly | kAttrArchive), kDosOk);
  EXPECT_EQ(AttributesOf("C:\\hminfo.txt"), kAttrReadOnly | kAttrArchive);

  // Read-only refuses appending as well as replacing, in text and in binary mode.
  for (DosOpenMode mode :
       {DosOpenMode::kWriteText, DosOpenMode::kAppendText, DosOpenMode::kWriteBinary}) {
    int error = 0;
    EXPECT_EQ(DosOpen("C:\\HMINFO.TXT", mode, &error), nullptr);
    EXPECT_EQ(error, kDosAccessDenied);
  }
  EXPECT_EQ(DosDelete("C:\\HMINFO.TXT"), kDosAccessDenied);
  EXPECT_EQ(dos_test::ReadThrough("C:\\HMINFO.TXT", DosOpenMode::kReadText), "old report\n");

  // Attribute 0 clears read-only; the file can then be replaced.
  ASSERT_EQ(DosSetAttributes("C:\\HMINFO.TXT", 0), kDosOk);
  // The call replaces the whole set of bits, so the archive bit that came with the new file goes
  // too.
  EXPECT_EQ(AttributesOf("C:\\HMINFO.TXT"), 0);
  EXPECT_EQ(WriteThrough("C:\\HMINFO.TXT", "new report\n"), kDosOk);
  EXPECT_EQ(pc.HostBytes("HMINFO.TXT"), "new report\r\n");
}

TEST(DosAttributes, HostFileWithoutWritePermissionIsReadOnly) {
  DosMachine pc;
  std::filesystem::path host = pc.Put("LOCKED.TXT", "locked");
  // Takes the permission away on the host, behind the DOS's back; no DOS attribute was ever set
  // for this file.
  std::filesystem::permissions(host, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(AttributesOf("LOCKED.TXT") & kAttrReadOnly, kAttrReadOnly);
  int error = 0;
  EXPECT_EQ(DosOpen("LOCKED.TXT", DosOpenMode::kWriteText, &error), nullptr);
  EXPECT_EQ(error, kDosAccessDenied);
  // Clearing the bit has to give the host file its write permission back, or the write below would
  // fail.
  ASSERT_EQ(DosSetAttributes("LOCKED.TXT", 0), kDosOk);
  EXPECT_EQ(WriteThrough("LOCKED.TXT", "open"), kDosOk);
  EXPECT_EQ(pc.HostBytes("LOCKED.TXT"), "open");
}

TEST(DosAttributes, HiddenAndSystemBitsPersistAndFollowRenames) {
  DosMachine pc;
  pc.Put("IO.SYS", "io");
  pc.Put("WINDOWS/WIN.INI", "");
  ASSERT_EQ(DosSetAttributes("IO.SYS", kAttrHidden | kAttrSystem | kAttrReadOnly), kDosOk);
  EXPECT_EQ(AttributesOf("WINDOWS"), kAttrDirectory);
  // A folder's attributes cannot be set, not even to the value it already has; the root is refused
  // in the same way.
  EXPECT_EQ(DosSetAttributes("WINDOWS", kAttrDirectory), kDosAccessDenied);
  EXPECT_EQ(DosSetAttributes("IO.SYS", kAttrVolume), kDosAccessDenied);
  EXPECT_EQ(DosSetAttributes("MISSING.SYS", 0), kDosFileNotFound);
  EXPECT_EQ(DosSetAttributes("C:\\", 0), kDosAccessDenied);
  {
    // Another program of the run sees the same bits.
    DosMachine other;
    // Replaces the other machine's own drive C: with this one's folder. The bits can match only if
    // they are kept with the drive and not just in the first DOS object.
    other.dos().Mount('C', pc.drive());
    EXPECT_EQ(AttributesOf("C:\\IO.SYS"), kAttrHidden | kAttrSystem | kAttrReadOnly);
  }
  // Renaming may move a file to another folder of the drive; its read-only bit does not prevent
  // that, and the bits must move along.
  EXPECT_EQ(DosRename("IO.SYS", "WINDOWS\\IO.BAK"), kDosOk);
  EXPECT_EQ(AttributesOf("WINDOWS\\IO.BAK"), kAttrHidden | kAttrSystem | kAttrReadOnly);
  std::uint8_t gone = 0;
  EXPECT_EQ(DosGetAttributes("IO.SYS", gone), kDosFileNotFound);
  EXPECT_EQ(DosRename("WINDOWS\\IO.BAK", "WINDOWS\\WIN.INI"), kDosAccessDenied);  // exists
  // The attribute file is not a DOS file.
  DosSearch search;
  // The mask lets hidden and system entries through, so the attribute file cannot pass this check
  // merely by being hidden.
  EXPECT_EQ(DosFindFirst("C:\\*.*", kAttrAnyFile, search), kDosOk);
  do {
    EXPECT_EQ(search.name.find("DOSATTR"), std::string::npos) << search.name;
  } while (DosFindNext(search) == kDosOk);
}

TEST(DosAttributes, DeleteRemovesTheFileAndItsBits) {
  DosMachine pc;
  pc.Put("TEMP.TXT", "t");
  // Hidden alone does not protect a file from being deleted; only read-only does that in these
  // tests.
  ASSERT_EQ(DosSetAttributes("TEMP.TXT", kAttrHidden), kDosOk);
  EXPECT_EQ(DosDelete("temp.txt"), kDosOk);
  EXPECT_FALSE(pc.HostExists("TEMP.TXT"));
  EXPECT_EQ(DosDelete("TEMP.TXT"), kDosFileNotFound);
  EXPECT_EQ(DosDelete("NOFOLDER\\TEMP.TXT"), kDosPathNotFound);
  pc.Put("SUB/KEEP.TXT", "");
  EXPECT_EQ(DosDelete("SUB"), kDosAccessDenied);
  // A new file of the same name starts with the usual bits.
  ASSERT_EQ(WriteThrough("TEMP.TXT", ""), kDosOk);
  // Bits left behind by the deleted file would show up here as a hidden new one.
  EXPECT_EQ(AttributesOf("TEMP.TXT"), kAttrArchive);
}

// The tree searched below:
//   C:\AUTOEXEC.BAT  C:\COMMAND.COM  C:\IO.SYS (hidden, system)
//   C:\Program Files\Internet Explorer\IEXPLORE.EXE
//   C:\WINDOWS\WIN.INI  C:\WINDOWS\WIN.COM  the folder C:\WINDOWS\SYSTEM
class DosSearchTest : public ::testing::Test {
 protected:
  // Sizes are part of the expected results: "@ECHO OFF\r\n" is 11 bytes, and the other files get
  // lengths that tell them apart.
  void SetUp() override {
    pc.Put("AUTOEXEC.BAT", "@ECHO OFF\r\n");
    pc.Put("COMMAND.COM", std::string(93890, 'c'));
    pc.Put("IO.SYS", std::string(222390, 'i'));
    pc.Put("Program Files/Internet Explorer/IEXPLORE.EXE", std::string(60688, 'e'));
    pc.Put("WINDOWS/WIN.INI", std::string(4213, 'w'));
    pc.Put("WINDOWS/WIN.COM", std::string(25, 'w'));
    std::filesystem::create_directories(pc.drive() / "WINDOWS" / "SYSTEM");
    // Sets the bits without archive, which is why IO.SYS is listed with 06 and not 26.
    ASSERT_EQ(DosSetAttributes("C:\\IO.SYS", kAttrHidden | kAttrSystem), kDosOk);
  }

  // "NAME attributes size" for each entry found.
  std::vector<std::string> Find(std::string_view pattern, std::uint8_t mask, int* first = nullptr) {
    std::vector<std::string> found;
    DosSearch search;
    int result = DosFindFirst(pattern, mask, search);
    // Stored before the early return, so that a caller can tell why an empty list came back.
    if (first) *first = result;
    if (result != kDosOk) return found;
    for (; result == kDosOk; result = DosFindNext(search)) {
      char attributes[8];
      std::snprintf(attributes, sizeof attributes, "%02X", search.attributes);
      found.push_back(search.name + " " + attributes + " " + std::to_string(search.size));
    }
    // The loop ends on any result but success; only running out of entries is a proper end.
    EXPECT_EQ(result, kDosNoMoreFiles) << pattern;
    EXPECT_EQ(DosFindNext(search), kDosNoMoreFiles) << "a finished search stays finished";
    return found;
  }

  DosMachine pc;
};

// Hidden, system and directory entries are listed only if the mask covers all of those bits they
// have; ordinary files are listed with any mask. IO.SYS has 06, so the hidden bit 02 alone does
// not find it, while hidden and system together do. Entries come in name order, with "." and ".."
// ahead below the root, and long names appear in their short form, PROGRA~1.
TEST_F(DosSearchTest, MasksAndPatterns) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    Names found;
  } cases[] = {
      {"C:\\*.*", 0, {"AUTOEXEC.BAT 20 11", "COMMAND.COM 20 93890"}},
      {"C:\\*.*",
       kAttrAnyFile,
       {"AUTOEXEC.BAT 20 11", "COMMAND.COM 20 93890", "IO.SYS 06 222390", "PROGRA~1 10 0",
        "WINDOWS 10 0"}},
      {"C:\\*.*",
       kAttrDirectory,
       {"AUTOEXEC.BAT 20 11", "COMMAND.COM 20 93890", "PROGRA~1 10 0", "WINDOWS 10 0"}},
      {"C:\\*.*", kAttrHidden, {"AUTOEXEC.BAT 20 11", "COMMAND.COM 20 93890"}},  // needs system
      {"C:\\*.*",
       kAttrHidden | kAttrSystem,
       {"AUTOEXEC.BAT 20 11", "COMMAND.COM 20 93890", "IO.SYS 06 222390"}},
      {"C:\\WINDOWS\\*.*",
       kAttrAnyFile,
       {". 10 0", ".. 10 0", "SYSTEM 10 0", "WIN.COM 20 25", "WIN.INI 20 4213"}},
      {"C:\\WINDOWS\\*.*", 0, {"WIN.COM 20 25", "WIN.INI 20 4213"}},
      {"C:\\*.COM", kAttrAnyFile, {"COMMAND.COM 20 93890"}},
      {"C:\\WINDOWS\\WIN.*", kAttrAnyFile, {"WIN.COM 20 25", "WIN.INI 20 4213"}},
      {"C:\\COMMAND.COM", kAttrAnyFile, {"COMMAND.COM 20 93890"}},
      {"c:/windows/win.ini", 0, {"WIN.INI 20 4213"}},
      {"C:\\?O*.*", kAttrAnyFile, {"COMMAND.COM 20 93890", "IO.SYS 06 222390"}},
      {"C:\\PROGRA~1\\INTERN~1\\*.EXE", 0, {"IEXPLORE.EXE 20 60688"}},
      {"C:\\WINDOWS", kAttrAnyFile, {"WINDOWS 10 0"}},
      {"C:\\WINDOWS", 0, {}},
      {"C:\\*.XYZ", kAttrAnyFile, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" mask ") + std::to_string(c.mask));
    EXPECT_EQ(Find(c.pattern, c.mask), c.found);
  }
}

TEST_F(DosSearchTest, FailuresTellWhy) {
  // An existing folder without a match gives "no more files"; a missing folder, a file used as a
  // folder and a drive that is not mounted give "path not found".
  int first = 0;
  EXPECT_TRUE(Find("C:\\NOFOLDER\\*.*", kAttrAnyFile, &first).empty());
  EXPECT_EQ(first, kDosPathNotFound);
  EXPECT_TRUE(Find("C:\\COMMAND.COM\\*.*", kAttrAnyFile, &first).empty());
  EXPECT_EQ(first, kDosPathNotFound);
  EXPECT_TRUE(Find("C:\\MISSING.TXT", kAttrAnyFile, &first).empty());
  EXPECT_EQ(first, kDosNoMoreFiles);
  EXPECT_TRUE(Find("Q:\\*.*", kAttrAnyFile, &first).empty());
  EXPECT_EQ(first, kDosPathNotFound);
}

TEST_F(DosSearchTest, RelativePatternsKeepTheirFolder) {
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\WINDOWS"));
  DosSearch search;
  ASSERT_EQ(DosFindFirst("WIN.*", 0, search), kDosOk);
  EXPECT_EQ(search.name, "WIN.COM");
  // Changing the directory does not move a search that has begun.
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\"));
  // The next match still comes from WINDOWS, although the root is now current and holds no WIN
  // file.
  ASSERT_EQ(DosFindNext(search), kDosOk);
  EXPECT_EQ(search.name, "WIN.INI");
  EXPECT_EQ(DosFindNext(search), kDosNoMoreFiles);
  EXPECT_EQ(Find("C:WIN.INI", 0), std::vector<std::string>{});  // C: is at the root again
  EXPECT_EQ(Find("C:AUTOEXEC.BAT", 0), std::vector<std::string>{"AUTOEXEC.BAT 20 11"});
}

// Folders resolved on the way to a file are kept for the next path only
// until the run changes the drive: a renamed folder is found by its new name
// alone, also below where a path resolved before.
TEST(DosDirectories, AFolderRenamedAboveResolvedPathsGoesByItsNewName) {
  DosMachine pc;
  pc.Put("A/B/C/F.TXT", "f");
  // Folders changed well before they are read: their listings hold.
  const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  // The empty name stands for the drive's root. This must follow Put, since creating the files and
  // folders updates these times again.
  for (const char* folder : {"", "A", "A/B", "A/B/C"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (pc.drive() / folder).c_str(), old, 0), 0) << folder;
  // Resolves the whole path once, so that A, B and C are known before the rename; without this the
  // test would not reach remembered folders.
  EXPECT_EQ(ReadThrough("C:\\A\\B\\C\\F.TXT"), "f");
  std::uint8_t attributes = 0;
  EXPECT_EQ(DosGetAttributes("C:\\A\\B\\C\\F.TXT", attributes), kDosOk);
  ASSERT_EQ(DosRename("C:\\A\\B", "C:\\A\\X"), kDosOk);
  // B is gone, so the failure is in the path and not in the file; a remembered B would still find
  // F.TXT or give another error.
  EXPECT_EQ(DosGetAttributes("C:\\A\\B\\C\\F.TXT", attributes), kDosPathNotFound);
  EXPECT_EQ(ReadThrough("C:\\A\\X\\C\\F.TXT"), "f");
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\A\\X\\C"));
  // Creates a file by a bare name below the renamed folder; the full path and the host must then
  // show it in the same place.
  EXPECT_EQ(WriteThrough("G.TXT", "g"), kDosOk);
  EXPECT_EQ(ReadThrough("C:\\A\\X\\C\\G.TXT"), "g");
  EXPECT_EQ(pc.HostBytes("A/X/C/G.TXT"), "g");
}

}  // namespace
