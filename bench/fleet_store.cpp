// The fleet store on SQLite: adding reports (read as records, one
// transaction each), find with each kind of filter, list, diff and the
// store's size, over a synthetic fleet (bench/fleet/synthetic_fleet.h) of
// HMPC_BENCH_FLEET_PCS PCs (default 100 000) with two runs each. The fleet's
// store is made once and kept in the build folder (bench/fleet-N.sqlite).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "fleet/store/store.h"

namespace {

namespace fs = std::filesystem;
using fleet_fixtures::SyntheticFleet;

constexpr int kRuns = 2;

const SyntheticFleet& Fleet() {
  static const SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  return fleet;
}

int FleetSize() {
  const char* size = std::getenv("HMPC_BENCH_FLEET_PCS");
  return size != nullptr && std::atoi(size) > 0 ? std::atoi(size) : 100000;
}

void Add(fleet::Store& store, const std::string& report) {
  fleet::AddRequest request;
  request.raw = report;
  request.record = fleet::ParseReport(report, "HMINFO.TXT");
  request.source = "HMINFO.TXT";
  store.Add(request);
}

// The store of the whole fleet, made when missing (its size and speed said
// on standard error).
const std::string& FleetStore() {
  static const std::string path = [] {
    int pcs = FleetSize();
    fs::path file = fs::path(HMPC_BINARY_DIR) / ("fleet-" + std::to_string(pcs) + ".sqlite");
    if (fs::exists(file)) return file.string();
    fs::path making = file.string() + ".making";
    fs::remove(making);
    auto start = std::chrono::steady_clock::now();
    {
      std::unique_ptr<fleet::Store> store = fleet::Store::Open(making.string());
      for (int run = 0; run < kRuns; ++run)
        for (int pc = 0; pc < pcs; ++pc) Add(*store, Fleet().Report(pc, run));
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::rename(making, file);
    std::fprintf(stderr, "made %s: %d PCs, %d runs, %.0f reports/s\n", file.c_str(), pcs,
                 pcs * kRuns, pcs * kRuns / seconds);
    return file.string();
  }();
  return path;
}

std::unique_ptr<fleet::Store>& Opened() {
  static std::unique_ptr<fleet::Store> store = fleet::Store::Open(FleetStore());
  return store;
}

void BM_AddReports(benchmark::State& state) {
  char folder[] = "/tmp/hmpc-bench-XXXXXX";
  std::string base = std::getenv("TMPDIR") != nullptr
                         ? std::string(std::getenv("TMPDIR")) + "/hmpc-bench-XXXXXX"
                         : folder;
  if (mkdtemp(base.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    std::unique_ptr<fleet::Store> store = fleet::Store::Open(base + "/fleet.sqlite");
    int pc = 0;
    for (auto _ : state) Add(*store, Fleet().Report(pc++, 0));
    state.SetItemsProcessed(state.iterations());
  }
  fs::remove_all(base);
}
BENCHMARK(BM_AddReports)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// What of an add is reading the report into its record.
void BM_ParseReport(benchmark::State& state) {
  std::string report = Fleet().Report(7, 1);
  for (auto _ : state) benchmark::DoNotOptimize(fleet::ParseReport(report, "HMINFO.TXT"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseReport)->Unit(benchmark::kMicrosecond);

void Find(benchmark::State& state, std::vector<std::string> filters, std::int64_t limit) {
  fleet::ListQuery query;
  query.filters = fleet::query::ParseFilters(filters);
  query.limit = limit;
  std::int64_t found = 0;
  Opened();  // the fleet's store made, if need be, before the timing
  for (auto _ : state) found = Opened()->ListPcs(query).total;
  state.counters["pcs"] = static_cast<double>(FleetSize());
  state.counters["found"] = static_cast<double>(found);
}
// A card that one PC in five holds, and one that one holds; a page of 50 as
// a screen shows it, and every match.
BENCHMARK_CAPTURE(Find, pci_page, std::vector<std::string>{"pci=10EC:8029"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, pci_all, std::vector<std::string>{"pci=10EC:8029"}, -1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, pci_rare, std::vector<std::string>{"pci=8086:10D3"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, serial_one, std::vector<std::string>{"serial=FLEET-004242"}, -1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, card_page, std::vector<std::string>{"card~rtl8139"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, memory_page, std::vector<std::string>{"memory<100"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, disk_page, std::vector<std::string>{"disk~st34371w"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, serial_part, std::vector<std::string>{"serial~004242"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, bios_rare, std::vector<std::string>{"bios~nordlake", "disks=0"}, 50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Find, several_page,
                  std::vector<std::string>{"cpu~Pentium II", "bios~award", "app~Word"}, 50)
    ->Unit(benchmark::kMillisecond);

void BM_ListPage(benchmark::State& state) {
  fleet::ListQuery query;
  query.sort = fleet::SortColumn::kMemory;
  query.descending = true;
  query.limit = 50;
  for (auto _ : state) benchmark::DoNotOptimize(Opened()->ListPcs(query));
}
BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond);

// Every PC, as hmpc fleet list reads them.
void BM_ListAll(benchmark::State& state) {
  fleet::ListQuery query;
  std::int64_t listed = 0;
  for (auto _ : state) listed = Opened()->ListPcs(query).total;
  state.counters["pcs"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListAll)->Unit(benchmark::kMillisecond);

void BM_Diff(benchmark::State& state) {
  std::string pc = SyntheticFleet::Serial(4242);
  std::size_t changes = 0;
  for (auto _ : state) changes = Opened()->Diff(pc).changes.size();
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

void BM_StoreSize(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fs::file_size(FleetStore()));
  state.counters["bytes_per_run"] =
      static_cast<double>(fs::file_size(FleetStore())) / (FleetSize() * kRuns);
}
BENCHMARK(BM_StoreSize)->Iterations(1);

}  // namespace
