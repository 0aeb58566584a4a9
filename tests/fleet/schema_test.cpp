// The store's schema over time and hostile report text, through both
// backends.
#include "fleet/store/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "fleet/store/sql_store.h"
#include "tests/fleet/store_fixture.h"

namespace fleet_testing {
namespace {

using fleet_fixtures::ReplaceLine;

// Opens a plain SQL connection to the store's database, so that the tests can read and change
// tables behind the store's back. Any backend name other than "sqlite" goes to PostgreSQL.
std::unique_ptr<fleet::sql::Connection> Connect(const std::string& backend,
                                                const std::string& location) {
  return backend == "sqlite" ? fleet::sql::OpenSqlite(location)
                             : fleet::sql::OpenPostgres(location);
}

class SchemaTest : public FleetStoreTest {};

// A store of each older version, with a run added by that version's rules,
// brought up to date on open: its runs kept, and what find reads of them
// filled in.
TEST_P(SchemaTest, AStoreOfEachOlderVersionIsUpgradedWithItsRunsKept) {
  // The loop below covers version 1 up to the one before the current, so this makes sure that at
  // least three older versions are really tried. With a current version of 1 the loop would have
  // no rounds and the test would pass without checking anything.
  ASSERT_GE(fleet::CurrentSchemaVersion(), 4);
  // SetUp has already opened a store of the current version; the loop works on locations of its
  // own.
  store_.reset();
  for (int version = 1; version < fleet::CurrentSchemaVersion(); ++version) {
    SCOPED_TRACE("schema version " + std::to_string(version));
    std::string location = NewStoreLocation(GetParam(), temp_);
    // For SQLite the location is the same path on each call with one temporary folder, so the
    // version is appended, as in fleet.sqlite-2. PostgreSQL gets a new database from each call and
    // needs no suffix.
    if (GetParam() == "sqlite") location += "-" + std::to_string(version);
    {
      // The third argument holds the store at the older schema, whereas Store::Open further down
      // brings it up to the current one.
      std::unique_ptr<fleet::Store> old =
          fleet::OpenSqlStore(Connect(GetParam(), location), location, version);
      EXPECT_EQ(old->SchemaVersion(), version);
      // Add writes through store_, so the old store has to sit there while its runs are added.
      store_ = std::move(old);
      Add(ReportOf("default"), "old-pc");  // a run that a newer one follows
      Add(ReportOf("pc-486"), "old-pc");
      // The old store is closed before the location is opened again, so the upgrade starts from
      // what was written to the database.
      store_.reset();
    }
    store_ = fleet::Store::Open(location);
    EXPECT_EQ(store_->SchemaVersion(), fleet::CurrentSchemaVersion());
    EXPECT_EQ(store_->Pc("old-pc")->raw, ReportOf("pc-486"));
    // This ID is in the pc-486 report and not in the default one, so it is found only if the
    // upgrade filled in the devices of the latest run.
    EXPECT_EQ(Find({"pci=10EC:8029"}), std::vector<std::string>{"old-pc"});
    EXPECT_EQ(Find({"cpu=486", "bios~SeaBIOS", "disk~qemu"}), std::vector<std::string>{"old-pc"});
    // The default report has an Award BIOS, but it belongs to the earlier run. A match here would
    // mean that the upgrade had filled the PC's values from the wrong run.
    EXPECT_TRUE(Find({"bios~award"}).empty());
    // The views came with the upgrade.
    std::unique_ptr<fleet::sql::Connection> connection = Connect(GetParam(), location);
    std::vector<fleet::sql::Row> rows = connection->Query("SELECT name, memory_mb FROM pc_latest");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text(0), "old-pc");
    EXPECT_EQ(rows[0].Integer(1), 64);
    // The inner SELECT yields a single run because the store holds one PC at this point. These
    // queries must therefore stay ahead of the second PC that is added for the merge.
    EXPECT_EQ(connection
                  ->Query("SELECT count(*) FROM pci_device WHERE pc = 'old-pc' AND run_id = "
                          "(SELECT latest_run_id FROM pc)")
                  .front()
                  .Integer(0),
              5);
    EXPECT_EQ(connection
                  ->Query("SELECT model FROM disk WHERE run_id = (SELECT latest_run_id FROM "
                          "pc)")
                  .front()
                  .Text(0),
              "QEMU HARDDISK");
    // What find reads from the PC was filled from its latest run.
    EXPECT_EQ(connection
                  ->Query("SELECT count(*) FROM pc JOIN run ON run.id = pc.latest_run_id "
                          "JOIN label cpu ON cpu.id = pc.latest_cpu_label_id "
                          "JOIN label bios ON bios.id = pc.latest_bios_label_id WHERE "
                          "pc.latest_device_set_id = run.device_set_id AND "
                          "pc.latest_app_set_id = run.app_set_id AND pc.latest_mhz = run.mhz AND "
                          "pc.latest_memory_mb = run.memory_mb AND pc.latest_disks = run.disks AND "
                          "pc.latest_cards = run.cards AND pc.latest_cpu = run.cpu AND "
                          "pc.latest_reported_at = run.reported_at AND "
                          "pc.latest_reported_text = run.reported_text AND cpu.text = run.cpu AND "
                          "bios.text = run.bios")
                  .front()
                  .Integer(0),
              1);
    // Disk models are linked to their text through label, so the text is matched by a join. A
    // count of 1 also shows that the upgrade did not link the same model twice.
    EXPECT_EQ(connection
                  ->Query("SELECT count(*) FROM pc_disk_model model JOIN label ON label.id = "
                          "model.label_id WHERE label.text = 'QEMU HARDDISK'")
                  .front()
                  .Integer(0),
              1);
    // A merge after the upgrade: the runs from before it move with what
    // find reads of them.
    Add(ReplaceLine(ReportOf("default"), "at ", "at 10:20:30 on Tuesday, 15 June 1998"),
        "older-pc");
    // The first PC is merged into the second. The 1998 report is older than the runs moved in, so
    // the PC's latest run becomes the 486 one and its Pentium II gives way to it.
    store_->Merge("old-pc", "older-pc");
    EXPECT_EQ(Find({"cpu~486"}), std::vector<std::string>{"older-pc"});
    EXPECT_EQ(Find({"disk=QEMU HARDDISK"}), std::vector<std::string>{"older-pc"});
    store_.reset();
  }
}

TEST_P(SchemaTest, AStoreOfANewerVersionIsRefusedWithAMessage) {
  Add(ReportOf("pc-486"), "pc");
  store_.reset();
  // The connection is a temporary, closed at the end of this statement, before the store is opened
  // again.
  Connect(GetParam(), location_)->Query("UPDATE schema_version SET version = 99");
  // The exception is caught by hand because both its exit code and its message are checked.
  try {
    fleet::Store::Open(location_);
    FAIL() << "opened a store of version 99";
  } catch (const fleet::StoreError& error) {
    EXPECT_EQ(error.exitCode(), fleet::kExitConfig);
    EXPECT_THAT(error.what(), ::testing::HasSubstr("schema version 99"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("newer"));
  }
}

TEST_P(SchemaTest, OpeningTwiceMigratesOnce) {
  // SetUp opened this location once already, so this is the second open. If each open recorded its
  // version anew, the count below would be 2.
  store_ = fleet::Store::Open(location_);
  EXPECT_EQ(Connect(GetParam(), location_)
                ->Query("SELECT count(*) FROM schema_version")
                .front()
                .Integer(0),
            1);
}

// The text is spliced into the report as raw bytes, while names and filters are UTF-8. The test
// therefore compares against the decoded text from the record, not against this field.
struct HostileCase {
  const char* name;
  std::string text;  // DOS bytes, code page 437
};

// Quotes, SQL, LIKE wildcards, printf directives, control characters and
// code page 437 graphics, as card, application and serial texts.
const HostileCase kHostile[] = {
    {"quotes", "O'Brien \"Net\" Card"},
    {"sql", "x'); DROP TABLE run; --"},
    {"like", "100% _fast_ \\card"},
    {"printf", "%s%n%x %1$s"},
    {"controls", "Bell\x07 Esc\x1B[31m red\x7F"},
    {"cp437", "\xC9\xCD\xBB \xB0\xB1\xB2 \xE1\xE9 card"},
    {"semicolons", ";;;; ; ;"},
};

class HostileTest : public FleetStoreTest {};

TEST_P(HostileTest, HostileTextIsStoredAndShownExactly) {
  // The year is raised before use, so the cases are dated 2001 for the first to 2007 for the
  // seventh.
  int year = 2000;
  for (const HostileCase& c : kHostile) {
    std::string report = ReportOf("default");
    report = ReplaceLine(report, " Realtek RTL8139 Fast Ethernet", " " + c.text);
    report = ReplaceLine(report, " Serial: ", " Serial: " + c.text);
    report =
        ReplaceLine(report, "at ", "at 10:20:30 on Tuesday, 15 June " + std::to_string(++year));
    nlohmann::json record = fleet::ParseReport(report, "HMINFO.TXT");
    std::string shown;  // the card's text as the record decodes it
    // The text stays empty if the report has no communications section, which the assertion below
    // turns into a failure before an empty filter is tried.
    for (const auto& section : record["sections"])
      if (section.value("category", "") == "communications")
        shown = section["devices"][0]["text"].get<std::string>();
    ASSERT_FALSE(shown.empty()) << c.name;
    // The hostile text becomes part of the PC's name as well, so it also passes through the name
    // lookups.
    fleet::AddResult added = Add(report, "pc " + shown);
    EXPECT_FALSE(added.duplicate) << c.name;
    EXPECT_EQ(added.pc, "pc " + shown) << c.name;
    std::optional<fleet::PcDetail> pc = store_->Pc(added.pc);
    ASSERT_TRUE(pc.has_value()) << c.name;
    EXPECT_EQ(pc->raw, report) << c.name;
    EXPECT_EQ(pc->record, record) << c.name;
    // Found by its exact text and by a part of it, and by nothing else.
    EXPECT_EQ(Find({"card=" + shown}), std::vector<std::string>{added.pc}) << c.name;
    EXPECT_EQ(Find({"card~" + shown.substr(0, shown.size() - 1)}),
              std::vector<std::string>{added.pc})
        << c.name;
    std::vector<fleet::DeviceHolder> holders =
        store_->Holders(fleet::query::ParseFilters({"card=" + shown}));
    ASSERT_EQ(holders.size(), 1u) << c.name;
    EXPECT_EQ(holders[0].text, shown) << c.name;
  }
  // One PC for each case: none was taken for another, and the text with DROP TABLE in it left the
  // tables standing.
  EXPECT_EQ(store_->ListPcs({}).total, static_cast<std::int64_t>(std::size(kHostile)));
}

TEST_P(HostileTest, NamesThatAreNotUtf8AreRefusedAndSourcesKeptReadable) {
  try {
    // The byte C9 opens a two-byte UTF-8 sequence that nothing completes, so the name is invalid.
    Add(ReportOf("pc-486"), "lab \xC9");
    FAIL() << "a name that is not UTF-8 was taken";
  } catch (const fleet::StoreError& error) {
    EXPECT_EQ(error.exitCode(), fleet::kExitDataError);
  }
  // The refusal must come before anything is kept, so no PC is left behind.
  EXPECT_EQ(store_->ListPcs({}).total, 0);
  // The request is built by hand because the fixture's Add has a fixed source. A given name is
  // refused when it is not UTF-8, but a folder name or source is repaired: each bad byte here
  // becomes U+FFFD.
  fleet::AddRequest request;
  request.raw = ReportOf("pc-486");
  request.record = fleet::ParseReport(request.raw, "x");
  request.source = "/srv/r\xE9ports/HMINFO.TXT";
  request.folderName = "caf\xE9";
  fleet::AddResult added = store_->Add(request);
  EXPECT_EQ(added.pc, "caf\uFFFD");
  EXPECT_EQ(store_->History(added.pc).front().source, "/srv/r\uFFFDports/HMINFO.TXT");
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, HostileTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);

}  // namespace
}  // namespace fleet_testing
