// 200 clients at once (wrk, on loopback) over a mix of the fleet's pages,
// on a SQLite store and on a private PostgreSQL server: no error, no failed
// connection. The short form runs here; bench/fleet_serve_load.sh runs the
// long one on 10 000 PCs and holds it to its latency goals, through
//   HMPC_WEB_LOAD_PCS, HMPC_WEB_LOAD_SECONDS, HMPC_WEB_LOAD_P99_MS_SQLITE,
//   HMPC_WEB_LOAD_P99_MS_POSTGRESQL (a goal is checked only when set);
//   HMPC_WEB_LOAD_LOG=FILE keeps the server's request lines (with the time
//   of each) for a look at which pages are slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "fleet/store/store.h"
#include "fleet/web/site.h"
#include "tests/support/private_postgres.h"
#include "tests/support/test_machine.h"
#include "tests/web/running_server.h"

namespace {

using testing_support::Quoted;

long Setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atol(value) : fallback;
}

// Every PC with two runs: the second with more memory and, for every third
// PC, a card out, so that diffs and changes have something to show.
void FillStore(const std::string& location, int pcs) {
  fleet_fixtures::SyntheticFleet synthetic(
      fleet_fixtures::ProfileReports(testing_support::SourceDir()));
  auto store = fleet::Store::Open(location);
  for (int pc = 0; pc < pcs; ++pc)
    for (int run = 0; run < 2; ++run) {
      fleet::AddRequest request;
      request.raw = synthetic.Report(pc, run);
      request.source = fleet_fixtures::SyntheticFleet::Serial(pc) + ".txt";
      request.record = fleet::ParseReport(request.raw, request.source);
      store->Add(request);
    }
}

// This process's resident memory in KB (the server runs in it).
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct WrkResult {
  long requests = -1;
  long errors[5] = {-1, -1, -1, -1, -1};  // connect, read, write, status, timeout
  long p99Microseconds = -1;
  std::string output;
};

WrkResult RunWrk(int port, int pcs, long seconds) {
  std::string script = testing_support::SourceDir() / "tests" / "web" / "load_mix.lua";
  auto run = testing_support::RunCommand(
      "wrk -t 4 -c 200 -d " + std::to_string(seconds) + "s --timeout 5s -s " + Quoted(script) +
      " http://127.0.0.1:" + std::to_string(port) + " -- " + std::to_string(pcs));
  WrkResult result;
  result.output = run.output;
  std::smatch found;
  if (std::regex_search(run.output, found, std::regex(R"(\nrequests (\d+)\n)")))
    result.requests = std::stol(found[1]);
  if (std::regex_search(run.output, found,
                        std::regex(R"(\nerrors (\d+) (\d+) (\d+) (\d+) (\d+)\n)")))
    for (int i = 0; i < 5; ++i) result.errors[i] = std::stol(found[i + 1]);
  if (std::regex_search(run.output, found, std::regex(R"(p99 (\d+))")))
    result.p99Microseconds = std::stol(found[1]);
  return result;
}

class Load : public testing::TestWithParam<std::string> {};

TEST_P(Load, TwoHundredClientsGetNoError) {
  if (!std::filesystem::exists("/usr/bin/wrk"))
    GTEST_SKIP() << "wrk is not installed (scripts/setup installs it)";
  testing_support::TempFolder temp;
  std::string location;
  if (GetParam() == "sqlite") {
    location = (temp.path() / "fleet.sqlite").string();
  } else {
    std::string why = testing_support::PrivatePostgres::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    location = testing_support::PrivatePostgres::Shared().NewDatabase();
  }
  int pcs = static_cast<int>(Setting("HMPC_WEB_LOAD_PCS", 500));
  long seconds = Setting("HMPC_WEB_LOAD_SECONDS", 3);
  FillStore(location, pcs);

  fleet::web::StorePool stores(location);
  std::unique_ptr<fleet::web::FleetSite> site;
  const char* keptLog = std::getenv("HMPC_WEB_LOAD_LOG");
  web_testing::RunningServer running(
      fleet::web::ConnectionLimits{},
      [&](fleet::web::GuardedServer& server) {
        site = std::make_unique<fleet::web::FleetSite>(server, stores, std::nullopt);
      },
      keptLog != nullptr ? keptLog : "/dev/null");
  // The load in two halves: the first warms the stores, threads and
  // caches up; memory is flat when the second adds little to it.
  WrkResult halves[2] = {RunWrk(running.port(), pcs, (seconds + 1) / 2), {}};
  long middle = ResidentKb();
  halves[1] = RunWrk(running.port(), pcs, std::max(1L, seconds / 2));
  long end = ResidentKb();
  running.StopAndLog();
  const char* kinds[] = {"connect", "read", "write", "status", "timeout"};
  long p99 = 0;
  for (const WrkResult& half : halves) {
    ASSERT_GT(half.requests, 0) << half.output;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(half.errors[i], 0) << kinds[i] << "\n" << half.output;
    p99 = std::max(p99, half.p99Microseconds);
  }
  std::cout << GetParam() << ": " << pcs << " PCs, " << halves[0].requests + halves[1].requests
            << " requests in " << seconds << " s, p99 " << p99 / 1000.0 << " ms, resident "
            << middle / 1024 << " MB halfway, " << end / 1024 << " MB at the end\n";
  std::string goal =
      "HMPC_WEB_LOAD_P99_MS_" + std::string(GetParam() == "sqlite" ? "SQLITE" : "POSTGRESQL");
  long goalMs = Setting(goal.c_str(), 0);
  if (goalMs > 0) {
    EXPECT_LE(p99, goalMs * 1000) << halves[0].output << halves[1].output;
    EXPECT_LE(end, middle + 16 * 1024) << "resident memory grew in the second half of the load";
  }
}

std::string BackendName(const testing::TestParamInfo<std::string>& backend) {
  return backend.param;
}

INSTANTIATE_TEST_SUITE_P(Backends, Load, testing::Values("sqlite", "postgresql"), BackendName);

}  // namespace
