// ROM text search: a key missing from the system ROM compares at all 65521
// start offsets; the BIOS lines of the default PC with the shipped keys.
#include "report/romsearch.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "report/config.h"
#include "report/flow.h"
#include "report/lines.h"
#include "virtualpc/core/machine.h"

namespace {

// Resets the report state on both sides, so keys and lines of one benchmark do not reach the next.
// `machine` is declared before `scope` because the scope refers to it: it is built first and
// destroyed last.
struct DefaultPc {
  DefaultPc() : machine(Load()), scope(*machine) { hminfo::ResetReportState(); }
  ~DefaultPc() { hminfo::ResetReportState(); }
  static std::unique_ptr<vpc::Machine> Load() {
    const std::filesystem::path folder =
        std::filesystem::path(HMPC_SOURCE_DIR) / "machines" / "default";
    std::ifstream in(folder / "machine.toml");
    std::stringstream toml;
    toml << in.rdbuf();
    return vpc::Machine::FromText(toml.str(), folder);
  }
  std::unique_ptr<vpc::Machine> machine;
  vpc::CurrentMachineScope scope;
};

void BM_SearchSystemRomMiss(benchmark::State& state) {
  DefaultPc pc;
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(hminfo::SearchRom(0xF000, "phoenix", text));
  // Counts start offsets, not searches. The figure holds only as long as the key is missing from
  // this ROM.
  state.SetItemsProcessed(state.iterations() * 65521);
}
BENCHMARK(BM_SearchSystemRomMiss);

void BM_ListBiosShippedKeys(benchmark::State& state) {
  DefaultPc pc;
  const std::pair<const char*, const char*> keys[] = {{"award+modular", "Award"},
                                                      {"award software", "Award"},
                                                      {"amibios", "AMI"},
                                                      {"phoenix", "Phoenix"},
                                                      {"mr bios", "MR BIOS"}};
  // The table is filled once, outside the timed loop, so a pass measures the listing alone.
  for (const auto& [key, label] : keys)
    hminfo::State().BiosTable[hminfo::State().BiosCount++] = {key, label};
  for (auto _ : state) {
    // Starts each pass at the same line count; otherwise the lines of earlier passes would pile
    // up.
    hminfo::State().LineCount = 0;
    hminfo::ListBios();
  }
}
BENCHMARK(BM_ListBiosShippedKeys);

}  // namespace
