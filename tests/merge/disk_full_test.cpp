// The merge on a full disk: C:\TOOLS, where TALVIK.DAT and TALVIK.BAK live,
// is a small tmpfs in a mount namespace of a child process, so that writes
// there fail as DOS writes fail on a full disk. Skipped where the system
// gives no such namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/pcidump/talvik_run.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDiskSize[] = "size=64k";

void WriteHost(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A list of `vendors` sections from vendor 0x3000 on, each of 100 devices
// with names of 50 characters: about 5.5 KB a section.
std::string BigList(unsigned vendors) {
  std::string text = "TALVIK\n";
  char line[80];
  for (unsigned v = 0; v < vendors; ++v) {
    std::snprintf(line, sizeof line, "Vendor %04X Big vendor\n", 0x3000 + v);
    text += line;
    for (unsigned i = 0; i < 100; ++i) {
      std::snprintf(line, sizeof line, "  %04X %-50.50s\n", i, "device");
      text += line;
    }
  }
  return text;
}

// What the run left, written by the child where the parent can read it.
struct Outcome {
  int code = -1;
  std::string complaints, database, backup;
  bool backupExists = false, tempLeft = false;
};

class FullDisk : public ::testing::Test {
 protected:
  FullDisk() {
    fs::create_directories(C() / "NEW");
    fs::create_directories(results_.path());
  }
  fs::path C() { return talvik_.pci().folder() / "C"; }
  void WriteList(const std::string& name, const std::string& text) {
    talvik_.Write("NEW/" + name, text);
  }

  // Merges with `database` as TALVIK.DAT on the small disk.
  // An older backup, when given, is there before the run.
  std::optional<Outcome> Merge(const std::string& database, const std::vector<std::string>& args,
                               const std::optional<std::string>& oldBackup = std::nullopt) {
    const fs::path tools = C() / "TOOLS", out = results_.path();
    auto code = testing_support::OnSmallDisk(tools, kDiskSize, [&] {
      WriteHost(tools / "TALVIK.DAT", database);
      if (oldBackup) WriteHost(tools / "TALVIK.BAK", *oldBackup);
      talvik_.dos().SetCurrentDirectory("C:\\");
      auto run = talvik_.Run(args);
      WriteHost(out / "code", std::to_string(run.code));
      WriteHost(out / "err", run.err.substr(run.err.find('\n') + 1));
      WriteHost(out / "dat", testing_support::ReadHostFile(tools / "TALVIK.DAT"));
      if (fs::exists(tools / "TALVIK.BAK"))
        WriteHost(out / "bak", testing_support::ReadHostFile(tools / "TALVIK.BAK"));
      if (fs::exists(C() / "TALVIK.$$$")) WriteHost(out / "temp", "");
      return 0;
    });
    if (!code) return std::nullopt;
    EXPECT_EQ(*code, 0) << "the child did not finish";
    Outcome outcome;
    outcome.code = std::stoi(testing_support::ReadHostFile(out / "code"));
    outcome.complaints = testing_support::ReadHostFile(out / "err");
    outcome.database = testing_support::ReadHostFile(out / "dat");
    outcome.backupExists = fs::exists(out / "bak");
    outcome.backup = testing_support::ReadHostFile(out / "bak");
    outcome.tempLeft = fs::exists(out / "temp");
    return outcome;
  }

 private:
  pci_fixture::Talvik talvik_{{}, "", "", std::nullopt};
  testing_support::TempFolder results_;
};

const std::string kDatabase =
    "TALVIK ;<<-- signature - DO NOT CHANGE\r\n"
    "; small database\r\n"
    "Vendor 1000 Middle Vendor\r\n"
    "  0001 Known device\r\n";

TEST_F(FullDisk, CopyBackCutShortRestoresTheStateBeforeTheRun) {
  WriteList("SMALL.LST", "TALVIK\nVendor 0500 Low Vendor\n  0001 Low device\n");
  WriteList("BIG.LST", BigList(20));  // about 110 KB merged: more than the disk
  auto outcome = Merge(kDatabase, {"-m", "C:\\NEW\\SMALL.LST", "C:\\NEW\\BIG.LST"});
  if (!outcome) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(outcome->code, 2);
  EXPECT_EQ(outcome->complaints,
            "Error copying temporary file to TALVIK.DAT!!\nTALVIK.DAT restored from TALVIK.BAK\n");
  // Whole again, as it was before the first list; the backup unchanged.
  EXPECT_EQ(outcome->database, kDatabase);
  EXPECT_EQ(outcome->backup, kDatabase);
  EXPECT_FALSE(outcome->tempLeft);
}

// A database of which a second copy does not fit on the 64 KiB disk.
std::string LargeDatabase() {
  std::string database = kDatabase;
  for (unsigned i = 2; i < 700; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "  %04X %-50.50s\r\n", i, "device");
    database += line;
  }
  EXPECT_GT(database.size(), 33000u);
  return database;
}

TEST_F(FullDisk, BackupCutShortIsDeletedAndNothingIsMerged) {
  const std::string database = LargeDatabase();
  WriteList("SMALL.LST", "TALVIK\nVendor 0500 Low Vendor\n");
  auto outcome = Merge(database, {"-m", "C:\\NEW\\SMALL.LST"});
  if (!outcome) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(outcome->code, 1);
  EXPECT_EQ(outcome->complaints, "Backup of TALVIK.DAT failed!\nUnable to backup TALVIK.DAT\n");
  EXPECT_EQ(outcome->database, database);
  EXPECT_FALSE(outcome->backupExists);
  EXPECT_FALSE(outcome->tempLeft);
}

// The backup that failed goes, the one before it stays: the new one is
// written whole or not at all. The program's messages and code are as ever.
TEST_F(FullDisk, BackupCutShortKeepsTheOlderBackup) {
  const std::string database = LargeDatabase();
  WriteList("SMALL.LST", "TALVIK\nVendor 0500 Low Vendor\n");
  auto outcome = Merge(database, {"-m", "C:\\NEW\\SMALL.LST"}, kDatabase);
  if (!outcome) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(outcome->code, 1);
  EXPECT_EQ(outcome->complaints, "Backup of TALVIK.DAT failed!\nUnable to backup TALVIK.DAT\n");
  EXPECT_EQ(outcome->database, database);
  EXPECT_TRUE(outcome->backupExists);
  EXPECT_EQ(outcome->backup, kDatabase);
  EXPECT_FALSE(outcome->tempLeft);
}

// The same as the user meets it: `hmtalvik -m` with the user's data folder
// full keeps the backup that was there.
TEST(FullDataFolder, FailedBackupKeepsTheOlderOne) {
  testing_support::TempFolder scratch;
  const fs::path data = scratch.path() / "hmpc" / "TALVIK", work = scratch.path() / "work";
  fs::create_directories(data);
  fs::create_directories(work);
  WriteHost(work / "NEW.LST", "TALVIK\nVendor 0500 Low Vendor\n");
  const std::string database = LargeDatabase();
  auto code = testing_support::OnSmallDisk(data, kDiskSize, [&] {
    WriteHost(data / "TALVIK.DAT", database);
    WriteHost(data / "TALVIK.BAK", kDatabase);
    auto run = testing_support::RunCommand(
        "cd " + testing_support::Quoted(work) +
        " && XDG_DATA_HOME=" + testing_support::Quoted(scratch.path()) + " " +
        testing_support::Quoted(testing_support::BinDir() / "hmtalvik") +
        " -m NEW.LST </dev/null >out.txt 2>&1");
    const bool kept = testing_support::ReadHostFile(data / "TALVIK.BAK") == kDatabase &&
                      testing_support::ReadHostFile(data / "TALVIK.DAT") == database;
    return run.exitCode == 0 ? 10 : kept ? run.exitCode : 20;
  });
  if (!code) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(*code, 1) << "10: the merge went through; 20: TALVIK.BAK or TALVIK.DAT changed";
  EXPECT_EQ(testing_support::ReadHostFile(work / "out.txt"),
            "Backup of TALVIK.DAT failed!\nUnable to backup TALVIK.DAT\n"
            "hmtalvik: the backup of TALVIK.DAT failed (exit 1)\n");
}

}  // namespace
