// HMPC_KEEP names a folder of its own: one that is, holds or lies inside
// the machine profile, the DOS tools folder, the user's data folder or the
// root is refused before anything is written (exit 64, one line), as is a
// link that leads nowhere; a missing HOME is never made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::RunCommand;

// Every file below `folder`, as paths relative to it.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // A folder that is missing yields an empty list instead of an exception.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    files.push_back(it->path().lexically_relative(folder).string());
  // Directory order is unspecified; sorted, a list from before a run can be compared with one from
  // after it. Only paths are compared, so a file changed in place does not show.
  std::sort(files.begin(), files.end());
  return files;
}

class KeepFolder : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Work());
    // Made beforehand so that the cases for the data folder and for TALVIK inside it name folders
    // that exist.
    fs::create_directories(Data() / "hmpc" / "TALVIK");
    // The copy below makes Profile() itself but not its parent folders.
    fs::create_directories(Profile().parent_path());
    // The tests aim kept folders at the profile, so they work on a copy: a run that wrongly wrote
    // there would not touch the shipped one.
    fs::copy(testing_support::SourceDir() / "machines" / "default", Profile(),
             fs::copy_options::recursive);
  }
  fs::path Work() const { return scratch_.path() / "work"; }
  fs::path Profile() const { return scratch_.path() / "pcs" / "pc"; }
  fs::path Data() const { return scratch_.path() / "data"; }
  // Unlike the profile, this is the real folder and not a copy, so a test must not change it.
  fs::path Kit() const { return testing_support::DosDir(); }

  // "hminfo R.TXT /NOVIEW" on the profile copy, with `environment` set.
  testing_support::CommandOutcome Run(const std::string& environment,
                                      const std::string& command = "hminfo R.TXT /NOVIEW") {
    // `environment` comes after the fixed settings, and env lets the later of two assignments win,
    // so a test can override them. `command` is joined to the quoted folder outside its quotes, so
    // the shell still splits its arguments.
    return RunCommand("cd " + Quoted(Work()) + " && env HMPC_MACHINE=" + Quoted(Profile()) +
                      " XDG_DATA_HOME=" + Quoted(Data()) + " " + environment + " " +
                      Quoted(testing_support::BinDir()) + "/" + command + " </dev/null");
  }

  testing_support::TempFolder scratch_;
};

struct RefusedCase {
  const char* name;
  // The keep folder: "{profile}", "{kit}", "{data}" stand for those folders.
  const char* keep;
  const char* says;  // what the one line says after "HMPC_KEEP=<keep> "
};

class RefusedKeepFolder : public KeepFolder, public testing::WithParamInterface<RefusedCase> {
 protected:
  // Used for both the keep folder and the expected message, so the two always name a folder in the
  // same way.
  std::string Expand(std::string text) const {
    // The first pair spells out its type, which the shorter ones after it take over.
    for (const auto& [mark, folder] : {std::pair<std::string, fs::path>{"{profile}", Profile()},
                                       {"{kit}", Kit()},
                                       {"{data}", Data()}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), fs::canonical(folder).string());
    return text;
  }
};

TEST_P(RefusedKeepFolder, IsSaidInOneLineAndNothingIsWritten) {
  const RefusedCase& c = GetParam();
  const std::string keep = Expand(c.keep);
  const std::vector<std::string> profileBefore = Listing(Profile()), dataBefore = Listing(Data());
  // The file may be there already from something else, so the test asks that this run changes
  // nothing, not that the file is absent.
  const bool rootKeptBefore = fs::exists("/.hmpc-profile");
  auto run = Run("HMPC_KEEP=" + Quoted(keep));
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_EQ(run.output, "virtual PC: HMPC_KEEP=" + keep + " " + Expand(c.says) + "\n");
  EXPECT_EQ(Listing(Profile()), profileBefore);
  // The shared kit, which other tests run from meanwhile: what a kept view
  // would have put there.
  for (const fs::path& folder : {Kit(), Kit() / "TALVIK"})
    for (const char* name : {".hmpc-profile", ".hmpc-view", "drive_c"})
      EXPECT_FALSE(fs::exists(folder / name)) << folder / name;
  EXPECT_EQ(Listing(Data()), dataBefore);
  // An empty work folder means that not even the report R.TXT was begun.
  EXPECT_EQ(Listing(Work()), std::vector<std::string>{});
  EXPECT_EQ(fs::exists("/.hmpc-profile"), rootKeptBefore);
}

// The three wordings follow from where the folder really lies. "{profile}/drive_c/.." comes back
// to the profile and "is" it; "{profile}/.." is the folder above and "holds" it; drive_c/KEPT
// "lies inside" it. The data folder meant is {data}/hmpc, so {data} itself "holds" it.
INSTANTIATE_TEST_SUITE_P(
    Overlaps, RefusedKeepFolder,
    testing::Values(
        RefusedCase{"Profile", "{profile}",
                    "is the machine profile {profile}; a kept folder lies apart from it"},
        RefusedCase{"ProfileDrive", "{profile}/drive_c",
                    "lies inside the machine profile {profile}; a kept folder lies apart from it"},
        RefusedCase{"NewFolderInProfile", "{profile}/drive_c/KEPT",
                    "lies inside the machine profile {profile}; a kept folder lies apart from it"},
        RefusedCase{"ProfileThroughDots", "{profile}/drive_c/..",
                    "is the machine profile {profile}; a kept folder lies apart from it"},
        RefusedCase{"FolderOfProfiles", "{profile}/..",
                    "holds the machine profile {profile}; a kept folder lies apart from it"},
        RefusedCase{"Kit", "{kit}",
                    "is the DOS tools folder {kit}; a kept folder lies apart from it"},
        RefusedCase{"DumperFolder", "{kit}/TALVIK",
                    "lies inside the DOS tools folder {kit}; a kept folder lies apart from it"},
        RefusedCase{"DataFolder", "{data}/hmpc",
                    "is the data folder {data}/hmpc; a kept folder lies apart from it"},
        RefusedCase{"DumperData", "{data}/hmpc/TALVIK",
                    "lies inside the data folder {data}/hmpc; a kept folder lies apart from it"},
        RefusedCase{"DataHome", "{data}",
                    "holds the data folder {data}/hmpc; a kept folder lies apart from it"},
        RefusedCase{"Root", "/", "is the root folder; name a folder of its own"}),
    testing_support::CaseName{});

TEST_F(KeepFolder, ALinkThatLeadsNowhereIsSaidSo) {
  // A link can be made without its target; neither "gone" nor "view" exists.
  fs::create_symlink(scratch_.path() / "gone" / "view", scratch_.path() / "link");
  auto run = Run("HMPC_KEEP=" + Quoted(scratch_.path() / "link"));
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_EQ(run.output, "virtual PC: HMPC_KEEP=" + (scratch_.path() / "link").string() +
                            " is a link to " + (scratch_.path() / "gone" / "view").string() +
                            ", which does not exist\n");
  // Following the link to make the folder would have left "gone" behind.
  EXPECT_FALSE(fs::exists(scratch_.path() / "gone"));
}

TEST_F(KeepFolder, AFileInTheWayIsNoFolder) {
  testing_support::TempFolder other;
  const fs::path file = other.Write("view", "mine");
  auto run = Run("HMPC_KEEP=" + Quoted(file));
  // 73, not the 64 of a refused place: the place is allowed, but a folder cannot be made there.
  EXPECT_EQ(run.exitCode, 73) << run.output;
  EXPECT_EQ(run.output, "virtual PC: HMPC_KEEP folder " + file.string() + ": not a folder\n");
  EXPECT_EQ(testing_support::ReadHostFile(file), "mine");
}

TEST_F(KeepFolder, AFolderApartIsMadeAndKept) {
  // "view" does not exist yet and lies beside the profile, data and work folders, so it overlaps
  // none of them.
  auto run = Run("HMPC_KEEP=" + Quoted(scratch_.path() / "view"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The refusal tests look for this same file name to tell that a folder was used as a kept one.
  EXPECT_TRUE(fs::is_regular_file(scratch_.path() / "view" / ".hmpc-profile"));
}

// Neither a kept folder below a missing HOME nor the data folder a merge
// would keep there makes it.
TEST_F(KeepFolder, AMissingHomeIsNotMade) {
  // Only the path is named; the folder is deliberately not created.
  const fs::path home = scratch_.path() / "home";
  // Run still sets XDG_DATA_HOME, so the kept folder is the only thing here that would need the
  // missing home.
  auto kept = Run("HOME=" + Quoted(home) + " HMPC_KEEP=" + Quoted(home / "view"));
  EXPECT_EQ(kept.exitCode, 73) << kept.output;
  EXPECT_EQ(kept.output, "virtual PC: HMPC_KEEP folder " + (home / "view").string() +
                             ": no folder " + home.string() + " to make it in\n");
  testing_support::TempFolder lists;
  lists.Write("NEW.LST", "TALVIK\nVendor 0500 Low Vendor\n");
  // Run is not used because it sets XDG_DATA_HOME. With that variable removed, the data folder
  // falls back to a place below HOME, which is the case wanted here.
  auto merge =
      RunCommand("cd " + Quoted(lists.path()) + " && env -u XDG_DATA_HOME HOME=" + Quoted(home) +
                 " " + Quoted(testing_support::BinDir() / "hmtalvik") + " -m NEW.LST </dev/null");
  EXPECT_NE(merge.exitCode, 0) << merge.output;
  // Checked once at the end, this covers both runs: neither may have made the folder.
  EXPECT_FALSE(fs::exists(home)) << merge.output;
}

}  // namespace
