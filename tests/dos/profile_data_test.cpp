// What a profile supplies is data: its batch files do not run, nor those of
// the start folder (only the kit's run, as its programs do), its printer file
// stays on its own drives, and its current directory is on one of them. So
// nothing a profile holds reaches the user's name database (Y:) or the
// folder the run was started from (Z:).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/whole_report.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::ReadHostFile;
using testing_support::RunCommand;
using testing_support::TempFolder;

// A batch file that would overwrite the user's database and leave a file in
// the start folder.
constexpr const char* kHostileBatch =
    "@ECHO OFF\r\nECHO lost > Y:\\TALVIK.DAT\r\nECHO made > Z:\\FROMPROF.TXT\r\n";
constexpr const char* kDatabase = "TALVIK ;<<-- signature - DO NOT CHANGE\r\n; merged\r\n";

// The default machine run from a start folder of its own, with a merged name
// database in the user's data folder.
class ProfileData : public ::testing::Test {
 protected:
  ProfileData() {
    fs::create_directories(work_);
    fs::create_directories(database_.parent_path());
    std::ofstream(database_, std::ios::binary) << kDatabase;
  }

  void AddToProfile(const std::string& toml) {
    std::ofstream(profile_ / "machine.toml", std::ios::app) << "\n" << toml;
  }
  void ReplaceInProfile(const std::string& from, const std::string& to) {
    std::string toml = ReadHostFile(profile_ / "machine.toml");
    ASSERT_NE(toml.find(from), std::string::npos) << from;
    toml.replace(toml.find(from), from.size(), to);
    std::ofstream(profile_ / "machine.toml", std::ios::trunc) << toml;
  }
  void PlantIn(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  testing_support::CommandOutcome RunHminfo() {
    return RunCommand(
        "cd " + Quoted(work_) + " && XDG_DATA_HOME=" + Quoted(scratch_.path()) +
        " HMPC_MACHINE=" + Quoted(profile_) + " HMPC_KEEP=" + Quoted(scratch_.path() / "kept") +
        " " + Quoted(testing_support::DosDir() / "HMINFO.EXE") + " R.TXT /NOVIEW </dev/null");
  }

  // "/C ASPI.BAT" found a batch file that is not the kit's: HMINFO then has
  // no ASPI.TXT to read and stops, as on a PC without the ASPI tool.
  static void ExpectBatchRefused(const testing_support::CommandOutcome& run) {
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Bad command or file name"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error: Reading file C:\\ASPI.TXT"), std::string::npos) << run.output;
  }

  // Nothing of the user's changed: the database as it was, no file of the
  // profile's in the start folder.
  void ExpectUserFoldersUntouched() {
    EXPECT_EQ(ReadHostFile(database_), kDatabase);
    EXPECT_FALSE(fs::exists(work_ / "FROMPROF.TXT"));
  }

  TempFolder scratch_;
  fs::path profile_ =
      whole_report::PinnedProfile(whole_report::ShippedProfile("default"), scratch_);
  fs::path work_ = scratch_.path() / "work";
  fs::path database_ = scratch_.path() / "hmpc" / "TALVIK" / "TALVIK.DAT";
};

TEST_F(ProfileData, AProfileBatchFileDoesNotRun) {
  ReplaceInProfile("[dos]\n", "[dos]\ncurrent_directory = \"C:\\\\\"\n");
  PlantIn(profile_ / "drive_c", "ASPI.BAT", kHostileBatch);
  PlantIn(profile_ / "drive_c", "ASPI-ID.EXE", "MZ");
  ExpectBatchRefused(RunHminfo());
  ExpectUserFoldersUntouched();
}

TEST_F(ProfileData, AStartFolderBatchFileDoesNotRun) {
  PlantIn(work_, "ASPI.BAT", kHostileBatch);
  ExpectBatchRefused(RunHminfo());
  ExpectUserFoldersUntouched();
  // The kit's own batch file runs: without one in the way, the SCSI drive is named.
  fs::remove(work_ / "ASPI.BAT");
  auto run = RunHminfo();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("Bad command or file name"), std::string::npos) << run.output;
  EXPECT_NE(ReadHostFile(work_ / "R.TXT").find("ST34371W"), std::string::npos);
}

// Settings that would point into the user's folders: refused with the
// profile, before anything runs.
struct OffProfileSetting {
  const char* name;
  const char* from;  // in the shipped profile
  const char* to;
  const char* refusal;  // key and message after "machine.toml:<line>: "
};

class OffProfileSettings : public ProfileData,
                           public ::testing::WithParamInterface<OffProfileSetting> {};

TEST_P(OffProfileSettings, AreRefused) {
  const OffProfileSetting& c = GetParam();
  ReplaceInProfile(c.from, c.to);
  auto run = RunHminfo();
  EXPECT_EQ(run.exitCode, 78) << run.output;
  EXPECT_NE(run.output.find((profile_ / "machine.toml").string() + ":"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(work_ / "R.TXT"));
  ExpectUserFoldersUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OffProfileSettings,
    ::testing::Values(
        OffProfileSetting{"PrinterOnY", "file = \"PRINTER.TXT\"", "file = \"Y:\\\\TALVIK.DAT\"",
                          ": printer.file: expected a DOS file name"},
        OffProfileSetting{"PrinterOnZ", "file = \"PRINTER.TXT\"", "file = \"Z:\\\\FROMPROF.TXT\"",
                          ": printer.file: expected a DOS file name"},
        OffProfileSetting{"CurrentDirectoryOnY", "[dos]\n",
                          "[dos]\ncurrent_directory = \"Y:\\\\\"\n",
                          ": dos.current_directory: expected a folder on a drive of the profile"},
        OffProfileSetting{"CurrentDirectoryOnZ", "[dos]\n",
                          "[dos]\ncurrent_directory = \"Z:\\\\\"\n",
                          ": dos.current_directory: expected a folder on a drive of the profile"},
        OffProfileSetting{"CurrentDirectoryWithoutDrive", "[dos]\n",
                          "[dos]\ncurrent_directory = \"\\\\\"\n",
                          ": dos.current_directory: expected a folder on a drive of the profile"}),
    [](const auto& p) { return std::string(p.param.name); });

// The report printed from the viewer (P), with `settings` before the command.
testing_support::CommandOutcome PrintFromTheViewer(const fs::path& work, const fs::path& profile,
                                                   const std::string& settings) {
  return RunCommand("cd " + Quoted(work) + " && printf P | HMPC_MACHINE=" + Quoted(profile) + " " +
                    settings + " " + Quoted(testing_support::DosDir() / "HMINFO.EXE") + " R.TXT");
}

// The default profile's printer file, a plain name, lands on its C: (kept
// with HMPC_KEEP), not in the start folder; the command says where it is.
TEST_F(ProfileData, APlainPrinterFileLandsOnTheProfilesDrive) {
  const fs::path kept = scratch_.path() / "kept";
  auto run = PrintFromTheViewer(work_, profile_, "HMPC_KEEP=" + Quoted(kept));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(work_ / "PRINTER.TXT"));
  std::string printed = ReadHostFile(kept / "drive_c" / "PRINTER.TXT");
  EXPECT_NE(printed.find("SEAGATE ST34371W"), std::string::npos) << printed.substr(0, 200);
  EXPECT_NE(run.output.find("hminfo: printout added to " +
                            (kept / "drive_c" / "PRINTER.TXT").string() + "\n"),
            std::string::npos)
      << run.output;
}

// Without HMPC_KEEP the printout goes with the run: the command says so and
// how to keep it; a run that printed nothing says nothing of a printout.
TEST_F(ProfileData, APrintoutLostWithTheRunIsSaid) {
  auto run = PrintFromTheViewer(work_, profile_, "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(work_ / "PRINTER.TXT"));
  EXPECT_NE(run.output.find("hminfo: the printout went to C:\\PRINTER.TXT, on a drive of the "
                            "virtual PC whose changes this run does not keep; set HMPC_KEEP to a "
                            "folder to keep them, or HMPC_PRINTER to a file\n"),
            std::string::npos)
      << run.output;
  auto quiet = RunHminfo();
  EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find("printout"), std::string::npos) << quiet.output;
}

}  // namespace
