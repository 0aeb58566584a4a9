// What a program run starts from: the profile's drives as a writable view
// that leaves the profile alone, the host's current directory as the DOS
// one, and parameter 0 as the program's own DOS path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/dos/dos_machine.h"
#include "tests/support/test_machine.h"
#include "virtualpc/core/program.h"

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

TEST(ProgramRun, HostCurrentDirectoryIsTheDosOne) {
  TempFolder profile;
  profile.Write("drive_c/TOOLS/HMINFO.INI", "");
  profile.Write("machine.toml", kProfileWithDrive);
  {
    ScopedCurrentPath cwd(profile.path() / "drive_c" / "TOOLS");
    TestMachine pc(kProfileWithDrive, profile.path());
    EXPECT_EQ(pc->Find<vpc::Dos>()->CurrentDirectory(), "C:\\TOOLS");
  }
  {
    // Outside every profile drive: the host drive.
    ScopedCurrentPath cwd("/");
    TestMachine pc(kProfileWithDrive, profile.path());
    EXPECT_EQ(pc->Find<vpc::Dos>()->CurrentDirectory(), "Z:\\");
  }
  {
    // The profile may choose it.
    std::string toml =
        std::string(kProfileWithDrive) + "[dos]\ncurrent_directory = \"C:\\\\TOOLS\"\n";
    ScopedCurrentPath cwd("/");
    TestMachine pc(toml, profile.path());
    EXPECT_EQ(pc->Find<vpc::Dos>()->CurrentDirectory(), "C:\\TOOLS");
  }
}

TEST(ProgramRun, DrivesAreAWritableViewOfTheProfile) {
  TempFolder profile, state;
  profile.Write("drive_c/AUTOEXEC.BAT", "shipped\r\n");
  profile.Write("machine.toml", kProfileWithDrive);
  ScopedEnv stateFolder("HMPC_STATE", state.path().string());
  TestMachine pc(kProfileWithDrive, profile.path());
  char name[] = "hminfo";
  char report[] = "REPORT.TXT";
  char* argv[] = {name, report, nullptr};
  std::vector<std::string> parameters = vpc::DosCommandLine(pc.machine(), 2, argv);

  // Parameter 0 is this program's own DOS path, on the host drive.
  ASSERT_EQ(parameters.size(), 2u);
  vpc::Dos& dos = *pc->Find<vpc::Dos>();
  EXPECT_EQ(parameters[0], dos.DosPath(std::filesystem::read_symlink("/proc/self/exe")));
  EXPECT_EQ(parameters[0].substr(0, 3), "Z:\\");
  EXPECT_EQ(parameters[1], "REPORT.TXT");
  EXPECT_EQ(DosParamStr(1), "REPORT.TXT");

  // C: holds the profile's files; what a run writes stays out of the profile.
  EXPECT_EQ(dos_test::ReadThrough("C:\\AUTOEXEC.BAT"), "shipped\r\n");
  EXPECT_EQ(dos_test::WriteThrough("C:\\AUTOEXEC.BAT", "changed\n"), kDosOk);
  EXPECT_EQ(dos_test::WriteThrough("C:\\HMINFO.TXT", "report\n"), kDosOk);
  std::ifstream shipped(profile.path() / "drive_c" / "AUTOEXEC.BAT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shipped), {}), "shipped\r\n");
  EXPECT_FALSE(std::filesystem::exists(profile.path() / "drive_c" / "HMINFO.TXT"));
  // One folder per profile under HMPC_STATE.
  EXPECT_TRUE(
      std::filesystem::exists(state.path() / profile.path().filename() / "drive_c" / "HMINFO.TXT"));
}

TEST(ProgramRun, ProfileWithoutDrivesStillHasADriveC) {
  TempFolder profile, state;
  profile.Write("machine.toml", "");
  ScopedEnv stateFolder("HMPC_STATE", state.path().string());
  TestMachine pc("", profile.path());
  char name[] = "hmtalvik";
  char* argv[] = {name, nullptr};
  vpc::DosCommandLine(pc.machine(), 1, argv);
  // Temporary files and reports go to the root of C:.
  EXPECT_EQ(dos_test::WriteThrough("C:\\ASPI.TXT", "x"), kDosOk);
  EXPECT_TRUE(
      std::filesystem::exists(state.path() / profile.path().filename() / "drive_c" / "ASPI.TXT"));
}

}  // namespace
