// The database merge with real data: Debian's public PCI ID list (about
// 2 300 vendors and 17 000 devices) merged with "-m" into the shipped
// TALVIK.DAT on a virtual PC, and the load of the merged database that
// follows. Targets: merge under 200 ms, load under 50 ms.
#include "pcinames/merge.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "pcinames/database.h"
#include "tests/merge/pci_ids_list.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShippedDatabase = fs::path(HMPC_SOURCE_DIR) / "data" / "dos" / "TALVIK.DAT";

// A machine whose drive C: holds the shipped TALVIK.DAT in C:\TOOLS and the
// converted list as C:\PCI.LST; the program runs from C:\TOOLS.
struct MergeMachine {
  explicit MergeMachine(const std::string& list)
      : folder(fs::temp_directory_path() / ("hmpc-bench-merge-" + std::to_string(::getpid()))),
        machine(vpc::Machine::FromText("", folder)),
        scope(*machine) {
    fs::create_directories(folder / "TOOLS");
    std::ofstream(folder / "PCI.LST", std::ios::binary) << list;
    RestoreDatabase();
    vpc::Dos& dos = machine->dos();
    dos.Mount('C', folder);
    dos.SetCurrentDirectory("C:\\");
    dos.CaptureOutput();
    talvik::ResetState();
    talvik::Settings().programDirectory = "C:\\TOOLS";
  }
  ~MergeMachine() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  void RestoreDatabase() {
    fs::copy_file(kShippedDatabase, folder / "TOOLS" / "TALVIK.DAT",
                  fs::copy_options::overwrite_existing);
  }
  bool Merge() {
    char name[] = "C:\\PCI.LST";
    char* names[] = {name, nullptr};
    return talvik::MergeFiles(1, names) == 0;
  }

  fs::path folder;
  std::unique_ptr<vpc::Machine> machine;
  vpc::CurrentMachineScope scope;
};

// Backup, merge into the temporary file and copy back, from the shipped
// database each time.
void BM_MergePciIdsIntoShippedDatabase(benchmark::State& state) {
  auto list = pci_ids::AsTavrinsList();
  if (!list) {
    state.SkipWithError("pci.ids is not installed");
    return;
  }
  MergeMachine pc(*list);
  for (auto _ : state) {
    state.PauseTiming();
    pc.RestoreDatabase();
    state.ResumeTiming();
    if (!pc.Merge()) {
      state.SkipWithError("the merge failed");
      return;
    }
  }
}
BENCHMARK(BM_MergePciIdsIntoShippedDatabase)->Unit(benchmark::kMillisecond);

// LoadNameDatabase over the merged database.
void BM_LoadMergedDatabase(benchmark::State& state) {
  auto list = pci_ids::AsTavrinsList();
  if (!list) {
    state.SkipWithError("pci.ids is not installed");
    return;
  }
  MergeMachine pc(*list);
  if (!pc.Merge()) {
    state.SkipWithError("the merge failed");
    return;
  }
  for (auto _ : state) {
    talvik::ClearNameDatabase();
    benchmark::DoNotOptimize(talvik::LoadNameDatabase());
  }
  state.counters["vendor entries"] = static_cast<double>(talvik::LoadedNameDatabase().size());
  talvik::ClearNameDatabase();
}
BENCHMARK(BM_LoadMergedDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
