// The merge command "-m" on a virtual PC: TALVIK.DAT and its backup in
// C:\TOOLS, the lists in C:\NEW, the temporary file in the current directory
// C:\. The lists and the expected databases are the files in fixtures/.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/pcidump/talvik_run.h"

namespace {

namespace fs = std::filesystem;

// The fixture's text as the program writes it: every line end CR LF.
std::string AsDosText(const std::string& text) {
  // Puts a CR before each LF and copies the rest unchanged, so "a\n" becomes "a\r\n". The text
  // passed in must have bare LF line ends: "a\r\n" would come out as "a\r\r\n".
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos;
}

std::string Fixture(const std::string& name) {
  return testing_support::ReadHostFile(testing_support::SourceDir() / "tests/merge/fixtures" /
                                       name);
}

// Standard error without the program's opening line.
std::string Complaints(const pci_fixture::TalvikRun& run) {
  // When there is no LF, find gives npos and npos + 1 wraps to 0, so the whole text is kept
  // instead of substr throwing.
  return run.err.substr(run.err.find('\n') + 1);
}

// A virtual PC with the fixture database and lists on drive C:.
class MergeDisk {
 public:
  MergeDisk() {
    fs::create_directories(C() / "NEW");
    // The lists and the database go in with the fixtures' own line ends, not passed through
    // AsDosText.
    for (const char* list : {"AROUND.LST", "TAVRINS.LST", "COMMENTS.LST"})
      talvik.Write("NEW/" + std::string(list), Fixture(list));
    talvik.Write("TOOLS/TALVIK.DAT", Fixture("TALVIK.DAT"));
    // TempFileLeft searches the root of C:, so the program has to run with that as its current
    // directory.
    talvik.dos().SetCurrentDirectory("C:\\");
  }
  fs::path C() { return talvik.pci().folder() / "C"; }
  std::string Database() { return testing_support::ReadHostFile(C() / "TOOLS/TALVIK.DAT"); }
  void WriteDatabase(const std::string& text) { talvik.Write("TOOLS/TALVIK.DAT", text); }
  // Replaces the one list that the failure cases merge, so a case can spoil the list without
  // changing the command line.
  void WriteList(const std::string& text) { talvik.Write("NEW/AROUND.LST", text); }
  // A folder under a file's name is how the failure cases make creating that file fail.
  void MakeFolder(const std::string& relative) { fs::create_directories(C() / relative); }
  void RemoveDatabase() { fs::remove(C() / "TOOLS/TALVIK.DAT"); }
  // Matches on the name alone, so a folder called TALVIK.$$$ counts too. Cases that plant such a
  // folder need is_regular_file instead.
  bool TempFileLeft() {
    for (const auto& entry : fs::directory_iterator(C()))
      if (entry.path().filename() == "TALVIK.$$$") return true;
    return false;
  }

  pci_fixture::Talvik talvik{{}, "", "", std::nullopt};
};

struct MergeCase {
  const char* what;
  std::vector<std::string> args;
  int code;
  const char* complaints;
  const char* database;  // fixture the database ends as; nullptr: unchanged
};

TEST(MergeCommand, ListsMergedOrRefused) {
  MergeDisk disk;
  const std::string kAround = "C:\\NEW\\AROUND.LST", kTavrins = "C:\\NEW\\TAVRINS.LST",
                    kComments = "C:\\NEW\\COMMENTS.LST";
  // Lists merged before a failing one stay merged: AROUND, MISSING, TAVRINS ends as AROUND.OUT,
  // neither the original nor BOTH.OUT.
  const MergeCase cases[] = {
      {"no file named", {"-m"}, 0, "", nullptr},
      {"vendors below, between and above", {"-m", kAround}, 0, "", "AROUND.OUT"},
      {"a Tavrin's-format list", {"-m", kTavrins}, 0, "", "TAVRINS.OUT"},
      {"two lists, one after the other", {"-m", kAround, kTavrins}, 0, "", "BOTH.OUT"},
      {"a list of comments only",
       {"-m", kComments},
       2,
       "error copying initial comments\nUnable to merge new data!\n",
       nullptr},
      {"the second of two lists fails",
       {"-m", kAround, kComments},
       2,
       "error copying initial comments\nUnable to merge new data!\n",
       "AROUND.OUT"},
      {"a missing list: the ones after it are not tried",
       {"-m", kAround, "C:\\NEW\\MISSING.LST", kTavrins},
       2,
       "",
       "AROUND.OUT"},
      {"an empty name", {"-m", ""}, 2, "", nullptr},
  };
  const std::string original = Fixture("TALVIK.DAT");
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The disk is shared by all cases, so the database is put back first; otherwise one case's
    // merged result would be the next one's input.
    disk.WriteDatabase(original);
    auto run = disk.talvik.Run(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(Complaints(run), c.complaints);
    // Without -v standard output stays empty, even when the merge fails; the complaints go to
    // standard error.
    EXPECT_EQ(run.out, "");
    // An unchanged database must keep its own bytes, line ends included, while a merged one is
    // compared in its CR LF form.
    EXPECT_EQ(disk.Database(), c.database ? AsDosText(Fixture(c.database)) : original);
    // The backup holds the state before the first list, even after two merges; one taken before
    // each list would hold AROUND.OUT here. The first case starts with no backup, so it also shows
    // that "-m" without a list makes one.
    EXPECT_EQ(testing_support::ReadHostFile(disk.C() / "TOOLS/TALVIK.BAK"), AsDosText(original));
    EXPECT_FALSE(disk.TempFileLeft());
  }
}

// setUp breaks one thing on a good disk before the run; the exit code is 1 where no backup could
// be made and 2 where the merge itself failed.
struct FailureCase {
  const char* what;
  std::function<void(MergeDisk&)> setUp;
  int code;
  const char* complaints;
};

TEST(MergeCommand, EveryFailureLeavesTheDatabaseAsItWas) {
  const FailureCase cases[] = {
      {"no database", [](MergeDisk& m) { m.RemoveDatabase(); }, 1, "Unable to backup TALVIK.DAT\n"},
      {"the backup cannot be created", [](MergeDisk& m) { m.MakeFolder("TOOLS/TALVIK.BAK"); }, 1,
       "Unable to backup TALVIK.DAT\n"},
      {"the temporary file cannot be created", [](MergeDisk& m) { m.MakeFolder("TALVIK.$$$"); }, 2,
       "Unable to open temporary file for merge\n"},
      {"a database without signature",
       [](MergeDisk& m) { m.WriteDatabase("Vendor 1000 Unsigned\n"); }, 2,
       "Invalid TALVIK.DAT\ninvalid signature in TALVIK.DAT\nUnable to merge new data!\n"},
      {"a database that ends within its leading comments",
       [](MergeDisk& m) { m.WriteDatabase("TALVIK\n; nothing else\n"); }, 2,
       "error writing new header\nUnable to merge new data!\n"},
      {"a database whose body starts with a stray line",
       [](MergeDisk& m) { m.WriteDatabase("TALVIK\n; c\nstray line\n"); }, 2,
       "non-empty line found, but it is not a vendor ID line!\nempty data file!\n"
       "Unable to merge new data!\n"},
      {"a list whose body starts with a device line",
       [](MergeDisk& m) { m.WriteList("TALVIK\n; c\n  0001 device first\n"); }, 2,
       "non-empty line found, but it is not a vendor ID line!\nempty data file!\n"
       "Unable to merge new data!\n"},
      {"an empty list", [](MergeDisk& m) { m.WriteList(""); }, 2,
       "error copying initial comments\nUnable to merge new data!\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each case, because a setUp may remove the database or leave a folder that
    // would spoil the next case.
    MergeDisk disk;
    c.setUp(disk);
    const bool hadDatabase = fs::exists(disk.C() / "TOOLS/TALVIK.DAT");
    // Read after setUp, since several cases rewrite the database and it is that text the run must
    // leave alone.
    const std::string before = hadDatabase ? disk.Database() : "";
    auto run = disk.talvik.Run({"-m", "C:\\NEW\\AROUND.LST"});
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(Complaints(run), c.complaints);
    // Also checks that a run without a database does not create one.
    EXPECT_EQ(fs::exists(disk.C() / "TOOLS/TALVIK.DAT"), hadDatabase);
    if (hadDatabase) {
      EXPECT_EQ(disk.Database(), before);
    }
    // One of these cases has a folder named TALVIK.BAK, which is still there afterwards, so the
    // check is for a regular file and not for mere existence.
    if (c.code == 1) {
      EXPECT_FALSE(fs::is_regular_file(disk.C() / "TOOLS/TALVIK.BAK"));
    }
    // TempFileLeft would report the folder planted by the temporary file case, hence the test for
    // a regular file.
    EXPECT_FALSE(fs::is_regular_file(disk.C() / "TALVIK.$$$"));
  }
}

TEST(MergeCommand, UnsignedDatabaseShowsItsSignatureWhenVerbose) {
  MergeDisk disk;
  // The signature shown is "Vendor", the first six characters of this line, as many as TALVIK has.
  // The same database without -v gives the same complaints less that line.
  disk.WriteDatabase("Vendor 1000 Unsigned\n");
  auto run = disk.talvik.Run({"-v", "-m", "C:\\NEW\\AROUND.LST"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(Complaints(run),
            "Invalid TALVIK.DAT\nFile Signature: \"Vendor\"\ninvalid signature in TALVIK.DAT\n"
            "Unable to merge new data!\n");
}

TEST(MergeCommand, VerboseProgressGoesToStandardOutput) {
  MergeDisk disk;
  auto run = disk.talvik.Run({"-v", "-m", "C:\\NEW\\AROUND.LST", "C:\\NEW\\TAVRINS.LST"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(Complaints(run), "");
  // Each comment line is shown behind one added tab: the blank line appears as "\t\n", and the
  // two-tab line has three tabs. It is shown as read, although the merged file has a ";" in place
  // of its first tab.
  EXPECT_EQ(run.out,
            // the first list: the database's comments, the format, the list's comments
            "copying initial comments:\n"
            "\t; names of the test machine\n"
            "\t; second leading comment\n"
            "\t\n"
            "new data file is in TALVIK format\n"
            "copying initial comments:\n"
            "\t; vendors below, between and above those of the database\n"
            // the second list, merged into the result of the first
            "copying initial comments:\n"
            "\t; names of the test machine\n"
            "\t; second leading comment\n"
            "\t\n"
            "\t; vendors below, between and above those of the database\n"
            "new data file is in Tavrin's format\n"
            "copying initial comments:\n"
            "\t; a list in the Tavrin's format\n"
            "\t\t\ttwo-tab line among the leading comments\n");
  // The same result as the quiet run over these two lists, so -v changes what is shown and not
  // what is written.
  EXPECT_EQ(disk.Database(), AsDosText(Fixture("BOTH.OUT")));
}

}  // namespace
