// The fleet store through both backends: adding, history, identity, rename
// and merge, find, list, diff, holders, changes, export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "tests/fleet/store_fixture.h"

namespace fleet_testing {
namespace {

using fleet_fixtures::RemoveLine;
using fleet_fixtures::ReplaceLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Every shipped profile's report, each recorded under its profile's name.
class ProfileFleetTest : public FleetStoreTest {
 protected:
  // A skip in the base SetUp returns only from that function. Without the check, the loop would
  // call Add through a null store_ when there is no PostgreSQL server.
  void SetUp() override {
    FleetStoreTest::SetUp();
    if (IsSkipped()) return;
    for (const ProfileReport& report : ProfileReports()) Add(report.bytes, report.profile);
  }
};

TEST_P(ProfileFleetTest, EveryReportComesBackByteForByteWithItsRecord) {
  for (const ProfileReport& report : ProfileReports()) {
    // Without a run number, Pc gives the latest run, which is the only one here.
    std::optional<fleet::PcDetail> pc = store_->Pc(report.profile);
    ASSERT_TRUE(pc.has_value()) << report.profile;
    EXPECT_EQ(pc->raw, report.bytes) << report.profile;
    // Add parses with the same file name, so the stored record can be compared whole with a new
    // parse.
    EXPECT_EQ(pc->record, fleet::ParseReport(report.bytes, "HMINFO.TXT")) << report.profile;
    EXPECT_EQ(pc->run.number, 1);
    EXPECT_EQ(pc->summary.runs, 1);
  }
  // The total shows that no two profiles were taken for one PC or for the same run.
  EXPECT_EQ(store_->ListPcs({}).total, static_cast<std::int64_t>(ProfileReports().size()));
}

TEST_P(ProfileFleetTest, TheSameBytesAddedAgainAreOneRunWhateverTheName) {
  // No name is given, yet the result names the PC that already holds these bytes.
  fleet::AddResult again = Add(ReportOf("pc-486"));
  EXPECT_TRUE(again.duplicate);
  EXPECT_EQ(again.pc, "pc-486");
  EXPECT_EQ(again.run, 1);
  // The bytes are recognised ahead of the name, so "elsewhere" is ignored and no PC of that name
  // comes into being.
  fleet::AddResult named = Add(ReportOf("pc-486"), "elsewhere");
  EXPECT_TRUE(named.duplicate);
  EXPECT_EQ(named.pc, "pc-486");
  EXPECT_EQ(store_->History("pc-486").size(), 1u);
  EXPECT_FALSE(store_->Pc("elsewhere").has_value());
}

TEST_P(ProfileFleetTest, ListShowsTheLatestValuesOfEachPc) {
  fleet::PcPage page = store_->ListPcs({});
  // An assertion rather than an expectation, because front() below needs a page that is not empty.
  ASSERT_EQ(page.pcs.size(), 5u);
  const fleet::PcSummary& first = page.pcs.front();  // "default", in name order
  EXPECT_EQ(first.name, "default");
  EXPECT_EQ(first.cpu, "Pentium II");
  EXPECT_EQ(first.mhz, 400);
  EXPECT_EQ(first.memoryMb, 128);
  EXPECT_EQ(first.disks, 3);  // two IDE drives and one SCSI drive
  EXPECT_EQ(first.lastInventory, "1999-06-15T10:20:30");
  // The fixture adds each report under an explicit name, which takes precedence over the serial in
  // the report.
  EXPECT_EQ(first.identity, "name");
}

// One find and the PCs it must give. The names in found are in name order, because they are
// compared as a sequence, and several filters must all hold for a PC to be found.
struct FindCase {
  const char* name;
  std::vector<std::string> filters;
  std::vector<std::string> found;
};

class FindTest : public ProfileFleetTest {};

// What each report holds, read from the reports in tests/e2e/expected.
const FindCase kFindCases[] = {
    {"pci_vendor_and_device", {"pci=10EC:8029"}, {"pc-486"}},
    {"pci_lower_case_and_short", {"pci=8086:10d3"}, {"q35-p3"}},
    {"pci_vendor_only", {"pci=10ec"}, {"pc-486"}},
    {"pci_unknown", {"pci=10B7:9050"}, {}},
    {"card_part_any_case", {"card~rtl8139"}, {"default", "no-smbios", "pc-p2", "q35-p3"}},
    {"card_whole_name",
     {"card=Realtek RTL8139 Fast Ethernet"},
     {"default", "no-smbios", "pc-p2", "q35-p3"}},
    {"card_none", {"card~3Com"}, {}},
    {"card_pnp", {"card~Faxmodem"}, {"default", "no-smbios"}},
    {"memory_below", {"memory<100"}, {"pc-486"}},
    {"memory_at_least", {"memory>=500"}, {"q35-p3"}},
    {"memory_exact", {"memory=126"}, {"pc-p2"}},
    {"mhz_above", {"mhz>1000"}, {"pc-p2", "q35-p3"}},
    {"cpu_quoted", {"cpu~\"Pentium II\""}, {"default", "no-smbios", "pc-p2", "q35-p3"}},
    {"cpu_exact", {"cpu=Pentium II"}, {"default", "no-smbios", "pc-p2"}},
    {"bios_award", {"bios~Award"}, {"default", "no-smbios"}},
    {"bios_seabios", {"bios~seabios"}, {"pc-486", "pc-p2", "q35-p3"}},
    {"disk_model", {"disk~Quantum"}, {}},
    {"disk_qemu", {"disk~QEMU HARDDISK"}, {"pc-486", "pc-p2"}},
    {"disk_scsi", {"disk~ST34371W"}, {"default", "no-smbios"}},
    {"app_office", {"app~Office"}, {}},
    {"app_word", {"app=MS Word"}, {"default", "no-smbios"}},
    {"serial", {"serial~NC98"}, {"default"}},
    {"name", {"name~pc-"}, {"pc-486", "pc-p2"}},
    {"disks_count", {"disks>=3"}, {"default", "no-smbios"}},
    {"several_mean_all", {"cpu~Pentium", "memory<200", "bios~seabios"}, {"pc-p2"}},
    {"bios_any_case", {"bios~AWARD MODULAR"}, {"default", "no-smbios"}},
    {"bios_exact_is_all_its_lines", {"bios=Award"}, {}},
    {"cpu_part_of_one", {"cpu~III"}, {"q35-p3"}},
    {"cpu_exact_any_case", {"cpu=pentium iii"}, {"q35-p3"}},
    {"three_texts", {"cpu~pentium ii", "bios~award", "app~word"}, {"default", "no-smbios"}},
    {"three_texts_none", {"cpu~486", "bios~award", "app~word"}, {}},
    {"like_wildcards_are_text", {"card~%"}, {}},
};

// The cases set = against ~: "cpu~Pentium II" also finds q35-p3, whose Pentium III contains that
// text, while "cpu=Pentium II" leaves it out. In the same way "bios=Award" finds nothing, since
// Award is only a part of the BIOS text. A percent sign is an ordinary character, so "card~%"
// finds nothing either.
TEST_P(FindTest, EachFilterFindsThePcsHoldingIt) {
  for (const FindCase& c : kFindCases) EXPECT_EQ(Find(c.filters), c.found) << c.name;
}

// A page is found by walking the names when the matches are many against
// the page's end, else by looking every match up: either way, pages one
// after the other make up the whole find, in order both ways.
TEST_P(FindTest, PagesOfAFindMakeUpTheWholeFind) {
  for (const FindCase& c : kFindCases) {
    for (bool descending : {false, true}) {
      // The expected names are listed in ascending order, so the descending find is their mirror
      // image.
      std::vector<std::string> whole = c.found;
      if (descending) std::reverse(whole.begin(), whole.end());
      for (std::int64_t size : {1, 2, 3}) {
        fleet::ListQuery query;
        query.filters = fleet::query::ParseFilters(c.filters);
        query.descending = descending;
        query.limit = size;
        std::vector<std::string> paged;
        // The bound is inclusive, so a find without matches still asks for one page. It also
        // reaches past the end when the size divides the count: 4 matches in pages of 2 are read
        // at offsets 0, 2 and 4, and the last page is empty but must still report a total of 4.
        for (query.offset = 0; query.offset <= static_cast<std::int64_t>(whole.size());
             query.offset += size) {
          fleet::PcPage page = store_->ListPcs(query);
          // The total counts the whole find and not the page, so it is the same on each page.
          EXPECT_EQ(page.total, static_cast<std::int64_t>(whole.size())) << c.name;
          for (const fleet::PcSummary& pc : page.pcs) paged.push_back(pc.name);
        }
        // A PC repeated or lost at the border between two pages would show up here.
        EXPECT_EQ(paged, whole) << c.name << (descending ? " descending" : "") << ", pages of "
                                << size;
      }
    }
  }
}

TEST_P(ProfileFleetTest, ListSortsByEachColumnAndPages) {
  struct SortCase {
    fleet::SortColumn column;
    bool descending;
    std::vector<std::string> order;
  };
  // Equal values fall back to name order. The kRuns case rests on that alone: each PC has one run,
  // so the expected order is simply that of the names.
  const SortCase cases[] = {
      {fleet::SortColumn::kName, false, {"default", "no-smbios", "pc-486", "pc-p2", "q35-p3"}},
      {fleet::SortColumn::kName, true, {"q35-p3", "pc-p2", "pc-486", "no-smbios", "default"}},
      {fleet::SortColumn::kMemory, false, {"pc-486", "pc-p2", "default", "no-smbios", "q35-p3"}},
      {fleet::SortColumn::kMhz, true, {"q35-p3", "pc-p2", "default", "no-smbios", "pc-486"}},
      {fleet::SortColumn::kCpu, false, {"pc-486", "default", "no-smbios", "pc-p2", "q35-p3"}},
      {fleet::SortColumn::kLastInventory,
       false,
       {"default", "no-smbios", "pc-486", "pc-p2", "q35-p3"}},
      {fleet::SortColumn::kDisks, false, {"q35-p3", "pc-486", "pc-p2", "default", "no-smbios"}},
      {fleet::SortColumn::kCards, false, {"pc-486", "pc-p2", "default", "no-smbios", "q35-p3"}},
      {fleet::SortColumn::kRuns, false, {"default", "no-smbios", "pc-486", "pc-p2", "q35-p3"}},
  };
  for (const SortCase& c : cases) {
    fleet::ListQuery query;
    query.sort = c.column;
    query.descending = c.descending;
    std::vector<std::string> names;
    for (const fleet::PcSummary& pc : store_->ListPcs(query).pcs) names.push_back(pc.name);
    EXPECT_EQ(names, c.order) << fleet::query::SortColumnName(c.column);
  }
  // The default sort is by name, so skipping one PC and taking two gives the second and third
  // names, while the total stays at 5.
  fleet::ListQuery page;
  page.offset = 1;
  page.limit = 2;
  fleet::PcPage got = store_->ListPcs(page);
  EXPECT_EQ(got.total, 5);
  ASSERT_EQ(got.pcs.size(), 2u);
  EXPECT_EQ(got.pcs[0].name, "no-smbios");
  EXPECT_EQ(got.pcs[1].name, "pc-486");
  page.offset = 4;
  // A negative limit takes all that is left: from offset 4 of five PCs, that is one.
  page.limit = -1;
  EXPECT_EQ(store_->ListPcs(page).pcs.size(), 1u);
}

// A report of the default PC dated `year`.
std::string DefaultIn(int year, const std::string& report = ReportOf("default")) {
  // Only the year varies, so it alone decides the order of runs, and 2003 is read back as
  // 2003-06-15T10:20:30. Despite the name, the report may be that of another profile, as in
  // DefaultIn(2005, ReportOf("pc-486")).
  return ReplaceLine(report, "at ", "at 10:20:30 on Tuesday, 15 June " + std::to_string(year));
}

// The report of PC `serial`: the same bytes are one run wherever they are
// added, so the reports of different PCs differ in their serial line.
std::string Of(const std::string& serial, const std::string& report) {
  // This changes a different line from DefaultIn, so the two can be nested either way round.
  return ReplaceLine(report, " Serial: ", " Serial: " + serial);
}

TEST_P(FleetStoreTest, HistoryIsInTheReportsDateOrderThenInTheOrderAdded) {
  // The newest report goes in first, so that the order of adding and the order of dates disagree.
  Add(DefaultIn(2003), "lab");
  Add(DefaultIn(2001), "lab");
  // The date is that of the run before, so only the order of adding can separate the two. The
  // memory line must differ, or the bytes would be a duplicate and no third run would exist.
  std::string later = ReplaceLine(DefaultIn(2001), "Memory Size: ", "Memory Size: 256 Mb");
  Add(later, "lab");
  std::vector<fleet::RunInfo> runs = store_->History("lab");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].reportedAt, "2001-06-15T10:20:30");
  EXPECT_EQ(runs[1].reportedAt, "2001-06-15T10:20:30");
  // The times of adding must differ even for two adds in quick succession, since they are what
  // shows which of two runs with one date came first.
  EXPECT_LT(runs[0].addedAt, runs[1].addedAt);
  EXPECT_EQ(runs[2].reportedAt, "2003-06-15T10:20:30");
  // Run numbers are positions in the history, not the order of adding: this report was added third
  // but is run 2, and the 2003 report added first is run 3.
  EXPECT_EQ(store_->Pc("lab", 2)->raw, later);
  EXPECT_EQ(store_->Pc("lab")->raw, DefaultIn(2003));  // the latest is the newest report
  EXPECT_EQ(store_->ListPcs({}).pcs.front().lastInventory, "2003-06-15T10:20:30");
  // Numbers go from 1 to the count of runs. Outside that range nothing is returned, and zero does
  // not mean the latest run.
  EXPECT_FALSE(store_->Pc("lab", 4).has_value());
  EXPECT_FALSE(store_->Pc("lab", 0).has_value());
}

// One way of telling which PC a report belongs to. An empty given or folder means that none was
// passed to Add.
struct IdentityCase {
  const char* name;
  std::string serial;  // the system serial line's value
  std::string given;   // --name
  std::string folder;
  fleet::IdentityKind kind;
  std::string pc;  // the name the PC gets
};

TEST_P(FleetStoreTest, APcIsKnownByNameSerialFolderOrFingerprint) {
  // A given name comes first, then the serial, then the folder. What identifies a PC is not what
  // names it: SN-2 is known by its serial but called lab4 after its folder, and SN-3 takes the
  // serial as its name only because it has no folder. The last two serials are treated as no
  // serial at all, so the folder decides.
  const IdentityCase cases[] = {
      {"name_first", "SN-1", "front-desk", "lab3", fleet::IdentityKind::kName, "front-desk"},
      {"serial", "SN-2", "", "lab4", fleet::IdentityKind::kSerial, "lab4"},
      {"serial_alone", "SN-3", "", "", fleet::IdentityKind::kSerial, "SN-3"},
      {"placeholder_serial", "To be filled by O.E.M.", "", "lab5", fleet::IdentityKind::kFolder,
       "lab5"},
      {"repeated_serial", "00000000", "", "lab6", fleet::IdentityKind::kFolder, "lab6"},
  };
  int year = 2000;
  for (const IdentityCase& c : cases) {
    std::string report = ReplaceLine(DefaultIn(++year), " Serial: ", " Serial: " + c.serial);
    fleet::AddResult result = Add(report, c.given, c.folder);
    EXPECT_TRUE(result.newPc) << c.name;
    EXPECT_EQ(result.identity, c.kind) << c.name;
    EXPECT_EQ(result.pc, c.pc) << c.name;
    // The next run of the same PC, without its name, finds it again by
    // what identified it (a named PC is found by name only).
    if (!c.given.empty()) continue;
    // The memory line is changed because the same bytes would count as a duplicate of the first
    // run. The date is unchanged, so this run is number 2 by the order of adding.
    fleet::AddResult next =
        Add(ReplaceLine(report, "Memory Size: ", "Memory Size: 512 Mb"), "", c.folder);
    EXPECT_FALSE(next.newPc) << c.name;
    EXPECT_EQ(next.pc, c.pc) << c.name;
    EXPECT_EQ(next.run, 2) << c.name;
  }
}

TEST_P(FleetStoreTest, WithoutSerialOrFolderTheHardwareFingerprintFindsThePc) {
  std::string report = ReportOf("pc-p2");
  // No name or folder is passed and the report has no usable serial, so the fingerprint is the
  // last thing left to go by.
  fleet::AddResult first = Add(report);
  EXPECT_EQ(first.identity, fleet::IdentityKind::kFingerprint);
  EXPECT_THAT(first.pc, ::testing::StartsWith("pc-"));
  // Memory and date change between runs; the board and processor do not.
  fleet::AddResult second =
      Add(ReplaceLine(DefaultIn(2005, report), "Memory Size: ", "Memory Size: 256 Mb"));
  EXPECT_FALSE(second.newPc);
  EXPECT_EQ(second.pc, first.pc);
  // Another model of PC is another fingerprint.
  EXPECT_NE(Add(ReportOf("q35-p3")).pc, first.pc);
}

TEST_P(FleetStoreTest, TwoPcsOfOneModelWithTheirOwnSerialsStayTwo) {
  std::string report = ReportOf("pc-p2");
  // The two reports differ in nothing but the serial, so their hardware is the same and only the
  // serial can keep the PCs apart.
  fleet::AddResult a = Add(ReplaceLine(report, " Serial: ", " Serial: LAB-0001"));
  fleet::AddResult b = Add(ReplaceLine(report, " Serial: ", " Serial: LAB-0002"));
  EXPECT_TRUE(a.newPc);
  EXPECT_TRUE(b.newPc);
  EXPECT_NE(a.pc, b.pc);
  // A report of that model without a serial cannot say which of them it is:
  // a fingerprint joins no PC that has a serial, so it is a PC of its own.
  fleet::AddResult c = Add(report);
  EXPECT_TRUE(c.newPc);
  EXPECT_EQ(c.identity, fleet::IdentityKind::kFingerprint);
}

TEST_P(FleetStoreTest, NamesOfNewPcsAreMadeUnique) {
  // A serial counts before a folder, so the shared folder does not make these one PC. Both then
  // want the name lab, and the second gets a suffix that starts at 2.
  fleet::AddResult a = Add(ReplaceLine(ReportOf("pc-p2"), " Serial: ", " Serial: S-1"), "", "lab");
  fleet::AddResult b = Add(ReplaceLine(ReportOf("pc-p2"), " Serial: ", " Serial: S-2"), "", "lab");
  EXPECT_EQ(a.pc, "lab");
  EXPECT_EQ(b.pc, "lab-2");
}

TEST_P(ProfileFleetTest, RenameAndMergeKeepEveryRun) {
  store_->Rename("pc-p2", "front-desk");
  // The old name is given up and does not lead to the renamed PC.
  EXPECT_FALSE(store_->Pc("pc-p2").has_value());
  EXPECT_EQ(store_->Pc("front-desk")->raw, ReportOf("pc-p2"));
  // The same PC known twice: the runs of one go to the other.
  Add(DefaultIn(2004), "default-again");
  // The first PC is merged into the second, and the first name disappears. The store goes from six
  // PCs back to five.
  store_->Merge("default-again", "default");
  EXPECT_FALSE(store_->Pc("default-again").has_value());
  std::vector<fleet::RunInfo> runs = store_->History("default");
  ASSERT_EQ(runs.size(), 2u);
  // The moved run is numbered by its date among the runs already there: 2004 comes after the 1999
  // report, so it is run 2.
  EXPECT_EQ(runs[1].reportedAt, "2004-06-15T10:20:30");
  EXPECT_EQ(store_->ListPcs({}).total, 5);
  EXPECT_EQ(Find({"name=default"}), std::vector<std::string>{"default"});
  EXPECT_EQ(store_->Pc("default")->summary.runs, 2);

  struct ErrorCase {
    const char* name;
    std::function<void()> call;
    int code;
  };
  // A PC or run that does not exist gives kExitNoInput, and a request that cannot be carried out
  // on existing ones gives kExitDataError. The table depends on the state left above: pc-486 has
  // one run and so nothing to compare it with, while default has two since the merge, which makes
  // run 3 the first that is missing.
  const ErrorCase errors[] = {
      {"rename_unknown", [&] { store_->Rename("nobody", "x"); }, fleet::kExitNoInput},
      {"rename_taken", [&] { store_->Rename("pc-486", "default"); }, fleet::kExitDataError},
      {"rename_empty", [&] { store_->Rename("pc-486", ""); }, fleet::kExitDataError},
      {"merge_unknown", [&] { store_->Merge("nobody", "default"); }, fleet::kExitNoInput},
      {"merge_into_unknown", [&] { store_->Merge("default", "nobody"); }, fleet::kExitNoInput},
      {"merge_itself", [&] { store_->Merge("default", "default"); }, fleet::kExitDataError},
      {"diff_unknown", [&] { store_->Diff("nobody"); }, fleet::kExitNoInput},
      {"diff_one_run", [&] { store_->Diff("pc-486"); }, fleet::kExitNoInput},
      {"diff_no_such_run", [&] { store_->Diff("default", 1, 3); }, fleet::kExitNoInput},
  };
  for (const ErrorCase& c : errors) {
    try {
      c.call();
      // This records a failure without leaving the function, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const fleet::StoreError& error) {
      EXPECT_EQ(error.exitCode(), c.code) << c.name << ": " << error.what();
    }
  }
  EXPECT_EQ(store_->History("pc-486").size(), 1u);  // the failed calls changed nothing

  // A newer run of other hardware merged in is what find reads of the PC
  // now; an older one merged in changes nothing of it.
  Add(DefaultIn(2005, ReportOf("pc-486")), "486-later");
  Add(DefaultIn(1990, ReportOf("q35-p3")), "p3-before");
  // The 2005 run is newer than the 2004 one that default had as its latest, so default now counts
  // as a 486 with SeaBIOS. The 1990 run goes to the start of the history of pc-486 and leaves its
  // latest run as it was.
  store_->Merge("486-later", "default");
  store_->Merge("p3-before", "pc-486");
  // Two PCs had an Award BIOS before the merges, and default is no longer one of them.
  EXPECT_EQ(Find({"bios~award"}), std::vector<std::string>{"no-smbios"});
  EXPECT_EQ(Find({"cpu=486", "bios~seabios"}), (std::vector<std::string>{"default", "pc-486"}));
  // If the older run had taken over, pc-486 would be listed here too.
  EXPECT_EQ(Find({"cpu~Pentium III"}), std::vector<std::string>{"q35-p3"});
  EXPECT_EQ(store_->Pc("default")->summary.cpu, "486");
}

// The change turns the first report into the second, and expected lists what Diff must give, in
// its order. Item, before and after are matched as parts of the actual text, so an empty string
// there matches whatever is found.
struct DiffCase {
  const char* name;
  std::function<std::string(const std::string&)> change;
  std::vector<fleet::Change> expected;
};

TEST_P(FleetStoreTest, DiffSaysWhatWasAddedRemovedAndChanged) {
  using Kind = fleet::Change::Kind;
  // Whether a difference is a change or a pair depends on what names the item. Memory has a fixed
  // item, mb, whose value goes from 128 to 256, so it is one change. A BIOS is named by its own
  // text, so release 1.02 becoming 1.05 is a removal followed by an addition.
  const DiffCase cases[] = {
      {"card_taken_out",
       [](const std::string& r) { return RemoveLine(r, " Realtek RTL8139 Fast Ethernet"); },
       {{Kind::kRemoved, "communications", "Realtek RTL8139 Fast Ethernet",
         "Realtek RTL8139 Fast Ethernet", ""}}},
      {"memory_doubled",
       [](const std::string& r) { return ReplaceLine(r, "Memory Size: ", "Memory Size: 256 Mb"); },
       {{Kind::kChanged, "memory", "mb", "128", "256"}}},
      {"bios_update",
       [](const std::string& r) {
         return ReplaceLine(r, " Award Award Modular BIOS",
                            " Award Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.05");
       },
       {{Kind::kRemoved, "system", "Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02",
         "Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02", ""},
        {Kind::kAdded, "system", "Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.05", "",
         "Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.05"}}},
  };
  for (const DiffCase& c : cases) {
    std::string name = std::string("pc-") + c.name;
    // The serial is set before the change is applied, so both runs carry the same one and it does
    // not appear in the diff. It also keeps the first reports of the cases from being the same
    // bytes.
    std::string report = Of(name, ReportOf("default"));
    Add(report, name);
    // Both reports have the same date, so the changed one is run 2 because it is added second.
    Add(c.change(report), name);
    fleet::RunDiff diff = store_->Diff(name);
    EXPECT_EQ(diff.from.number, 1) << c.name;
    EXPECT_EQ(diff.to.number, 2) << c.name;
    // The loop below indexes the actual changes by the expected count, so a different count has to
    // stop the test here.
    ASSERT_EQ(diff.changes.size(), c.expected.size())
        << c.name << ": " << fleet::query::ToJson(diff).dump();
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const fleet::Change& got = diff.changes[i];
      const fleet::Change& want = c.expected[i];
      // Kinds are compared by their names so that a failure prints words.
      EXPECT_EQ(fleet::ChangeKindName(got.kind), std::string(fleet::ChangeKindName(want.kind)))
          << c.name;
      EXPECT_EQ(got.section, want.section) << c.name;
      EXPECT_THAT(got.item, ::testing::HasSubstr(want.item)) << c.name;
      EXPECT_THAT(got.before, ::testing::HasSubstr(want.before)) << c.name;
      EXPECT_THAT(got.after, ::testing::HasSubstr(want.after)) << c.name;
    }
    // Backwards, the same changes the other way.
    fleet::RunDiff back = store_->Diff(name, 2, 1);
    EXPECT_EQ(back.changes.size(), c.expected.size()) << c.name;
    EXPECT_THAT(store_->Diff(name, 1, 1).changes, IsEmpty()) << c.name;
  }
}

// Find reads a PC's latest run: the serial of an earlier one finds nothing.
TEST_P(FleetStoreTest, FindBySerialReadsTheLatestRunOnly) {
  // The latest run of lab will be the 2002 one, with the serial NEW-2.
  Add(Of("OLD-1", DefaultIn(2001)), "lab");
  Add(Of("NEW-2", DefaultIn(2002)), "lab");
  Add(Of("OLD-3", DefaultIn(1990)), "lab");  // older than both: not the latest either
  Add(Of("OTHER", DefaultIn(2001)), "other");
  EXPECT_THAT(Find({"serial=OLD-1"}), IsEmpty());
  // Text is matched in any case, so this would find OLD-1 or OLD-3 if an earlier run were read.
  EXPECT_THAT(Find({"serial~old"}), IsEmpty());
  EXPECT_EQ(Find({"serial=new-2"}), std::vector<std::string>{"lab"});
  // Of the two latest serials, NEW-2 and OTHER, only the first has a hyphen.
  EXPECT_EQ(Find({"serial~-"}), std::vector<std::string>{"lab"});
  // Both latest serials contain an E, so both PCs are found, and the second filter must hold for
  // them as well.
  EXPECT_EQ(Find({"serial~e", "cpu~pentium"}), (std::vector<std::string>{"lab", "other"}));
}

TEST_P(FleetStoreTest, AReplacedDiskShowsInItsDrivesSection) {
  std::string before = ReportOf("default");
  // Two lines describe the drive, and both are replaced: the first gives its size, and the Info
  // line gives model, serial and firmware. That makes four changes in one section.
  std::string after =
      ReplaceLine(ReplaceLine(before, "IDE Drive 1: ", "IDE Drive 1: 8063 Mb"), " Info: WDC",
                  " Info: QUANTUM FIREBALL CR8.4A, Serial#: 174903831234, Firmware: A5U.1200");
  Add(before, "lab");
  Add(after, "lab");
  fleet::RunDiff diff = store_->Diff("lab");
  std::vector<std::string> items;
  // The changes are gathered as text and compared in any order, because the order of a drive's
  // fields is not what is tested here.
  for (const fleet::Change& change : diff.changes) {
    EXPECT_EQ(change.section, "ide_drive 1");
    EXPECT_EQ(change.kind, fleet::Change::Kind::kChanged);
    items.push_back(change.item + ": " + change.before + " -> " + change.after);
  }
  EXPECT_THAT(items, UnorderedElementsAre("size_mb: 4303 -> 8063",
                                          "model: WDC AC24300L -> QUANTUM FIREBALL CR8.4A",
                                          "serial: WD-WT4300017452 -> 174903831234",
                                          "firmware: 19.19K19 -> A5U.1200"));
  // Find reads the latest run's drives: the old model is gone, the others
  // stay; an older report added later changes nothing of that.
  EXPECT_EQ(Find({"disk~Quantum"}), std::vector<std::string>{"lab"});
  EXPECT_THAT(Find({"disk~WDC AC24300L"}), IsEmpty());
  EXPECT_EQ(Find({"disk~ST34371W"}), std::vector<std::string>{"lab"});
  // The report is given another date because its own bytes are already stored as run 1 and would
  // be dropped as a duplicate. Dated 1990, it is a new run that comes before the others.
  Add(DefaultIn(1990, before), "lab");
  EXPECT_THAT(Find({"disk~WDC AC24300L"}), IsEmpty());
  EXPECT_EQ(Find({"disk~quantum", "disk~st34371w"}), std::vector<std::string>{"lab"});
}

TEST_P(FleetStoreTest, HoldersOfADeviceSaySinceWhenAndWhetherTheyStillHoldIt) {
  std::string with = ReportOf("pc-486");
  // The same PC without its card, to be used as the state before fitting it or after taking it
  // out.
  std::string without = RemoveLine(with, " Realtek - unknown device");
  // Three histories of two runs each: kept has the card in both, fitted gains it in 2003, and
  // taken-out has it in 2001 and loses it in 2002.
  Add(DefaultIn(2001, Of("kept", with)), "kept");
  Add(DefaultIn(2002, Of("kept", with)), "kept");
  Add(DefaultIn(2001, Of("fitted", without)), "fitted");
  Add(DefaultIn(2003, Of("fitted", with)), "fitted");
  Add(DefaultIn(2001, Of("taken-out", with)), "taken-out");
  Add(DefaultIn(2002, Of("taken-out", without)), "taken-out");
  std::vector<fleet::DeviceHolder> holders =
      store_->Holders(fleet::query::ParseFilters({"pci=10EC:8029"}));
  // Unlike a find, this looks through the whole history, so the PC that no longer has the card is
  // listed too. The holders come in name order.
  ASSERT_EQ(holders.size(), 3u);
  EXPECT_EQ(holders[0].pc, "fitted");
  // The first seen run is the first that holds the card, not the PC's first run, so for fitted it
  // is run 2.
  EXPECT_EQ(holders[0].firstSeen.number, 2);
  EXPECT_EQ(holders[0].firstSeen.reportedAt, "2003-06-15T10:20:30");
  EXPECT_TRUE(holders[0].current);
  EXPECT_EQ(holders[1].pc, "kept");
  EXPECT_EQ(holders[1].firstSeen.number, 1);
  EXPECT_EQ(holders[1].lastSeen.number, 2);
  EXPECT_TRUE(holders[1].current);
  EXPECT_EQ(holders[2].pc, "taken-out");
  // The latest run of this PC, from 2002, lacks the card, so it is a holder of the past only.
  EXPECT_FALSE(holders[2].current);
  EXPECT_EQ(holders[2].vendorId, "10EC");
  EXPECT_EQ(holders[2].deviceId, "8029");
  // find looks at the latest run only.
  EXPECT_EQ(Find({"pci=10EC:8029"}), (std::vector<std::string>{"fitted", "kept"}));
  EXPECT_EQ(store_->Holders(fleet::query::ParseFilters({"card~unknown device"})).size(), 3u);
  // A memory filter is valid for a find, but it names no device, so there is nothing whose holders
  // could be listed.
  EXPECT_THROW(store_->Holders(fleet::query::ParseFilters({"memory<64"})),
               fleet::query::FilterError);
}

TEST_P(FleetStoreTest, LatestChangesAreNewestFirstAndSkipRunsThatChangeNothing) {
  std::string a = Of("a", ReportOf("default"));
  std::string b = Of("b", ReportOf("default"));
  // The first run of a PC has no run before it to differ from, so these two adds give no entry in
  // the changes.
  Add(DefaultIn(2001, a), "a");
  Add(DefaultIn(2001, b), "b");
  Add(DefaultIn(2002, ReplaceLine(a, "Memory Size: ", "Memory Size: 256 Mb")), "a");
  Add(DefaultIn(2002, b), "b");  // only the date differs
  // This is compared with the run just before it, the 2002 one, so the removed card is the only
  // difference.
  Add(DefaultIn(2003, RemoveLine(b, " Realtek RTL8139")), "b");
  // The argument is an upper limit. Five runs give two entries: two are first runs, and one
  // differs from the run before it in its date alone.
  std::vector<fleet::FleetChange> changes = store_->LatestChanges(10);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].pc, "b");
  // The skipped run still counts in the history, so the change leads to run 3 and not to run 2.
  EXPECT_EQ(changes[0].diff.to.number, 3);
  EXPECT_EQ(changes[0].diff.changes.front().kind, fleet::Change::Kind::kRemoved);
  EXPECT_EQ(changes[1].pc, "a");
  EXPECT_EQ(changes[1].diff.changes.front().section, "memory");
  EXPECT_EQ(store_->LatestChanges(1).size(), 1u);
}

TEST_P(ProfileFleetTest, ExportGivesEveryRunWithItsRecord) {
  // This gives default a second run, the only one in the store with the number 2, which the choice
  // of expected bytes below relies on.
  Add(DefaultIn(2004), "default");
  std::vector<std::string> seen;
  store_->Export([&](const fleet::ExportRow& row) {
    seen.push_back(row.pc + "#" + std::to_string(row.run.number));
    // The bytes are rebuilt from the exported record alone, so a match shows that the record has
    // lost nothing of the report.
    EXPECT_EQ(fleet::ReportBytes(row.record),
              row.run.number == 2 ? DefaultIn(2004) : ReportOf(row.pc));
  });
  // The rows come by PC name and then by run number, which is why the run added last is second.
  EXPECT_THAT(seen, ElementsAre("default#1", "default#2", "no-smbios#1", "pc-486#1", "pc-p2#1",
                                "q35-p3#1"));
}

TEST_P(FleetStoreTest, APciListingMakesEveryFunctionFindable) {
  // Two functions separated by dashed lines, with the vendor and device IDs on lines of their own:
  // 8086:7190 and 10B7:9050. The second is in none of the profiles' reports, so it can be found
  // only through the listing.
  const std::string listing =
      "PCI bus 00 device 00 function 00:  Header Type 'non-bridge' (single-func)\r\n"
      "(Vendor 8086)                          \xBA Class 06: bridge              \tI/F: 00\r\n"
      "(DeviceID 7190)                        \xBA SubCl 00: CPU/PCI             \tRev: 03\r\n"
      "-----------------------------------------------------------\r\n"
      "PCI bus 00 device 0B function 00:  Header Type 'non-bridge' (single-func)\r\n"
      "(Vendor 10B7)                          \xBA Class 02: network             \tI/F: 00\r\n"
      "(DeviceID 9050)                        \xBA SubCl 00: Ethernet            \tRev: 00\r\n"
      "-----------------------------------------------------------\r\n";
  // The listing is the fourth argument, so the empty folder has to be spelled out.
  Add(ReportOf("pc-p2"), "listed", "", listing);
  Add(ReportOf("q35-p3"), "unlisted");
  EXPECT_EQ(Find({"pci=10B7:9050"}), std::vector<std::string>{"listed"});
  EXPECT_EQ(Find({"pci=8086:7190"}), std::vector<std::string>{"listed"});
  // The listing's lines are IDs, not card names.
  EXPECT_THAT(Find({"card~Vendor"}), IsEmpty());
  std::optional<fleet::PcDetail> pc = store_->Pc("listed");
  // The listing is kept as it came, with its line ends and code page bytes.
  EXPECT_EQ(pc->pciListing, listing);
  EXPECT_TRUE(pc->run.hasPciListing);
  EXPECT_FALSE(store_->Pc("unlisted")->run.hasPciListing);
}

// Each fixture class is a test suite of its own, and its tests run only for the backends given
// here. A new fixture class needs a line like these even if it derives from one already listed.
INSTANTIATE_TEST_SUITE_P(Backends, FleetStoreTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, ProfileFleetTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, FindTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);

}  // namespace
}  // namespace fleet_testing
