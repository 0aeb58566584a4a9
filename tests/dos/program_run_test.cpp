// What a program run starts from: the profile's drives as a writable view
// that leaves the profile alone, the host's current directory as the DOS
// one, and parameter 0 as the program's own DOS path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/dos/dos_machine.h"
#include "tests/support/test_machine.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos_state.h"
#include "virtualpc/dos/run_folder.h"

namespace {

using testing_support::TempFolder;
using testing_support::TestMachine;

// Sets a host environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// Changes the host's current directory for the life of the object.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedCurrentPath() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

constexpr const char* kProfileWithDrive = "[[drive]]\nletter = \"C\"\nfolder = \"drive_c\"\n";

char* const* Argv(std::vector<std::string>& words) {
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv.data();
}

// Starts a program run on the machine as RunDosProgram does.
std::vector<std::string> StartRun(TestMachine& pc, std::vector<std::string> words) {
  return vpc::DosCommandLine(pc.machine(), static_cast<int>(words.size()),
                             const_cast<char**>(Argv(words)));
}

TEST(ProgramRun, StartFolderIsTheRootOfZOverTheKit) {
  TempFolder profile, start;
  profile.Write("machine.toml", kProfileWithDrive);
  profile.Write("drive_c/AUTOEXEC.BAT", "");
  start.Write("NOTES.TXT", "mine");
  ScopedCurrentPath cwd(start.path());
  TestMachine pc(kProfileWithDrive, profile.path());
  vpc::Dos& dos = pc->dos();
  EXPECT_EQ(dos.CurrentDirectory(), "Z:\\");
  // The kit's files and the user's, side by side; nothing above the folder.
  EXPECT_EQ(dos_test::ReadThrough("NOTES.TXT"), "mine");
  EXPECT_FALSE(dos_test::ReadThrough("Z:\\HMINFO.INI").empty());
  EXPECT_EQ(DosGetEnv("PATH"), "Z:\\");
  int error = 0;
  EXPECT_EQ(DosOpen("..\\NOTES.TXT", DosOpenMode::kReadText, &error), nullptr);
  EXPECT_FALSE(dos.SetCurrentDirectory("Z:\\.."));
  // Writes land in the user's folder, the kit stays as it is.
  EXPECT_EQ(dos_test::WriteThrough("\\REPORT.TXT", "report\n"), kDosOk);
  EXPECT_EQ(dos_test::WriteThrough("HMINFO.INI", "changed\n"), kDosOk);
  EXPECT_EQ(testing_support::ReadHostFile(start.path() / "REPORT.TXT"), "report\r\n");
  EXPECT_EQ(testing_support::ReadHostFile(start.path() / "HMINFO.INI"), "changed\r\n");
  EXPECT_NE(testing_support::ReadHostFile(testing_support::DosDir() / "HMINFO.INI"), "changed\r\n");
  EXPECT_EQ(dos.HostPath("REPORT.TXT"), std::filesystem::canonical(start.path()) / "REPORT.TXT");
  // A kit file cannot be deleted or renamed through the user's folder.
  EXPECT_EQ(DosDelete("Z:\\ASPI.BAT"), kDosAccessDenied);
  EXPECT_EQ(DosRename("Z:\\ASPI.BAT", "Z:\\OTHER.BAT"), kDosAccessDenied);
  // The user's own files can.
  EXPECT_EQ(DosRename("NOTES.TXT", "OLD.TXT"), kDosOk);
  EXPECT_EQ(DosDelete("OLD.TXT"), kDosOk);
  EXPECT_FALSE(std::filesystem::exists(start.path() / "OLD.TXT"));
  // Nothing of the DOS is left in the user's folder.
  ASSERT_EQ(DosSetAttributes("REPORT.TXT", kAttrHidden), kDosOk);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(start.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"HMINFO.INI", "REPORT.TXT"}));
}

TEST(ProgramRun, ProfileMayChooseTheCurrentDirectory) {
  TempFolder profile;
  profile.Write("drive_c/TOOLS/HMINFO.INI", "");
  std::string toml =
      std::string(kProfileWithDrive) + "[dos]\ncurrent_directory = \"C:\\\\TOOLS\"\n";
  profile.Write("machine.toml", toml);
  TestMachine pc(toml, profile.path());
  EXPECT_EQ(pc->dos().CurrentDirectory(), "C:\\TOOLS");
}

TEST(ProgramRun, DrivesAreAPrivateViewOfTheProfile) {
  TempFolder profile;
  profile.Write("drive_c/AUTOEXEC.BAT", "shipped\r\n");
  profile.Write("drive_c/WINDOWS/WIN.INI", "[windows]\r\n");
  profile.Write("machine.toml", kProfileWithDrive);
  TestMachine pc(kProfileWithDrive, profile.path());
  std::vector<std::string> parameters = StartRun(pc, {"hminfo", "REPORT.TXT"});

  // Parameter 0 is this program's own DOS path (none: it is no kit program).
  ASSERT_EQ(parameters.size(), 2u);
  vpc::Dos& dos = pc->dos();
  EXPECT_EQ(parameters[0], dos.DosPath(std::filesystem::read_symlink("/proc/self/exe")));
  EXPECT_EQ(parameters[1], "REPORT.TXT");
  EXPECT_EQ(DosParamStr(1), "REPORT.TXT");

  // C: holds the profile's files; what a run writes, deletes or renames
  // stays in the run's own folder.
  EXPECT_EQ(dos_test::ReadThrough("C:\\AUTOEXEC.BAT"), "shipped\r\n");
  EXPECT_EQ(dos_test::WriteThrough("C:\\AUTOEXEC.BAT", "changed\n"), kDosOk);
  EXPECT_EQ(dos_test::ReadThrough("C:\\AUTOEXEC.BAT"), "changed\r\n");
  EXPECT_EQ(dos_test::WriteThrough("C:\\WINDOWS\\NEW.INI", "new\n"), kDosOk);
  EXPECT_EQ(DosRename("C:\\WINDOWS\\WIN.INI", "C:\\WIN.OLD"), kDosOk);
  EXPECT_EQ(dos_test::ReadThrough("C:\\WIN.OLD"), "[windows]\r\n");
  EXPECT_EQ(DosDelete("C:\\AUTOEXEC.BAT"), kDosOk);
  std::uint8_t attributes = 0;
  EXPECT_EQ(DosGetAttributes("C:\\AUTOEXEC.BAT", attributes), kDosFileNotFound);
  EXPECT_EQ(DosGetAttributes("C:\\WINDOWS\\WIN.INI", attributes), kDosFileNotFound);
  std::optional<std::filesystem::path> host = dos.HostPath("C:\\WINDOWS\\NEW.INI");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->string().rfind(vpc::RunFolder().string() + "/", 0), 0u) << *host;
  // What is written there goes with the run.
  EXPECT_TRUE(vpc::InRunFolder(*host));
  const std::string run = vpc::RunFolder().string();
  EXPECT_FALSE(vpc::InRunFolder(run));
  EXPECT_FALSE(vpc::InRunFolder(run + "x/NEW.INI"));
  EXPECT_FALSE(vpc::InRunFolder(profile.path() / "drive_c" / "WINDOWS" / "WIN.INI"));

  EXPECT_EQ(testing_support::ReadHostFile(profile.path() / "drive_c" / "AUTOEXEC.BAT"),
            "shipped\r\n");
  EXPECT_TRUE(std::filesystem::exists(profile.path() / "drive_c" / "WINDOWS" / "WIN.INI"));
  EXPECT_FALSE(std::filesystem::exists(profile.path() / "drive_c" / "WINDOWS" / "NEW.INI"));
  EXPECT_FALSE(std::filesystem::exists(profile.path() / "drive_c" / "WIN.OLD"));
}

// The run's own folder is listed once while nothing changes there, yet a
// lookup sees every change the run makes at once, however quickly they
// follow one another (within one tick of the file system's clock).
TEST(ProgramRun, ThePrivateViewIsSeenAsTheRunChangesIt) {
  TempFolder profile;
  profile.Write("drive_c/AUTOEXEC.BAT", "shipped\r\n");
  profile.Write("machine.toml", kProfileWithDrive);
  TestMachine pc(kProfileWithDrive, profile.path());
  StartRun(pc, {"hminfo"});
  for (std::size_t length = 1; length <= 40; ++length) {
    ASSERT_EQ(
        dos_test::WriteThrough("C:\\NEW.TXT", std::string(length, 'x'), DosOpenMode::kWriteBinary),
        kDosOk);
    DosSearch search;
    ASSERT_EQ(DosFindFirst("C:\\*.TXT", 0, search), kDosOk) << length;
    EXPECT_EQ(search.name, "NEW.TXT");
    EXPECT_EQ(search.size, length);
    ASSERT_EQ(DosFindFirst("C:\\AUTOEXEC.BAT", 0, search), kDosOk);
    EXPECT_EQ(search.size, length == 1 ? 9u : length);
    // Looked up while it is being written afresh: the old file until the close.
    DosFile* file = DosOpen("C:\\AUTOEXEC.BAT", DosOpenMode::kWriteBinary);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(DosWrite(file, std::string(length + 1, 'y')));
    ASSERT_EQ(DosFindFirst("C:\\AUTOEXEC.BAT", 0, search), kDosOk);
    EXPECT_EQ(search.size, length == 1 ? 9u : length);
    ASSERT_EQ(DosClose(file), kDosOk);
    ASSERT_EQ(DosFindFirst("C:\\AUTOEXEC.BAT", 0, search), kDosOk);
    EXPECT_EQ(search.size, length + 1);
    ASSERT_EQ(DosDelete("C:\\NEW.TXT"), kDosOk);
    EXPECT_NE(DosFindFirst("C:\\*.TXT", 0, search), kDosOk) << length;
  }
}

// A profile folder that shows alone (the run wrote nothing there yet) is
// named once for its listings; each change of the run then shows in the
// next listing, and the same after a child ran (every listing forgotten).
TEST(ProgramRun, AProfileFolderShownAloneShowsEachChangeOfTheRun) {
  TempFolder profile;
  profile.Write("drive_c/WINDOWS/WIN.INI", "[windows]\r\n");
  profile.Write("drive_c/WINDOWS/Long Name.txt", "long");
  profile.Write("machine.toml", kProfileWithDrive);
  // Changed well before the run: its reading is kept.
  const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (profile.path() / "drive_c" / "WINDOWS").c_str(), old, 0), 0);
  TestMachine pc(kProfileWithDrive, profile.path());
  StartRun(pc, {"hminfo"});
  using Names = std::vector<std::string>;
  struct Step {
    const char* what;
    int (*change)();
    Names shown;
  } steps[] = {
      {"as shipped", [] { return 0; }, {"LONGNA~1.TXT", "WIN.INI"}},
      {"a shipped file deleted",
       [] { return DosDelete("C:\\WINDOWS\\WIN.INI"); },
       {"LONGNA~1.TXT"}},
      {"a file written",
       [] { return dos_test::WriteThrough("C:\\WINDOWS\\NEW.INI", "new\n"); },
       {"LONGNA~1.TXT", "NEW.INI"}},
      {"the written file deleted",
       [] { return DosDelete("C:\\WINDOWS\\NEW.INI"); },
       {"LONGNA~1.TXT"}},
      {"a shipped file renamed",
       [] { return DosRename("C:\\WINDOWS\\LONGNA~1.TXT", "C:\\WINDOWS\\SHORT.TXT"); },
       {"SHORT.TXT"}},
  };
  auto shown = [] {
    Names names;
    DosSearch search;
    for (int result = DosFindFirst("C:\\WINDOWS\\*.*", 0, search); result == kDosOk;
         result = DosFindNext(search))
      names.push_back(search.name);
    return names;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.change(), kDosOk);
    EXPECT_EQ(shown(), step.shown);
    vpc::ForgetListings(pc->dos().state());
    EXPECT_EQ(shown(), step.shown) << "after a child ran";
  }
}

// In a folder of thousands, the looks at the profile's own files are taken
// ahead of the search; each file still shows its size as it is when the
// search comes to it: one the run holds open and writes to meanwhile (in a
// folder it writes directly, or copied above the profile's), and one changed
// from outside once the folder is listed anew.
TEST(ProgramRun, AFolderOfThousandsShowsEachFileAsItIsWhenFound) {
  constexpr int kFiles = 4200;
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "F%04d.TXT", i);
    return std::string(text);
  };
  TempFolder profile, plain;
  profile.Write("machine.toml", kProfileWithDrive);
  for (int i = 0; i < kFiles; ++i) {
    profile.Write("drive_c/MANY/" + name(i), "x");
    plain.Write(name(i), "xy");
  }
  TestMachine pc(kProfileWithDrive, profile.path());
  StartRun(pc, {"hminfo"});
  pc->dos().Mount('D', plain.path());
  DosFile* held = nullptr;
  auto hold = [&](const char* file) {
    held = DosOpen(file, DosOpenMode::kAppendText);
    ASSERT_NE(held, nullptr);
  };
  auto grow = [&] { ASSERT_TRUE(DosWrite(held, std::string(8192, 'z'))); };  // written through
  struct Case {
    const char* what;
    const char* folder;
    std::uint32_t size;            // of every file as shipped
    std::function<void()> before;  // before the search begins
    std::function<void()> during;  // once it has begun
    std::map<std::string, std::uint32_t> changed;
  } cases[] = {
      {"held open in a folder the run writes directly",
       "D:\\",
       2,
       [&] { hold("D:\\F0100.TXT"); },
       grow,
       {{"F0100.TXT", 8194}}},
      {"held open over the profile's file",
       "C:\\MANY\\",
       1,
       [&] { hold("C:\\MANY\\F0110.TXT"); },
       grow,
       {{"F0110.TXT", 8193}}},
      {"changed from outside, then the folder listed anew",
       "C:\\MANY\\",
       1,
       [] {},
       [&] {
         profile.Write("drive_c/MANY/F0200.TXT", "abc");
         ASSERT_EQ(dos_test::WriteThrough("C:\\MANY\\F0300.TXT", "hello"), kDosOk);
       },
       {{"F0110.TXT", 8193}, {"F0200.TXT", 3}, {"F0300.TXT", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    DosSearch search;
    int result = DosFindFirst(std::string(c.folder) + "*.*", 0, search);
    ASSERT_EQ(result, kDosOk);
    EXPECT_EQ(search.name, name(0));
    c.during();
    int files = 0;
    for (; result == kDosOk; result = DosFindNext(search), ++files) {
      auto changed = c.changed.find(search.name);
      EXPECT_EQ(search.size, changed == c.changed.end() ? c.size : changed->second) << search.name;
    }
    EXPECT_EQ(result, kDosNoMoreFiles);
    EXPECT_EQ(files, kFiles);
    if (held != nullptr) {
      EXPECT_EQ(DosClose(held), kDosOk);
    }
    held = nullptr;
  }
}

// Each machine its own view: another run of the same profile, or a run of
// another profile whose folder has the same name, sees none of it, and sees
// the profile as it is at its start.
TEST(ProgramRun, RunsNeverShareADriveView) {
  TempFolder a, b;
  for (const TempFolder* folder : {&a, &b}) {
    folder->Write("pc/machine.toml", kProfileWithDrive);
    folder->Write("pc/drive_c/SHIPPED.TXT", "shipped");
  }
  TestMachine first(kProfileWithDrive, a.path() / "pc");
  StartRun(first, {"hminfo"});
  ASSERT_EQ(dos_test::WriteThrough("C:\\PCI.TXT", "first run\n"), kDosOk);
  ASSERT_EQ(DosDelete("C:\\SHIPPED.TXT"), kDosOk);
  for (const std::filesystem::path& profile : {a.path() / "pc", b.path() / "pc"}) {
    SCOPED_TRACE(profile);
    TestMachine other(kProfileWithDrive, profile);
    StartRun(other, {"hminfo"});
    int error = 0;
    EXPECT_EQ(DosOpen("C:\\PCI.TXT", DosOpenMode::kReadText, &error), nullptr);
    EXPECT_EQ(dos_test::ReadThrough("C:\\SHIPPED.TXT"), "shipped");
  }
  // A file deleted from the profile is gone from the next run.
  std::filesystem::remove(a.path() / "pc" / "drive_c" / "SHIPPED.TXT");
  TestMachine next(kProfileWithDrive, a.path() / "pc");
  StartRun(next, {"hminfo"});
  std::uint8_t attributes = 0;
  EXPECT_EQ(DosGetAttributes("C:\\SHIPPED.TXT", attributes), kDosFileNotFound);
}

// HMPC_KEEP keeps what runs write over the profile as it is at each start.
TEST(ProgramRun, KeptViewGoesOnAndFollowsTheProfile) {
  TempFolder profile, kept, other;
  profile.Write("machine.toml", kProfileWithDrive);
  profile.Write("drive_c/SHIPPED.TXT", "shipped");
  profile.Write("drive_c/LATER.TXT", "later");
  ScopedEnv keep("HMPC_KEEP", (kept.path() / "view").string());
  {
    TestMachine pc(kProfileWithDrive, profile.path());
    StartRun(pc, {"hminfo"});
    ASSERT_EQ(dos_test::WriteThrough("C:\\HMINFO.TXT", "report\n"), kDosOk);
    ASSERT_EQ(DosDelete("C:\\SHIPPED.TXT"), kDosOk);
    ASSERT_EQ(DosSetAttributes("C:\\HMINFO.TXT", kAttrHidden | kAttrArchive), kDosOk);
    vpc::EndDosRun(pc.machine());
  }
  EXPECT_EQ(testing_support::ReadHostFile(kept.path() / "view" / "drive_c" / "HMINFO.TXT"),
            "report\r\n");
  profile.Write("drive_c/NEW.TXT", "new");
  std::filesystem::remove(profile.path() / "drive_c" / "LATER.TXT");
  {
    TestMachine pc(kProfileWithDrive, profile.path());
    StartRun(pc, {"hminfo"});
    EXPECT_EQ(dos_test::ReadThrough("C:\\HMINFO.TXT"), "report\r\n");
    std::uint8_t attributes = 0;
    EXPECT_EQ(DosGetAttributes("C:\\HMINFO.TXT", attributes), kDosOk);
    EXPECT_EQ(attributes, kAttrHidden | kAttrArchive);
    EXPECT_EQ(DosGetAttributes("C:\\SHIPPED.TXT", attributes), kDosFileNotFound);
    EXPECT_EQ(DosGetAttributes("C:\\LATER.TXT", attributes), kDosFileNotFound);
    EXPECT_EQ(dos_test::ReadThrough("C:\\NEW.TXT"), "new");
  }
  // A kept folder belongs to one profile.
  other.Write("machine.toml", kProfileWithDrive);
  other.Write("drive_c/X.TXT", "");
  TestMachine pc(kProfileWithDrive, other.path());
  EXPECT_THROW(StartRun(pc, {"hminfo"}), vpc::RunSetupError);
}

TEST(ProgramRun, ProfileWithoutDrivesStillHasADriveC) {
  TempFolder profile;
  profile.Write("machine.toml", "");
  TestMachine pc("", profile.path());
  StartRun(pc, {"hmtalvik"});
  // Temporary files and reports go to the root of C:.
  EXPECT_EQ(dos_test::WriteThrough("C:\\ASPI.TXT", "x"), kDosOk);
  EXPECT_EQ(dos_test::ReadThrough("C:\\ASPI.TXT"), "x");
}

}  // namespace
