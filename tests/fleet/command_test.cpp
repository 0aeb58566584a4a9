// hmpc fleet and hmpc inventory as a user runs them: the built hmpc, its
// output forms, messages and exit codes, on a SQLite store in the test's
// folder (the store itself is tested on both backends in store_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/capture/fake_host.h"
#include "tests/fleet/store_fixture.h"
#include "tests/support/test_machine.h"

namespace fleet_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::Quoted;
using testing_support::RunCommand;

// Each test runs the built hmpc through the shell and judges it by its exit code, its output and
// the files it leaves. The commands of one test share state through the store file on disk, so
// their order counts: an add must come before the list, show or diff that reads it. AddProfiles
// fills the store with named PCs for tests that need several. ChangedProfileTest adds a machine
// folder that is edited between adds, so that one PC gathers different runs. Tests about where the
// store lies build their own command line, since Hmpc sets HMPC_FLEET_DB.
class FleetCommandTest : public ::testing::Test {
 protected:
  // hmpc with `arguments` in the test's folder, on its store; standard error
  // joined to standard output unless `errors` names a file for it.
  testing_support::CommandOutcome Hmpc(const std::string& arguments,
                                       const std::string& errors = "") {
    // The shell reads `arguments` as it stands, so a caller quotes its own paths and filters and
    // may add redirections or a pipe. The redirections added here come after it and so bind to the
    // last command in it. HMPC_FLEET_DB is set for the command right behind the `&&`.
    return RunCommand("cd " + Quoted(temp_.path()) + " && HMPC_FLEET_DB=" + Quoted(store()) + " " +
                      Quoted(testing_support::BinDir() / "hmpc") + " " + arguments + " </dev/null" +
                      (errors.empty() ? "" : " 2>" + Quoted(temp_.path() / errors)));
  }
  // Gives just the path; the fixture makes no file there, so a test's first command meets a store
  // that does not exist yet.
  fs::path store() const { return temp_.path() / "fleet.sqlite"; }
  // The report of `profile` as a file in the test's folder.
  std::string ReportFile(const std::string& profile) {
    // The file name matters, because hmpc's messages name the report by it ("pc-486.txt: run 1 of
    // lab-1"). A second call for the same profile writes the same bytes again.
    return temp_.Write(profile + ".txt", ReportOf(profile)).string();
  }
  // Each profile's report, under the profile's name.
  void AddProfiles() {
    // --name makes the profile's name the PC's name, which is how later commands can ask for
    // pc-486 or pc-p2. Each PC gets exactly one run, and the cases about missing runs and the
    // export's line count rest on that.
    for (const ProfileReport& report : ProfileReports()) {
      auto added =
          Hmpc("fleet add --name " + report.profile + " " + Quoted(ReportFile(report.profile)));
      // A fatal assertion leaves this helper and not the test that called it, so the test goes on
      // with a store filled in part.
      ASSERT_EQ(added.exitCode, 0) << added.output;
    }
  }

  // gtest builds a new fixture object for each test, so no test sees another's store or reports.
  testing_support::TempFolder temp_;
};

TEST_F(FleetCommandTest, AddListShowAndTheRawReportBack) {
  auto added = Hmpc("fleet add --name lab-1 " + Quoted(ReportFile("pc-486")));
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_THAT(added.output, HasSubstr("pc-486.txt: run 1 of lab-1 (new PC, known by its name)"));
  // No --name this time, yet the answer names lab-1: the same report is recognised as stored and
  // makes no second run. The list below confirms it with 1 under RUNS.
  auto again = Hmpc("fleet add " + Quoted(ReportFile("pc-486")));
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_THAT(again.output, HasSubstr("already stored as run 1 of lab-1"));
  // The redirection inside the arguments takes the report to a file, so it can be compared byte
  // for byte, line ends included.
  auto raw = Hmpc("fleet show lab-1 --raw >" + Quoted(temp_.path() / "back.txt"));
  ASSERT_EQ(raw.exitCode, 0) << raw.output;
  EXPECT_EQ(testing_support::ReadHostFile(temp_.path() / "back.txt"), ReportOf("pc-486"));
  auto list = Hmpc("fleet list");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  // Header and row are matched as one piece, which pins the column widths, the order of the
  // columns and the row following straight on the header.
  EXPECT_THAT(list.output,
              HasSubstr("NAME   LAST INVENTORY       CPU  MHZ  MEMORY  DISKS  CARDS  RUNS\n"
                        "lab-1  2002-03-04T05:06:20  486  100  64      1      5      1\n"));
  auto shown = Hmpc("fleet show lab-1");
  EXPECT_THAT(shown.output, HasSubstr("Memory Size: 64 Mb\n"));
  // The stored report ends its lines with CR LF; the shown form must drop the CR, while --raw
  // above keeps it.
  EXPECT_THAT(shown.output, Not(HasSubstr("\r")));
}

TEST_F(FleetCommandTest, JsonAndCsvEverywhere) {
  AddProfiles();
  // One command line and what its JSON must hold. An empty `member` means the answer is checked
  // for being JSON and no more, as for history, whose answer is an array and has no named members.
  struct FormCase {
    const char* arguments;
    const char* member;  // a member every JSON answer has
  };
  const FormCase json[] = {
      {"fleet list --json", "total"},
      {"fleet find 'memory<100' --json", "pcs"},
      {"fleet show pc-486 --json", "record"},
      {"fleet history pc-486 --json", ""},
      {"fleet find --holders pci=10EC:8029 --json", ""},
      {"fleet changes --json", ""},
  };
  for (const FormCase& c : json) {
    // Standard error goes to a file here, since one message mixed into the output would make it
    // unreadable as JSON.
    auto run = Hmpc(c.arguments, "err.txt");
    ASSERT_EQ(run.exitCode, 0) << c.arguments << ": " << run.output;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, so the
    // assertion below can print the command and its output.
    nlohmann::json parsed = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.arguments << ": " << run.output;
    if (*c.member != '\0') {
      EXPECT_TRUE(parsed.contains(c.member)) << c.arguments;
    }
  }
  // The comparison is with a number, so "memory_mb" given as the string "64" would fail.
  auto names = Hmpc("fleet find 'memory<100' --json", "err.txt");
  EXPECT_EQ(nlohmann::json::parse(names.output)["pcs"][0]["memory_mb"], 64);
  // Export: one JSON document a line, each a run with its record.
  auto exported = Hmpc("fleet export", "err.txt");
  std::istringstream lines(exported.output);
  int count = 0;
  // The count rises after each line read, so it ends as the number of lines. A line that is not
  // JSON throws here and fails the test.
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(nlohmann::json::parse(line).contains("record")) << line;
  }
  // One line for the single run of each PC that AddProfiles stored.
  EXPECT_EQ(count, 5);
  auto csv = Hmpc("fleet export --csv", "err.txt");
  EXPECT_THAT(csv.output, HasSubstr("pc,run,reported_at,added_at,source,cpu,mhz,memory_mb"));
  // The BIOS text has a comma in it, so its field must be in quotes, or the columns after it would
  // shift. The comma and quote at the front show that the quote opens the field.
  EXPECT_THAT(csv.output,
              HasSubstr(",\"Award Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02 / "));
  auto list = Hmpc("fleet list --csv --sort memory", "err.txt");
  EXPECT_THAT(list.output, ::testing::StartsWith("NAME,LAST INVENTORY,CPU,MHZ,MEMORY"));
  EXPECT_THAT(list.output, HasSubstr("\npc-"));
  // Never colour to a pipe, whatever NO_COLOR says.
  EXPECT_THAT(Hmpc("fleet list").output, Not(HasSubstr("\x1b[")));
}

TEST_F(FleetCommandTest, ColourOnlyToATerminalAndNeverWithNoColor) {
  AddProfiles();
  // Without `script` there is no terminal to give hmpc, so the test is skipped and not failed.
  if (RunCommand("command -v script >/dev/null").exitCode != 0)
    GTEST_SKIP() << "script (util-linux) is missing: no terminal to run in";
  std::string hmpc = Quoted(testing_support::BinDir() / "hmpc");
  // Hmpc cannot be used here: the program the shell starts has to be `script`, with hmpc inside
  // it. The folder and store are set in the same way.
  std::string base = "cd " + Quoted(temp_.path()) + " && HMPC_FLEET_DB=" + Quoted(store()) + " ";
  // `script` runs the command on a pseudo-terminal, so hmpc finds a terminal on its output
  // although the test reads a pipe. The command is quoted a second time because `script` passes it
  // to a shell of its own.
  auto coloured = RunCommand(base + "script -qec " + Quoted(hmpc + " fleet list") + " /dev/null");
  // The escape sequence for bold, taken as the sign that styling is on.
  EXPECT_THAT(coloured.output, HasSubstr("\x1b[1m"));
  auto plain =
      RunCommand(base + "NO_COLOR=1 script -qec " + Quoted(hmpc + " fleet list") + " /dev/null");
  EXPECT_THAT(plain.output, Not(HasSubstr("\x1b[")));
  // Empty output would pass the check above as well; this one makes sure the list was printed.
  EXPECT_THAT(plain.output, HasSubstr("NAME"));
}

TEST_F(FleetCommandTest, ExitCodesAndOneLineMessages) {
  AddProfiles();
  // The length is given because the text holds zero bytes: built from the pointer alone, the
  // string would stop after 7 of its 10 bytes. The literal is split after \x7f because E is a hex
  // digit and would be read as part of the escape.
  temp_.Write("binary.bin", std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0",
                                        10));
  // Serves twice below: as a report it is refused, but as a store it opens, since SQLite takes an
  // empty file for an empty database.
  temp_.Write("empty.txt", "");
  // The codes tell kinds of failure apart: 64 for a command line that is wrong in itself, 66 for a
  // PC, run or file that is not there, 65 for a file that is no report or a name already taken.
  // `message` need only be a part of the output.
  struct ExitCase {
    std::string arguments;
    int code;
    const char* message;
  };
  // All cases run on one store, so a refused command must leave it as it was: the refused rename,
  // for one, has to keep pc-486 for later use. The folder case fails because binary.bin is a file
  // and can hold nothing. In the PostgreSQL case `host` is a folder, which means a socket in it,
  // and no server listens there. The empty message of the case with code 0 matches any output, so
  // that case checks the code alone.
  const ExitCase cases[] = {
      {"fleet", 64, "no command given"},
      {"fleet frobnicate", 64, "unknown command 'frobnicate'"},
      {"fleet list --frob", 64, "unrecognized option '--frob'"},
      {"fleet list --sort colour", 64, "cannot sort by 'colour'"},
      {"fleet list --limit -3", 64, "--limit takes a whole number"},
      {"fleet find", 64, "no filter given"},
      {"fleet find colour=red", 64, "unknown filter 'colour=red'"},
      {"fleet find --holders 'memory<3'", 64, "not by memory"},
      {"fleet show", 64, "no PC given"},
      {"fleet show nobody", 66, "no PC named 'nobody'"},
      {"fleet show pc-486 --run 9", 66, "has no run 9 (it has 1)"},
      {"fleet show nobody --run 2", 66, "no PC named 'nobody'"},
      {"fleet history nobody", 66, "no PC named 'nobody'"},
      {"fleet diff pc-486", 66, "one run only"},
      {"fleet diff pc-486 1", 64, "two run numbers"},
      {"fleet diff pc-486 1 7", 66, "has no run 7"},
      {"fleet rename pc-486 pc-p2", 65, "exists already"},
      {"fleet merge nobody pc-p2", 66, "no PC named 'nobody'"},
      {"fleet add", 64, "no report given"},
      {"fleet add binary.bin", 65, "binary.bin"},
      {"fleet add empty.txt", 65, "empty.txt"},
      {"fleet add missing.txt", 66, "missing.txt"},
      {"fleet add --profile " + Quoted(temp_.path() / "nowhere"), 78, "wrote no report"},
      {"fleet list --db " + Quoted(temp_.path() / "binary.bin" / "x.sqlite"), 73,
       "cannot make the store's folder"},
      {"fleet list --db " + Quoted(temp_.path() / "empty.txt"), 0, ""},
      {"fleet list --db " + Quoted("postgresql:///none?host=" + temp_.path().string() + "&user=x"),
       69, "cannot reach the PostgreSQL store"},
  };
  for (const ExitCase& c : cases) {
    auto run = Hmpc(c.arguments);
    EXPECT_EQ(run.exitCode, c.code) << c.arguments << ": " << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.message)) << c.arguments;
    if (c.code != 0) {
      // With no line break in the output, find gives npos and substr takes all of it. Empty output
      // fails the check below, so a failure without a message is caught too.
      std::string first = run.output.substr(0, run.output.find('\n'));
      EXPECT_THAT(first, ::testing::StartsWith("hmpc")) << c.arguments << ": " << run.output;
    }
  }
  // Of several files, the good ones go in and the exit code tells of the bad.
  auto mixed =
      Hmpc("fleet add --name mixed binary.bin " + Quoted(ReportFile("q35-p3")) + " empty.txt");
  EXPECT_EQ(mixed.exitCode, 65) << mixed.output;
  EXPECT_THAT(Hmpc("fleet history q35-p3").output, HasSubstr("q35-p3.txt"));
}

// Where the store is without HMPC_FLEET_DB: --db needs no data folder; the
// default is fleet.sqlite in the user's data folder, and a HOME that is not
// there is not made for it.
TEST_F(FleetCommandTest, TheStoreGoesWhereTheUserSaid) {
  const std::string hmpc = Quoted(testing_support::BinDir() / "hmpc");
  const std::string report = Quoted(ReportFile("pc-p2"));
  // With HOME and XDG_DATA_HOME both gone there is nothing to work out a data folder from, so this
  // add succeeds only if --db is enough by itself.
  auto given =
      RunCommand("env -u HMPC_FLEET_DB -u HOME -u XDG_DATA_HOME " + hmpc + " fleet add --db " +
                 Quoted(temp_.path() / "given.sqlite") + " " + report + " </dev/null 2>&1");
  EXPECT_EQ(given.exitCode, 0) << given.output;
  EXPECT_TRUE(fs::exists(temp_.path() / "given.sqlite"));

  // Neither "data" nor "hmpc" within it exists beforehand; the add has to make both.
  auto inData = RunCommand("env -u HMPC_FLEET_DB XDG_DATA_HOME=" + Quoted(temp_.path() / "data") +
                           " " + hmpc + " fleet add " + report + " </dev/null 2>&1");
  EXPECT_EQ(inData.exitCode, 0) << inData.output;
  EXPECT_TRUE(fs::exists(temp_.path() / "data" / "hmpc" / "fleet.sqlite"));

  auto noHome =
      RunCommand("env -u HMPC_FLEET_DB -u XDG_DATA_HOME HOME=" + Quoted(temp_.path() / "gone") +
                 " " + hmpc + " fleet list </dev/null 2>&1");
  EXPECT_EQ(noHome.exitCode, 78) << noHome.output;
  EXPECT_THAT(noHome.output, HasSubstr("use --db or HMPC_FLEET_DB"));
  // Looked at after the refused run, since the exit code alone would not show a folder made before
  // the refusal.
  EXPECT_FALSE(fs::exists(temp_.path() / "gone")) << "a missing HOME was made";
}

TEST_F(FleetCommandTest, ANewerStoreIsRefused) {
  AddProfiles();
  // AddProfiles has to come first, because the schema_version table exists only once hmpc has made
  // the store. The sqlite3 tool then changes the number behind hmpc's back, and the test fails
  // here if the tool is missing.
  ASSERT_EQ(RunCommand("sqlite3 " + Quoted(store()) + " 'UPDATE schema_version SET version = 7'")
                .exitCode,
            0);
  auto run = Hmpc("fleet list");
  EXPECT_EQ(run.exitCode, 78);
  EXPECT_THAT(run.output, HasSubstr("schema version 7, newer than this hmpc knows"));
}

// A copy of the default profile, changed the way a technician changes a PC.
class ChangedProfileTest : public FleetCommandTest {
 protected:
  // The folder's name becomes the PC's name in the store. Call it once in a test: fs::copy throws
  // when the files are already there.
  fs::path Profile() {
    fs::path folder = temp_.path() / "lab-7";
    fs::copy(testing_support::SourceDir() / "machines/default", folder,
             fs::copy_options::recursive);
    return folder;
  }
  // Replaces the first match only, so `from` must be long enough to be the right one. A text that
  // is not found fails the test, where a silent miss would lead to a run without a change.
  static void Edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = testing_support::ReadHostFile(file);
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary) << text;
  }
  // The PCI dump without the function at `address` ("00:0a.0").
  static void TakeOutCard(const fs::path& profile, const std::string& address) {
    fs::path dump = profile / "pci/lspci-xxx.txt";
    std::string text = testing_support::ReadHostFile(dump);
    // The space after the address keeps the match to the line that heads the function's block.
    std::size_t at = text.find(address + " ");
    ASSERT_NE(at, std::string::npos);
    // Blocks are parted by an empty line, which goes with the block. With a block at 100 and its
    // "\n\n" at 400, 302 characters are erased and the next block starts at 100. The last block
    // may have no empty line after it and is erased to the end of the text.
    std::size_t end = text.find("\n\n", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    std::ofstream(dump, std::ios::binary) << text;
    // Its settings go with it: a function the dump does not hold is refused.
    std::string toml = testing_support::ReadHostFile(profile / "machine.toml");
    // The address must be the first line under the entry's heading for this to match; the entry
    // then runs to the next empty line.
    std::size_t entry = toml.find("[[pci.function]]\naddress = \"" + address + "\"\n");
    ASSERT_NE(entry, std::string::npos);
    toml.erase(entry, toml.find("\n\n", entry) + 2 - entry);
    std::ofstream(profile / "machine.toml", std::ios::binary) << toml;
  }
};

TEST_F(ChangedProfileTest, DiffOfAProfileRunAgainAfterEachChange) {
  fs::path profile = Profile();
  // The changes pile up on one profile, but each step expects its own change alone, since a diff
  // without run numbers compares the two latest runs.
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> expected;  // "kind section item"
  };
  // Memory is the extended part plus the first megabyte: 130048 KB is 127 MB and gives 128, and
  // 261120 KB is 255 MB and gives 256.
  const Step steps[] = {
      {"memory doubled",
       [&] { Edit(profile / "machine.toml", "extended_kb = 130048", "extended_kb = 261120"); },
       {"changed memory mb 128 256"}},
      {"disk replaced",
       [&] {
         // Model and serial are searched for as one text over two lines, so the two are replaced
         // together and on the same drive.
         Edit(profile / "machine.toml", "model = \"WDC AC24300L\"\nserial = \"WD-WT4300017452\"",
              "model = \"QUANTUM FIREBALL CR8.4A\"\nserial = \"174903831234\"");
       },
       {"changed ide_drive 1 model WDC AC24300L QUANTUM FIREBALL CR8.4A",
        "changed ide_drive 1 serial WD-WT4300017452 174903831234"}},
      {"card taken out",
       [&] { TakeOutCard(profile, "00:0a.0"); },
       {"removed communications Realtek RTL8139 Fast Ethernet Realtek RTL8139 Fast Ethernet "}},
  };
  // The unchanged profile goes in first as run 1, or the first step would have nothing to be
  // compared with.
  auto first = Hmpc("fleet add --profile " + Quoted(profile));
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // Named after its folder, and known by its board's serial.
  EXPECT_THAT(first.output, HasSubstr("lab-7: run 1 of lab-7 (new PC, known by its serial)"));
  int run = 1;
  for (const Step& step : steps) {
    step.change();
    auto added = Hmpc("fleet add --profile " + Quoted(profile));
    ASSERT_EQ(added.exitCode, 0) << step.name << ": " << added.output;
    // The run number goes up before it is printed, so the three steps expect runs 2, 3 and 4.
    EXPECT_THAT(added.output, HasSubstr("run " + std::to_string(++run) + " of lab-7"));
    auto diff = Hmpc("fleet diff lab-7 --json");
    ASSERT_EQ(diff.exitCode, 0) << diff.output;
    std::vector<std::string> changes;
    // The parsed answer needs a name: a loop straight over parse(...)["changes"] would refer into
    // a temporary already destroyed.
    const nlohmann::json parsed = nlohmann::json::parse(diff.output);
    for (const auto& change : parsed["changes"])
      changes.push_back(
          change["kind"].get<std::string>() + " " + change["section"].get<std::string>() + " " +
          change["item"].get<std::string>() + " " + change["before"].get<std::string>() + " " +
          change["after"].get<std::string>());
    // The lists are compared whole and in order, so an unexpected extra change fails as well. A
    // removed card has an empty "after", hence the space at the end of its expected text.
    EXPECT_EQ(changes, step.expected) << step.name << ": " << diff.output;
  }
  // The PCI listing went in with each run: the card is found by its IDs
  // in the runs that had it, and the latest run has it no more.
  auto holders = Hmpc("fleet find --holders pci=10EC:8139 --json");
  nlohmann::json list = nlohmann::json::parse(holders.output);
  ASSERT_EQ(list.size(), 1u) << holders.output;
  EXPECT_EQ(list[0]["first_seen"]["number"], 1);
  // The card is taken out in the third step, which is stored as run 4, so run 3 is the last to
  // have it.
  EXPECT_EQ(list[0]["last_seen"]["number"], 3);
  EXPECT_EQ(list[0]["current"], false);
  // No step takes this function out, so the PC must still be found by it after the last change.
  EXPECT_EQ(Hmpc("fleet find pci=8086:7190 --json").output.find("lab-7") != std::string::npos,
            true);
}

TEST_F(FleetCommandTest, InventoryOfACopiedTreeToAPipeAndIntoTheStore) {
  fs::path root = temp_.path() / "root";
  capture_testing::BuildFakeHost("pc-p2", root);
  // A kernel that tells no clock rate: what could not be captured is said,
  // and the report is made all the same.
  fs::remove(root / "proc/cpuinfo");
  // Standard error is redirected within the arguments, at hmpc itself: a file named through Hmpc's
  // second parameter would apply to the `exit` at the end of the line.
  auto piped =
      Hmpc("inventory --root " + Quoted(root) + " -o - 2>errors.txt | cat >piped.txt; exit $?");
  std::string errors = testing_support::ReadHostFile(temp_.path() / "errors.txt");
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  std::string report = testing_support::ReadHostFile(temp_.path() / "piped.txt");
  // The report must begin at the first byte of the pipe, so no message may come before it.
  EXPECT_THAT(report, ::testing::StartsWith("== System Configuration Report - Created by HMInfo"));
  EXPECT_THAT(report, HasSubstr("\r\nCPU: Pentium II"));
  EXPECT_THAT(errors, HasSubstr("hmpc inventory: not captured: ")) << errors;
  // This has to be checked before the next command, which is given no -o and does write
  // HMINFO.TXT.
  EXPECT_FALSE(fs::exists(temp_.path() / "HMINFO.TXT"));

  auto added = Hmpc("inventory --root " + Quoted(root) + " --add --name front-desk");
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_THAT(added.output,
              HasSubstr("HMINFO.TXT: run 1 of front-desk (new PC, known by its name)"));
  std::string written = testing_support::ReadHostFile(temp_.path() / "HMINFO.TXT");
  EXPECT_THAT(written, HasSubstr("\r\nCPU: Pentium II"));
  // Every PCI function of the virtual PC is found, named in the report or not.
  auto history = Hmpc("fleet history front-desk --json");
  EXPECT_EQ(nlohmann::json::parse(history.output)[0]["has_pci_listing"], true);
  for (const char* id : {"pci=8086:1237", "pci=8086:7000", "pci=8086:7010"}) {
    // The piped run above was not added, so front-desk is the one PC in the store and each ID must
    // find exactly it.
    auto found = Hmpc(std::string("fleet find ") + id + " --json");
    EXPECT_EQ(nlohmann::json::parse(found.output)["total"], 1) << id << ": " << found.output;
  }
  // A file that is not there reads as empty, which shows that the match below comes from this show
  // and not from an earlier file.
  EXPECT_EQ(testing_support::ReadHostFile(temp_.path() / "back.txt"), "");
  auto raw = Hmpc("fleet show front-desk --raw > back.txt");
  EXPECT_EQ(testing_support::ReadHostFile(temp_.path() / "back.txt"), written);
}

// This machine itself, as the technician runs it (as root in CI; without
// root it captures less and says what).
TEST_F(FleetCommandTest, InventoryOfThisMachineIntoTheStore) {
  auto run = Hmpc("inventory --add -o this-pc.txt", "errors.txt");
  ASSERT_EQ(run.exitCode, 0) << run.output
                             << testing_support::ReadHostFile(temp_.path() / "errors.txt");
  std::string report = testing_support::ReadHostFile(temp_.path() / "this-pc.txt");
  EXPECT_THAT(report, ::testing::StartsWith("== System Configuration Report - Created by HMInfo"));
  // The PC's name depends on the machine the test runs on, so the text stops before it; the name
  // is read from the list below.
  EXPECT_THAT(run.output, HasSubstr("this-pc.txt: run 1 of "));
  nlohmann::json list = nlohmann::json::parse(Hmpc("fleet list --json").output);
  ASSERT_EQ(list["total"], 1);
  std::string pc = list["pcs"][0]["name"];
  // The name comes from the machine and is quoted because it may hold characters the shell would
  // act on.
  auto raw = Hmpc("fleet show " + Quoted(pc) + " --raw > back.txt");
  EXPECT_EQ(testing_support::ReadHostFile(temp_.path() / "back.txt"), report);
  EXPECT_EQ(nlohmann::json::parse(
                Hmpc("fleet history " + Quoted(pc) + " --json").output)[0]["has_pci_listing"],
            true);
}

}  // namespace
}  // namespace fleet_testing
