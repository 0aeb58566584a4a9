// Many hmpc fleet add processes at once on one store, and adds killed at
// random moments: every report stored once and whole, no PC split in two,
// no lock reaching the user, and a store that opens and checks out after.
// Sized for CI (16 processes of 50 reports; 50 kills); the full sizes run
// in bench/fleet_load.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "fleet/store/sql.h"
#include "fleet/store/sqlite_checkpointer.h"
#include "tests/fleet/store_fixture.h"

namespace fleet_testing {
namespace {

namespace fs = std::filesystem;

constexpr int kProcesses = 16;
constexpr int kReportsEach = 50;
constexpr int kRunsPerPc = 4;

// Writes the synthetic fleet's report of (pc, run) as a file; its path.
std::string WriteReport(const testing_support::TempFolder& temp,
                        const fleet_fixtures::SyntheticFleet& fleet, int pc, int run) {
  std::string name = "r/" + std::to_string(pc) + "-" + std::to_string(run) + ".txt";
  return temp.Write(name, fleet.Report(pc, run)).string();
}

// Starts `hmpc fleet add --db LOCATION FILES...`, its output to `log`.
pid_t StartAdd(const std::string& location, const std::vector<std::string>& files,
               const fs::path& log) {
  std::vector<std::string> words = {(testing_support::BinDir() / "hmpc").string(), "fleet", "add",
                                    "--db", location};
  words.insert(words.end(), files.begin(), files.end());
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    FILE* out = std::fopen(log.c_str(), "w");
    if (out == nullptr) _exit(127);
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LoadTest : public FleetStoreTest {};

TEST_P(LoadTest, ParallelAddsStoreEveryRunOnceAndSplitNoPc) {
  fleet_fixtures::SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  const int pcs = kProcesses * kReportsEach / kRunsPerPc;
  // Process k adds every report i with i % kProcesses == k: the runs of one
  // PC come in through different processes at once, and one report common
  // to all is added by every process.
  std::vector<std::vector<std::string>> files(kProcesses);
  std::string shared = WriteReport(temp_, fleet, 0, 0);
  for (int i = 0; i < kProcesses * kReportsEach; ++i) {
    int pc = i % pcs;
    int run = i / pcs;
    files[static_cast<std::size_t>(i % kProcesses)].push_back(
        pc == 0 && run == 0 ? shared : WriteReport(temp_, fleet, pc, run));
  }
  for (auto& list : files) list.push_back(shared);
  store_.reset();  // the store is opened by the processes alone
  std::vector<pid_t> started;
  for (int k = 0; k < kProcesses; ++k)
    started.push_back(StartAdd(location_, files[static_cast<std::size_t>(k)],
                               temp_.path() / ("add" + std::to_string(k) + ".log")));
  for (int k = 0; k < kProcesses; ++k) {
    int code = Wait(started[static_cast<std::size_t>(k)]);
    std::string log =
        testing_support::ReadHostFile(temp_.path() / ("add" + std::to_string(k) + ".log"));
    EXPECT_EQ(code, 0) << log;
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("locked"))) << k;
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("hmpc fleet add:"))) << k;
  }
  store_ = fleet::Store::Open(location_);
  fleet::PcPage page = store_->ListPcs({});
  EXPECT_EQ(page.total, pcs);
  std::int64_t runs = 0;
  for (const fleet::PcSummary& pc : page.pcs) {
    EXPECT_EQ(pc.runs, kRunsPerPc) << pc.name;
    runs += pc.runs;
  }
  EXPECT_EQ(runs, kProcesses * kReportsEach);
  // Each PC is the one its serial names, with its runs in date order.
  std::vector<fleet::RunInfo> history = store_->History(fleet_fixtures::SyntheticFleet::Serial(7));
  ASSERT_EQ(history.size(), static_cast<std::size_t>(kRunsPerPc));
  for (int run = 0; run < kRunsPerPc; ++run)
    EXPECT_EQ(store_->Pc(fleet_fixtures::SyntheticFleet::Serial(7), run + 1)->raw,
              fleet.Report(7, run));
}

// Processes that meet on a store none has made yet: one makes it, the
// others wait for it, none gives up with the lock.
TEST_P(LoadTest, ProcessesOpeningANewStoreAtOnceAllGetIn) {
  constexpr int kRounds = 20;
  constexpr int kAtOnce = 8;
  fleet_fixtures::SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  store_.reset();
  for (int round = 0; round < kRounds; ++round) {
    std::string location = NewStoreLocation(GetParam(), temp_);
    if (GetParam() == "sqlite") location += std::to_string(round);
    std::vector<pid_t> started;
    for (int k = 0; k < kAtOnce; ++k)
      started.push_back(StartAdd(location, {WriteReport(temp_, fleet, k, round)},
                                 temp_.path() / ("open" + std::to_string(k) + ".log")));
    for (int k = 0; k < kAtOnce; ++k) {
      int code = Wait(started[static_cast<std::size_t>(k)]);
      EXPECT_EQ(code, 0) << testing_support::ReadHostFile(temp_.path() /
                                                          ("open" + std::to_string(k) + ".log"));
    }
    EXPECT_EQ(fleet::Store::Open(location)->ListPcs({}).total, kAtOnce) << "round " << round;
  }
}

// One add after another on one SQLite store, many more than make the WAL
// file's checkpoint size: the checkpoints (on a thread of their own) keep
// the file from growing past about that size, and the store holds every run.
TEST(CheckpointTest, AddsOneAfterAnotherKeepTheWalFileSmall) {
  constexpr int kReports = 800;  // some three checkpoints' worth
  testing_support::TempFolder temp;
  std::string location = (temp.path() / "fleet.sqlite").string();
  fleet_fixtures::SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  std::uintmax_t largest = 0;
  {
    std::unique_ptr<fleet::Store> store = fleet::Store::Open(location);
    for (int pc = 0; pc < kReports; ++pc) {
      fleet::AddRequest request;
      request.raw = fleet.Report(pc, 0);
      request.record = fleet::ParseReport(request.raw, "HMINFO.TXT");
      request.source = "HMINFO.TXT";
      store->Add(request);
      std::error_code error;
      largest = std::max(largest, fs::file_size(location + "-wal", error));
    }
  }
  // A page of the WAL file is 4096 bytes and a header of 24.
  EXPECT_GT(largest, std::uintmax_t{1000} * 4120) << "the adds made too few pages to test";
  EXPECT_LT(largest, std::uintmax_t{2} * fleet::sql::Checkpointer::kCheckpointPages * 4120);
  EXPECT_FALSE(fs::exists(location + "-wal"));  // the last close took it in
  std::unique_ptr<fleet::sql::Connection> check = fleet::sql::OpenSqlite(location);
  EXPECT_EQ(check->Query("PRAGMA integrity_check").front().Text(0), "ok");
  EXPECT_EQ(check->Query("SELECT count(*) FROM run").front().Integer(0), kReports);
}

INSTANTIATE_TEST_SUITE_P(Backends, LoadTest, ::testing::Values("sqlite", "postgresql"),
                         BackendName);

// SIGKILL at random moments of adds on a SQLite store (the seed is fixed,
// so a failure repeats): afterwards the store opens, passes its integrity
// and foreign key checks, and holds each report whole or not at all.
TEST(KillTest, AStoreOutlivesAddsKilledAtRandomMoments) {
  constexpr int kKills = 50;
  constexpr int kFilesEach = 20;
  testing_support::TempFolder temp;
  std::string location = (temp.path() / "fleet.sqlite").string();
  fleet_fixtures::SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  std::set<std::string> written;  // every report an add was given
  auto batch = [&](int round) {
    std::vector<std::string> files;
    for (int i = 0; i < kFilesEach; ++i) {
      int pc = (round * kFilesEach + i) % 97;
      int run = (round * kFilesEach + i) / 97;
      files.push_back(WriteReport(temp, fleet, pc, run));
      written.insert(fleet.Report(pc, run));
    }
    return files;
  };
  // The first add makes the store. One more left to finish tells how long
  // an add of a batch to a store that exists takes here (a sanitizer build
  // is slower); the kills fall within the first three quarters of that time.
  ASSERT_EQ(Wait(StartAdd(location, batch(0), temp.path() / "add.log")), 0)
      << testing_support::ReadHostFile(temp.path() / "add.log");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartAdd(location, batch(1), temp.path() / "add.log")), 0)
      << testing_support::ReadHostFile(temp.path() / "add.log");
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20270102);
  std::uniform_int_distribution<long long> delay(0, whole.count() * 3 / 4);
  int killed = 0;
  for (int round = 2; round <= kKills + 1; ++round) {
    pid_t pid = StartAdd(location, batch(round), temp.path() / "add.log");
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(pid, SIGKILL);
    if (Wait(pid) == 128 + SIGKILL) ++killed;
  }
  EXPECT_GT(killed, kKills / 2) << "the adds ended before they could be killed";
  std::unique_ptr<fleet::sql::Connection> check = fleet::sql::OpenSqlite(location);
  EXPECT_EQ(check->Query("PRAGMA integrity_check").front().Text(0), "ok");
  EXPECT_TRUE(check->Query("PRAGMA foreign_key_check").empty());
  // Counts kept beside the runs agree with the runs.
  EXPECT_TRUE(check
                  ->Query("SELECT pc.name FROM pc WHERE pc.runs <> (SELECT count(*) FROM run "
                          "WHERE run.pc_id = pc.id) OR pc.latest_run_id IS NULL")
                  .empty());
  // So is what find reads of the latest run from the PC.
  EXPECT_TRUE(check
                  ->Query("SELECT pc.name FROM pc JOIN run ON run.id = pc.latest_run_id WHERE "
                          "pc.latest_device_set_id IS NOT run.device_set_id OR "
                          "pc.latest_app_set_id IS NOT run.app_set_id OR "
                          "pc.latest_memory_mb IS NOT run.memory_mb OR pc.latest_mhz IS NOT "
                          "run.mhz OR pc.latest_disks IS NOT run.disks OR pc.latest_cards IS NOT "
                          "run.cards OR pc.latest_cpu IS NOT run.cpu OR pc.latest_reported_at IS "
                          "NOT run.reported_at OR pc.latest_reported_text IS NOT run.reported_text")
                  .empty());
  EXPECT_TRUE(check
                  ->Query("SELECT pc.name FROM pc JOIN run ON run.id = pc.latest_run_id WHERE "
                          "(SELECT text FROM label WHERE id = pc.latest_cpu_label_id) IS NOT "
                          "run.cpu OR (SELECT text FROM label WHERE id = pc.latest_bios_label_id) "
                          "IS NOT run.bios OR (SELECT group_concat(serial) FROM pc_serial WHERE "
                          "pc_id = pc.id) IS NOT lower(run.serial) OR (SELECT count(*) FROM "
                          "pc_disk_model WHERE pc_id = pc.id) <> (SELECT count(DISTINCT "
                          "label_id) FROM run_disk WHERE run_id = run.id) OR EXISTS (SELECT 1 "
                          "FROM pc_disk_model model WHERE model.pc_id = pc.id AND NOT EXISTS "
                          "(SELECT 1 FROM run_disk disk WHERE disk.run_id = run.id AND "
                          "disk.label_id = model.label_id))")
                  .empty());
  EXPECT_TRUE(check
                  ->Query("SELECT id FROM run WHERE NOT EXISTS (SELECT 1 FROM set_device d WHERE "
                          "d.set_id = run.device_set_id)")
                  .empty());
  std::unique_ptr<fleet::Store> store = fleet::Store::Open(location);
  int runs = 0;
  store->Export([&](const fleet::ExportRow& row) {
    ++runs;
    std::optional<fleet::PcDetail> pc = store->Pc(row.pc, row.run.number);
    ASSERT_TRUE(pc.has_value());
    EXPECT_TRUE(written.count(pc->raw) == 1) << row.pc << " run " << row.run.number;
  });
  EXPECT_GT(runs, 0);
  EXPECT_LE(runs, static_cast<int>(written.size()));
}

}  // namespace
}  // namespace fleet_testing
