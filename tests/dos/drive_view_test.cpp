// The drives of a profile as the virtual DOS shows them: entries DOS cannot
// show refuse the profile, a create never follows a host link, folders that
// can only be traversed still resolve, and aliases come in one pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/dos/dos_machine.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::TestMachine;

constexpr const char* kDrive = "[[drive]]\nletter = \"C\"\nfolder = \"drive_c\"\n";

// The message of the profile's refusal; empty when it was taken.
std::string Refusal(const std::string& toml, const fs::path& folder) {
  try {
    TestMachine pc(toml, folder);
  } catch (const vpc::ProfileError& error) {
    return error.what();
  }
  return {};
}

TEST(ProfileDrives, EntriesDosCannotShowRefuseTheProfile) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& drive, const fs::path& outside);
    const char* entry;  // as the refusal names it
    const char* why;
  } cases[] = {
      {"dangling link",
       [](const fs::path& drive, const fs::path& outside) {
         fs::create_symlink(outside / "missing", drive / "OUT.TXT");
       },
       "drive_c/OUT.TXT: ", "a host link that leads nowhere"},
      {"link out of the drive",
       [](const fs::path& drive, const fs::path& outside) {
         fs::create_directory_symlink(outside, drive / "UP");
       },
       "drive_c/UP: ", "a host link out of the drive"},
      {"FIFO",
       [](const fs::path& drive, const fs::path&) {
         ASSERT_EQ(::mkfifo((drive / "WINDOWS" / "PIPE").c_str(), 0600), 0);
       },
       "drive_c/WINDOWS/PIPE: ", "neither a file nor a folder"},
      {"FIFO deep down, past a folder link that stays on the drive",
       [](const fs::path& drive, const fs::path&) {
         fs::create_directories(drive / "A" / "B" / "C");
         fs::create_directory_symlink("A/B", drive / "AB");
         ASSERT_EQ(::mkfifo((drive / "A" / "B" / "C" / "PIPE").c_str(), 0600), 0);
       },
       "drive_c/A/B/C/PIPE: ", "neither a file nor a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder outside, profile;
    profile.Write("drive_c/WINDOWS/WIN.INI", "");
    c.make(profile.path() / "drive_c", outside.path());
    std::string why = Refusal(kDrive, profile.path());
    EXPECT_NE(why.find("drive[0].folder"), std::string::npos) << why;
    EXPECT_NE(why.find(std::string(c.entry) + c.why), std::string::npos) << why;
  }
  // A link that stays on the drive is fine, a folder link among plain
  // files too.
  TempFolder profile;
  profile.Write("drive_c/WINDOWS/WIN.INI", "[windows]\r\n");
  fs::create_symlink("WINDOWS/WIN.INI", profile.path() / "drive_c" / "WIN.INI");
  profile.Write("drive_c/SUB/README.TXT", "");
  fs::create_directory_symlink("../WINDOWS", profile.path() / "drive_c" / "SUB" / "WIN");
  EXPECT_EQ(Refusal(kDrive, profile.path()), "");
}

// Thousands of files in a folder are looked at together; the refusal still
// names the first that cannot be read in the folder's listing order.
TEST(ProfileDrives, TheFirstFileThatCannotBeReadIsNamedInAFolderOfThousands) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder profile;
  const fs::path many = profile.path() / "drive_c" / "MANY";
  for (int i = 0; i < 6000; ++i) profile.Write("drive_c/MANY/F" + std::to_string(i) + ".TXT", "");
  const std::set<std::string> locked = {"F17.TXT", "F2999.TXT", "F5998.TXT"};
  for (const std::string& name : locked) fs::permissions(many / name, fs::perms::none);
  std::string first;
  for (const fs::directory_entry& entry : fs::directory_iterator(many))
    if (first.empty() && locked.count(entry.path().filename().string()) != 0)
      first = entry.path().filename().string();
  const std::string why = Refusal(kDrive, profile.path());
  EXPECT_NE(why.find("drive_c/MANY/" + first + ": a file that cannot be read"), std::string::npos)
      << why;
}

TEST(ProfileDrives, DriveFolderLiesInsideTheProfile) {
  TempFolder scratch;
  scratch.Write("pc/machine.toml", "");
  scratch.Write("other/FILE.TXT", "");
  for (const char* folder : {"..", "../other", "."}) {
    SCOPED_TRACE(folder);
    std::string toml = std::string("[[drive]]\nletter = \"C\"\nfolder = \"") + folder + "\"\n";
    std::string why = Refusal(toml, scratch.path() / "pc");
    if (std::string(folder) == ".") {
      EXPECT_EQ(why, "");  // the profile folder itself
    } else {
      EXPECT_NE(why.find("inside the profile folder"), std::string::npos) << why;
    }
  }
  EXPECT_NE(Refusal("[[drive]]\nletter = \"Z\"\n", scratch.path() / "pc").find("drive[0].letter"),
            std::string::npos);
}

// A host link the DOS does not show (dangling, or leading off the drive)
// keeps its name: nothing is read, written or created through it.
TEST(ProfileDrives, ACreateNeverFollowsAHostLink) {
  dos_test::DosMachine pc;
  TempFolder outside;
  fs::create_symlink(outside.path() / "made.txt", pc.drive() / "OUT.TXT");
  for (DosOpenMode mode : {DosOpenMode::kWriteText, DosOpenMode::kAppendText,
                           DosOpenMode::kWriteBinary, DosOpenMode::kReadText}) {
    int error = 0;
    EXPECT_EQ(DosOpen("C:\\OUT.TXT", mode, &error), nullptr);
    EXPECT_EQ(error, kDosPathNotFound);
  }
  EXPECT_EQ(pc.dos().RunCommandLine("ECHO x>C:\\OUT.TXT"), 1);
  EXPECT_EQ(DosRename("C:\\OUT.TXT", "C:\\IN.TXT"), kDosPathNotFound);
  EXPECT_FALSE(fs::exists(outside.path() / "made.txt"));
  EXPECT_TRUE(fs::is_symlink(pc.drive() / "OUT.TXT"));
}

// A file written afresh replaces the old one only when closed complete;
// until then, readers see the old one.
TEST(ProfileDrives, AFileWrittenAfreshReplacesTheOldWhole) {
  dos_test::DosMachine pc;
  pc.Put("TALVIK.DAT", "old\r\n");
  DosFile* file = DosOpen("TALVIK.DAT", DosOpenMode::kWriteText);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(DosWrite(file, std::string(100000, 'n')));
  EXPECT_EQ(pc.HostBytes("TALVIK.DAT"), "old\r\n");
  EXPECT_EQ(dos_test::ReadThrough("TALVIK.DAT"), "old\r\n");
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(pc.HostBytes("TALVIK.DAT"), std::string(100000, 'n'));
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(pc.drive()), {}), 1);
}

// A folder's reading outlives the forgetting of the listings (a write on
// another drive) only while the folder shows no change: a new stamp, or a
// change in the same tick of the file system's clock as the reading, is
// read again.
TEST(ProfileDrives, AReadingIsUsedAgainOnlyWhileItsFolderIsUnchanged) {
  dos_test::DosMachine pc;
  TempFolder other;
  pc.dos().Mount('D', other.path());
  auto setModified = [&](const timespec& when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, pc.drive().c_str(), times, 0), 0);
  };
  auto opens = [](const char* name) {
    DosFile* file = DosOpen(name, DosOpenMode::kReadBinary);
    if (file != nullptr) DosClose(file);
    return file != nullptr;
  };
  struct Case {
    const char* name;
    const char* added;
    bool racy;  // the folder changed just before its reading
  } cases[] = {{"new stamp", "C:\\OLD.TXT", false}, {"same tick", "C:\\NOW.TXT", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timespec read{};
    if (c.racy)
      ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &read), 0);
    else
      read.tv_sec = 1'600'000'000;
    setModified(read);
    EXPECT_FALSE(opens(c.added));
    EXPECT_EQ(dos_test::WriteThrough("D:\\FORGET.TXT", "x"), kDosOk);
    pc.Put(std::string(c.added).substr(3), "");
    if (!c.racy) read.tv_sec += 1;  // a later change, a second on
    setModified(read);
    EXPECT_TRUE(opens(c.added));
  }
}

// The drive's check at the start reads every folder of the drive; that
// reading serves the first listing of a folder only while the folder shows
// no change since, and never when the folder changed in the same tick of
// the file system's clock as the check read it (here: a change stamped
// later than the check, set back to that stamp after one more change).
TEST(ProfileDrives, TheChecksReadingServesOnlyAFolderUnchangedSince) {
  struct Case {
    const char* name;
    bool racy;
    bool changed;
  } cases[] = {
      {"unchanged", false, false},
      {"changed after the check", false, true},
      {"changed in the tick of the check", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder profile;
    profile.Write("drive_c/WINDOWS/WIN.INI", "");
    const fs::path windows = profile.path() / "drive_c" / "WINDOWS";
    auto setModified = [&](const timespec& when) {
      const timespec times[2] = {when, when};
      ASSERT_EQ(::utimensat(AT_FDCWD, windows.c_str(), times, 0), 0);
    };
    timespec stamp{1'600'000'000, 0};
    if (c.racy) {
      ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &stamp), 0);
      stamp.tv_sec += 60;
    }
    setModified(stamp);
    TestMachine pc(kDrive, profile.path());
    if (c.changed) {
      profile.Write("drive_c/WINDOWS/NEW.INI", "");
      if (!c.racy) stamp.tv_sec += 1;
      setModified(stamp);
    }
    std::vector<std::string> names;
    DosSearch search;
    for (int result = DosFindFirst("C:\\WINDOWS\\*.*", kAttrAnyFile, search); result == kDosOk;
         result = DosFindNext(search))
      names.push_back(search.name);
    const std::vector<std::string> expected =
        c.changed ? std::vector<std::string>{".", "..", "NEW.INI", "WIN.INI"}
                  : std::vector<std::string>{".", "..", "WIN.INI"};
    EXPECT_EQ(names, expected);
  }
}

// A file the run changes in place (appended to) in a folder it writes
// directly shows its new size at once, though the folder itself shows no
// change: the run's own writes are never hidden by an earlier reading.
TEST(ProfileDrives, AFileAppendedInPlaceShowsItsNewSize) {
  dos_test::DosMachine pc;
  TempFolder other;
  pc.dos().Mount('D', other.path());
  ASSERT_EQ(dos_test::WriteThrough("D:\\LOG.TXT", "ab", DosOpenMode::kWriteBinary), kDosOk);
  // The folder's change lies well before its next reading.
  const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.path().c_str(), old, 0), 0);
  auto sizeOf = [](const char* name) {
    DosSearch search;
    return DosFindFirst(name, kAttrAnyFile, search) == kDosOk ? search.size : 0xFFFFFFFFu;
  };
  EXPECT_EQ(sizeOf("D:\\LOG.*"), 2u);
  ASSERT_EQ(dos_test::WriteThrough("D:\\LOG.TXT", "cdef", DosOpenMode::kAppendText), kDosOk);
  ASSERT_EQ(fs::file_size(other.path() / "LOG.TXT"), 6u);
  struct stat folder {};
  ASSERT_EQ(::stat(other.path().c_str(), &folder), 0);
  ASSERT_EQ(folder.st_mtim.tv_sec, 1'600'000'000) << "the append changed the folder";
  EXPECT_EQ(sizeOf("D:\\LOG.*"), 6u);
}

// Folders the DOS may traverse but not list: names are looked up one by one.
TEST(ProfileDrives, TraverseOnlyFoldersResolve) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  dos_test::DosMachine pc;
  pc.Put("LOCKED/INNER/FILE.TXT", "inside");
  pc.Put("LOCKED/lower.txt", "lower");
  fs::permissions(pc.drive() / "LOCKED", fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(dos_test::ReadThrough("C:\\LOCKED\\INNER\\FILE.TXT"), "inside");
  EXPECT_EQ(dos_test::ReadThrough("C:\\LOCKED\\LOWER.TXT"), "lower");
  EXPECT_TRUE(pc.dos().SetCurrentDirectory("C:\\LOCKED\\INNER"));
  fs::permissions(pc.drive() / "LOCKED", fs::perms::owner_all);
}

// 1000 names with one alias base: each its own alias, as numbering them
// from 1 in the order of the host names gives.
TEST(ProfileDrives, AliasesOfManyLongNames) {
  TempFolder folder;
  for (int i = 0; i < 1000; ++i) folder.Write("Program File " + std::to_string(i) + ".txt", "");
  folder.Write("PROGRA~5.TXT", "");  // an 8.3 name takes its own first
  std::vector<vpc::DosDirEntry> entries = vpc::ListDosDirectory(folder.path());
  ASSERT_EQ(entries.size(), 1001u);
  std::set<std::string> names;
  for (const vpc::DosDirEntry& entry : entries) names.insert(entry.dosName);
  EXPECT_EQ(names.size(), 1001u);
  EXPECT_EQ(entries[0].hostName, "PROGRA~5.TXT");
  EXPECT_EQ(entries[0].dosName, "PROGRA~5.TXT");
  EXPECT_EQ(entries[1].dosName, "PROGRA~1.TXT");     // "Program File 0.txt"
  EXPECT_EQ(entries[5].dosName, "PROGRA~6.TXT");     // the fifth skips the taken ~5
  EXPECT_EQ(entries[1000].dosName, "PRO~1001.TXT");  // the last: ~5 was taken
  EXPECT_EQ(names.count("PROG~999.TXT"), 1u);
}

}  // namespace
