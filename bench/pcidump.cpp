// HMTALVIK on the default machine: the scan of all 256 buses through
// mechanism 1, the scan through the PCI BIOS (128 calls per function
// probed), and loading a name list the size of a full public PCI ID list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pcidump/configaccess.h"
#include "pcidump/main.h"
#include "pcidump/settings.h"
#include "pcinames/database.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"

namespace {

// The default machine with drive C: on a scratch folder holding the shipped
// TALVIK.DAT in C:\TOOLS and both standard streams captured.
struct DefaultMachine {
  DefaultMachine()
      : folder(std::filesystem::temp_directory_path() /
               ("hmpc-bench-pcidump-" + std::to_string(::getpid()))),
        machine(vpc::Machine::FromFolder(std::filesystem::path(HMPC_SOURCE_DIR) / "machines" /
                                         "default")),
        scope(*machine) {
    std::filesystem::create_directories(folder / "TOOLS");
    std::filesystem::copy_file(
        std::filesystem::path(HMPC_SOURCE_DIR) / "data" / "dos" / "TALVIK.DAT",
        folder / "TOOLS" / "TALVIK.DAT", std::filesystem::copy_options::overwrite_existing);
    dos().Mount('C', folder);
    dos().CaptureOutput();
  }
  ~DefaultMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  vpc::Dos& dos() { return *machine->Find<vpc::Dos>(); }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\TOOLS\\HMTALVIK.EXE");
    dos().SetCommandLine(args);
    dos().ClearCaptured();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int code = talvik::TalvikMain(static_cast<int>(args.size()), argv.data());
    dos().FlushStreams();
    return code;
  }

  std::filesystem::path folder;
  std::unique_ptr<vpc::Machine> machine;
  vpc::CurrentMachineScope scope;
};

void BM_ScanAllBusesMechanism1(benchmark::State& state) {
  DefaultMachine pc;
  for (auto _ : state) {
    if (pc.Run({"-b1", "*"}) != 0) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(pc.dos().CapturedOutput().size());
  }
  state.counters["output_bytes"] = static_cast<double>(pc.dos().CapturedOutput().size());
}
BENCHMARK(BM_ScanAllBusesMechanism1)->Unit(benchmark::kMillisecond);

void BM_ScanThroughPciBios(benchmark::State& state) {
  DefaultMachine pc;
  for (auto _ : state) {
    if (pc.Run({"*"}) != 0) state.SkipWithError("scan failed");
  }
}
BENCHMARK(BM_ScanThroughPciBios)->Unit(benchmark::kMillisecond);

// Configuration-space reads alone through the BIOS: 128 calls per function.
void BM_PciBiosConfigSpaceRead(benchmark::State& state) {
  DefaultMachine pc;
  talvik::ResetSettings();
  for (auto _ : state) benchmark::DoNotOptimize(talvik::ReadConfigSpace(0, 1, 1));
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_PciBiosConfigSpaceRead);

// About 1.3 MB in the TALVIK format: 2500 vendors with 20 devices each.
std::string GeneratedList() {
  std::mt19937 random(42);
  std::string text = "TALVIK ;<<-- signature - DO NOT CHANGE\n";
  char line[96];
  for (int vendor = 0; vendor < 2500; ++vendor) {
    std::snprintf(line, sizeof line, "Vendor %04X Generated vendor number %d of the list\n",
                  vendor * 26 % 0xFFFF, vendor);
    text += line;
    for (int device = 0; device < 20; ++device) {
      std::snprintf(line, sizeof line, "  %04X Generated device %08X with a longer name\n",
                    static_cast<unsigned>(random() & 0xFFFE), static_cast<unsigned>(random()));
      text += line;
    }
  }
  return text;
}

void BM_LoadNameDatabase(benchmark::State& state) {
  DefaultMachine pc;
  const std::string list = GeneratedList();
  std::filesystem::create_directories(pc.folder / "BIG");
  std::ofstream(pc.folder / "BIG" / "TALVIK.DAT", std::ios::binary) << list;
  talvik::ResetSettings();
  talvik::Settings().programDirectory = "C:\\BIG";
  for (auto _ : state) {
    talvik::ClearNameDatabase();
    if (!talvik::LoadNameDatabase()) state.SkipWithError("load failed");
  }
  state.counters["file_bytes"] = static_cast<double>(list.size());
  state.counters["vendors"] = static_cast<double>(talvik::LoadedNameDatabase().size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_LoadNameDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
