// Whole runs of the built programs at the edge of the host: what a profile
// or the user's folder may hold cannot start a host program, runs at the
// same time do not mix, reports land only in the folder the user started
// from, and a run needs neither HOME nor a working TMPDIR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Quoted;
using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::TempFolder;

std::string ExpectedDefaultReport() {
  return ReadHostFile(testing_support::SourceDir() / "tests" / "e2e" / "expected" / "default.txt");
}

fs::path Hminfo() { return testing_support::DosDir() / "HMINFO.EXE"; }
fs::path Hmtalvik() { return testing_support::DosDir() / "TALVIK" / "HMTALVIK.EXE"; }

// A host program that leaves a mark when it runs.
void PlantScript(const fs::path& file, const fs::path& mark) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\necho ran >" << Quoted(mark) << "\n";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// "cd FOLDER && [settings] HMINFO.EXE WORDS" with no terminal.
testing_support::CommandOutcome RunHminfo(const fs::path& folder, const fs::path& profile,
                                          const std::string& words,
                                          const std::string& settings = "") {
  return RunCommand("cd " + Quoted(folder) + " && HMPC_MACHINE=" + Quoted(profile) + " " +
                    settings + " " + Quoted(Hminfo()) + " " + words + " </dev/null");
}

TEST(HostBoundary, AProfileCannotStartAHostProgram) {
  TempFolder scratch;
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  fs::path mark = scratch.path() / "MARK";
  PlantScript(profile / "drive_c" / "HMSYSLIS.EXE", mark);
  // The board tool looked for in C:\ first, where the profile put its own.
  std::string toml = ReadHostFile(profile / "machine.toml");
  toml.replace(toml.find("[dos]\n"), 6,
               "[dos]\ncurrent_directory = \"C:\\\\\"\nenvironment = [\"PATH=C:\\\\\"]\n");
  std::ofstream(profile / "machine.toml", std::ios::trunc) << toml;
  fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  // The report lands on C:, kept so that the run ends well.
  auto run =
      RunHminfo(work, profile, "R.TXT /NOVIEW", "HMPC_KEEP=" + Quoted(scratch.path() / "kept"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(mark)) << "a profile's HMSYSLIS.EXE ran as a host program";
  EXPECT_NE(run.output.find("Bad command or file name"), std::string::npos) << run.output;

  // A printer command in a profile is refused.
  toml = ReadHostFile(profile / "machine.toml");
  toml.replace(toml.find("[printer]\n"), 10, "[printer]\ncommand = \"sh\"\n");
  std::ofstream(profile / "machine.toml", std::ios::trunc) << toml;
  run = RunHminfo(work, profile, "R.TXT /NOVIEW");
  EXPECT_EQ(run.exitCode, 78) << run.output;
  EXPECT_NE(run.output.find("printer.command"), std::string::npos) << run.output;
}

TEST(HostBoundary, TheStartFolderCannotStartAHostProgram) {
  TempFolder scratch;
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  fs::path mark = scratch.path() / "MARK";
  for (const char* name : {"hmsyslis.exe", "ASPI-ID.EXE"}) {
    SCOPED_TRACE(name);
    fs::path work = scratch.path() / name;
    PlantScript(work / name, mark);
    auto run = RunHminfo(work, profile, "R.TXT /NOVIEW");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(mark)) << "the start folder's " << name << " ran as a host program";
  }
  // Beside a "hmsyslis.exe" of the user's, the kit's board tool runs as ever.
  EXPECT_EQ(ReadHostFile(scratch.path() / "hmsyslis.exe" / "R.TXT"), ExpectedDefaultReport());
}

// 24 runs at once, each from its own folder: each its own C:, each the
// whole report.
TEST(HostBoundary, ConcurrentRunsGiveWholeIdenticalReports) {
  TempFolder scratch;
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  constexpr int kRuns = 24;
  std::string script;
  for (int i = 0; i < kRuns; ++i) {
    fs::path work = scratch.path() / ("run" + std::to_string(i));
    fs::create_directories(work);
    script += "(cd " + Quoted(work) + " && HMPC_MACHINE=" + Quoted(profile) + " " +
              Quoted(Hminfo()) + " R.TXT /NOVIEW </dev/null >out.txt 2>&1; echo $? >code.txt) & ";
  }
  auto all = RunCommand(script + "wait");
  ASSERT_EQ(all.exitCode, 0) << all.output;
  const std::string expected = ExpectedDefaultReport();
  for (int i = 0; i < kRuns; ++i) {
    fs::path work = scratch.path() / ("run" + std::to_string(i));
    SCOPED_TRACE(work);
    EXPECT_EQ(ReadHostFile(work / "code.txt"), "0\n") << ReadHostFile(work / "out.txt");
    EXPECT_EQ(ReadHostFile(work / "R.TXT"), expected);
  }
}

// Two merges at once into the user's name database follow one another:
// the database ends with the names of both lists.
TEST(HostBoundary, ConcurrentMergesFollowOneAnother) {
  TempFolder scratch;
  const std::string settings = "XDG_DATA_HOME=" + Quoted(scratch.path() / "data");
  std::string script;
  for (const char* vendor : {"0500 Alpha", "3000 Omega"}) {
    fs::path work = scratch.path() / std::string(vendor, 4);
    fs::create_directories(work);
    std::ofstream(work / "NEW.LST")
        << "TALVIK\nVendor " << vendor << " Vendor\n  0001 " << vendor << " device\n";
    script += "(cd " + Quoted(work) + " && " + settings + " " + Quoted(Hmtalvik()) +
              " -m NEW.LST </dev/null >out.txt 2>&1; echo $? >code.txt) & ";
  }
  auto all = RunCommand(script + "wait");
  ASSERT_EQ(all.exitCode, 0) << all.output;
  for (const char* id : {"0500", "3000"})
    EXPECT_EQ(ReadHostFile(scratch.path() / id / "code.txt"), "0\n")
        << ReadHostFile(scratch.path() / id / "out.txt");
  std::string database = ReadHostFile(scratch.path() / "data" / "hmpc" / "TALVIK" / "TALVIK.DAT");
  EXPECT_NE(database.find("Vendor 0500 Alpha Vendor"), std::string::npos) << database;
  EXPECT_NE(database.find("Vendor 3000 Omega Vendor"), std::string::npos) << database;
  // The kit's own database is untouched.
  EXPECT_EQ(ReadHostFile(Hmtalvik().parent_path() / "TALVIK.DAT"),
            ReadHostFile(testing_support::SourceDir() / "data" / "dos" / "TALVIK.DAT"));
}

// 20 merges at once from one start folder, each run's DOS current directory
// on the data folder (Y:\) or the start folder (Z:\), as a parent run hands
// it to its child: the folder lock holds whichever path names the database,
// so every vendor arrives.
TEST(HostBoundary, ParallelMergesKeepEveryVendorWhateverTheCurrentDirectory) {
  constexpr int kMerges = 20;
  for (const char* directory : {"Y:\\", "Z:\\"}) {
    SCOPED_TRACE(directory);
    TempFolder scratch;
    fs::path work = scratch.path() / "work";
    fs::create_directories(work);
    std::string script;
    for (int n = 0; n < kMerges; ++n) {
      char vendor[5];
      std::snprintf(vendor, sizeof vendor, "%04X", 0x0A00 + n);
      std::ofstream(work / ("V" + std::to_string(n) + ".LST"))
          << "TALVIK\nVendor " << vendor << " Parallel " << n << "\n";
      script += "(cd " + Quoted(work) + " && XDG_DATA_HOME=" + Quoted(scratch.path() / "data") +
                " HMPC_DOS_CWD='" + directory + "' " + Quoted(Hmtalvik()) + " -m 'Z:\\V" +
                std::to_string(n) + ".LST' </dev/null >out" + std::to_string(n) +
                ".txt 2>&1; echo $? >code" + std::to_string(n) + ".txt) & ";
    }
    auto all = RunCommand(script + "wait");
    ASSERT_EQ(all.exitCode, 0) << all.output;
    std::string database = ReadHostFile(scratch.path() / "data" / "hmpc" / "TALVIK" / "TALVIK.DAT");
    for (int n = 0; n < kMerges; ++n) {
      const std::string number = std::to_string(n);
      EXPECT_EQ(ReadHostFile(work / ("code" + number + ".txt")), "0\n")
          << ReadHostFile(work / ("out" + number + ".txt"));
      EXPECT_NE(database.find(" Parallel " + number + "\r\n"), std::string::npos)
          << "vendor " << number << " lost";
    }
  }
}

// The report goes where the user started, under whatever name; the run
// leaves nothing else there, and nothing in TMPDIR.
TEST(HostBoundary, WritesLandOnlyInTheStartFolder) {
  TempFolder scratch;
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  fs::path work = scratch.path() / "work", temporary = scratch.path() / "tmp";
  fs::create_directories(work);
  fs::create_directories(temporary);
  const bool rootReport = fs::exists("/REPORT.TXT"), rootNoview = fs::exists("/NOVIEW");
  const std::string settings = "TMPDIR=" + Quoted(temporary) + " XDG_RUNTIME_DIR=";
  auto run = RunHminfo(work, profile, "'\\REPORT.TXT' /NOVIEW", settings);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  run = RunHminfo(work, profile, "/NOVIEW", settings);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(fs::exists("/REPORT.TXT"), rootReport);
  EXPECT_EQ(fs::exists("/NOVIEW"), rootNoview);
  EXPECT_EQ(ReadHostFile(work / "REPORT.TXT"), ExpectedDefaultReport());
  EXPECT_EQ(ReadHostFile(work / "NOVIEW"), ExpectedDefaultReport());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"NOVIEW", "REPORT.TXT"}));
  EXPECT_TRUE(fs::is_empty(temporary)) << "the run's private folder is left";
}

// A report named after a device goes to the device, as on the PC: NUL
// nowhere, CON to the screen, AUX nowhere; no file in the start folder.
TEST(HostBoundary, AReportNamedAfterADeviceIsNoFile) {
  TempFolder scratch;
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  struct Case {
    const char* report;
    bool onScreen;
  };
  for (const Case& c :
       {Case{"NUL", false}, Case{"nul.txt", false}, Case{"AUX.RPT", false}, Case{"CON", true}}) {
    SCOPED_TRACE(c.report);
    fs::path work = scratch.path() / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    auto run = RunHminfo(work, profile, std::string(c.report) + " /NOVIEW");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(run.output.find("report saved as"), std::string::npos) << run.output;
    // The screen shows the report's title as it is compiled; saved to CON,
    // the whole report follows with its title again.
    const std::string title = "== System Configuration Report";
    std::size_t titles = 0;
    for (std::size_t at = run.output.find(title); at != std::string::npos;
         at = run.output.find(title, at + 1))
      ++titles;
    EXPECT_EQ(titles, c.onScreen ? 2u : 1u) << run.output;
  }
}

TEST(HostBoundary, ADeletedStartFolderStopsTheRun) {
  TempFolder scratch;
  fs::path gone = scratch.path() / "gone";
  fs::create_directories(gone);
  const bool rootReport = fs::exists("/HMINFO.TXT");
  auto run = RunCommand("cd " + Quoted(gone) + " && rmdir " + Quoted(gone) + " && " +
                        Quoted(Hminfo()) + " HMINFO.TXT /NOVIEW </dev/null");
  EXPECT_EQ(run.exitCode, 73) << run.output;
  EXPECT_NE(run.output.find("the folder the run was started from"), std::string::npos)
      << run.output;
  EXPECT_EQ(fs::exists("/HMINFO.TXT"), rootReport);
}

TEST(HostBoundary, NeedsNeitherHomeNorAWorkingTmpdir) {
  TempFolder scratch;
  auto run = RunCommand("cd " + Quoted(scratch.path()) +
                        " && env -u HOME -u XDG_RUNTIME_DIR -u XDG_DATA_HOME TMPDIR=/nonexistent " +
                        Quoted(Hmtalvik()) + " -t '*' </dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Intel"), std::string::npos) << run.output;
}

// A merge whose data folder cannot be used says which folder and why, on
// the Linux side, besides the DOS program's own words and exit code.
struct NoDataFolder {
  const char* name;
  const char* home;  // "env" words for HOME, XDG_DATA_HOME unset; @ is the start folder
  const char* why;   // after "no data folder for Y:\TALVIK.BAK: "
};

// `text` with each @ replaced by `folder`.
std::string WithFolder(std::string text, const fs::path& folder) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;)
    text.replace(at, 1, folder.string());
  return text;
}

class MergeWithoutDataFolder : public ::testing::TestWithParam<NoDataFolder> {};

TEST_P(MergeWithoutDataFolder, SaysWhy) {
  TempFolder scratch;
  std::ofstream(scratch.path() / "NEW.LST") << "TALVIK\nVendor 0500 Low Vendor\n";
  std::ofstream(scratch.path() / "FILE") << "not a folder\n";
  auto run = RunCommand("cd " + Quoted(scratch.path()) + " && env -u XDG_DATA_HOME " +
                        WithFolder(GetParam().home, scratch.path()) + " " + Quoted(Hmtalvik()) +
                        " -m NEW.LST </dev/null");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(run.output, std::string("virtual PC: no data folder for Y:\\TALVIK.BAK: ") +
                            WithFolder(GetParam().why, scratch.path()) +
                            "\nUnable to backup TALVIK.DAT\n"
                            "hmtalvik: the backup of TALVIK.DAT failed (exit 1)\n");
  EXPECT_FALSE(fs::exists(scratch.path() / "gone")) << "a missing HOME was made";
}

INSTANTIATE_TEST_SUITE_P(
    Homes, MergeWithoutDataFolder,
    ::testing::Values(
        NoDataFolder{"NoHome", "-u HOME",
                     "neither XDG_DATA_HOME nor HOME names a folder (an absolute path)"},
        NoDataFolder{"RelativeHome", "HOME=home", "HOME (home) is no absolute path"},
        NoDataFolder{"MissingHome", "HOME=@/gone", "HOME (@/gone): No such file or directory"},
        NoDataFolder{"HomeIsAFile", "HOME=@/FILE", "HOME (@/FILE): Not a directory"}),
    [](const auto& p) { return std::string(p.param.name); });

// Out of file handles: at some limit the run starts but the backup cannot be
// opened; whenever that is so, the data folder is named.
TEST(HostBoundary, AMergeOutOfFileHandlesSaysWhy) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' run-time needs file handles of its own to check memory (a "
                  "pipe), and there are none left";
#endif
  TempFolder scratch;
  std::ofstream(scratch.path() / "NEW.LST") << "TALVIK\nVendor 0500 Low Vendor\n";
  const std::string merge = Quoted(Hmtalvik()) + " -m NEW.LST";
  const fs::path data = scratch.path() / "data";
  int backupFailures = 0;
  for (int limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE(limit);
    fs::remove_all(data);
    // A profile of shallow drives: the default's deep C: tree needs more
    // handles to check at start than the merge needs later.
    auto run = RunCommand(
        "cd " + Quoted(scratch.path()) + " && HMPC_MACHINE=pc-p2 XDG_DATA_HOME=" + Quoted(data) +
        " sh -c 'ulimit -n " + std::to_string(limit) + " && exec " + merge + "' </dev/null");
    if (run.output.find("Unable to backup TALVIK.DAT") == std::string::npos) continue;
    ++backupFailures;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // The program reads TALVIK.DAT, then writes TALVIK.BAK: either may be the
    // one that finds no handle left.
    auto said = [&](const char* file) {
      return "virtual PC: cannot use the data folder " + (data / "hmpc" / "TALVIK").string() +
             " for Y:\\" + file +
             ": Too many open files\nUnable to backup TALVIK.DAT\n"
             "hmtalvik: the backup of TALVIK.DAT failed (exit 1)\n";
    };
    EXPECT_THAT(run.output, ::testing::AnyOf(said("TALVIK.DAT"), said("TALVIK.BAK")));
  }
  EXPECT_GT(backupFailures, 0) << "no limit let the run start and fail its backup";
}

// The kit, the profile and the start folder below folders that other users
// may only traverse (mode 0711): the whole report all the same. Run as
// another user when this one is root, who reads every folder.
TEST(HostBoundary, FoldersReachableOnlyByTraverse) {
  TempFolder scratch;
  fs::path locked = scratch.path() / "locked";
  fs::create_directories(locked);
  fs::path profile = whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch);
  fs::rename(profile, locked / "pc");
  fs::path work = locked / "work";
  fs::create_directories(work);
  fs::path temporary = scratch.path() / "tmp";
  fs::create_directories(temporary);
  fs::permissions(temporary, fs::perms::all | fs::perms::sticky_bit);
  std::string as;
  if (::geteuid() == 0) {
    if (RunCommand("setpriv --version").exitCode != 0) GTEST_SKIP() << "no setpriv";
    fs::permissions(work, fs::perms::all);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent ";
    // A build below a folder of root's own (mode 0700, as mktemp makes them)
    // is out of the other user's reach whatever this test does.
    if (RunCommand(as + "test -x " + Quoted(Hminfo())).exitCode != 0)
      GTEST_SKIP() << "user 65534 cannot reach " << Hminfo() << " (a folder above it is private)";
  } else {
    fs::permissions(locked, fs::perms::owner_write | fs::perms::owner_exec);  // no listing
  }
  auto run = RunCommand("cd " + Quoted(work) + " && " + as + "TMPDIR=" + Quoted(temporary) +
                        " XDG_RUNTIME_DIR= HMPC_MACHINE=" + Quoted(locked / "pc") + " " +
                        Quoted(Hminfo()) + " R.TXT /NOVIEW </dev/null");
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadHostFile(work / "R.TXT"), ExpectedDefaultReport());
}

}  // namespace
