// The whole drive section of HMINFO on the default machine: four IDE
// positions with their partition tables, the SCSI drives through ASPI.BAT
// and ASPI-ID.EXE, eight ATAPI positions (the empty tertiary and quaternary
// channels spin through their busy waits, millions of port reads) and the
// CD-ROM letter. Besides wall time it reports the virtual time the section
// would take on a real PC ("virtual_s").
#include <benchmark/benchmark.h>

#include <filesystem>

#include "probes/atapi.h"
#include "probes/ide.h"
#include "report/files.h"
#include "report/flow.h"
#include "report/lines.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"

namespace {

// A fresh machine for every pass, as every run of the program gets one: the
// packet commands of the ATAPI probe leave the disks' error bits set.
struct DefaultMachine {
  explicit DefaultMachine(const std::filesystem::path& driveC)
      : machine(
            vpc::Machine::FromFolder(std::filesystem::path(HMPC_SOURCE_DIR) / "machines/default")),
        scope(*machine) {
    // C:\ASPI.TXT goes to a folder of our own, not into the shipped profile;
    // ASPI-ID.EXE is looked for in the current directory, the tools folder.
    vpc::Dos& dos = vpc::CurrentDos();
    dos.Mount('C', driveC);
    ready = dos.SetCurrentDirectory(dos.DosPath(HMPC_DOS_DIR));
  }
  std::unique_ptr<vpc::Machine> machine;
  vpc::CurrentMachineScope scope;
  bool ready = false;
};

void BM_DriveSectionOfTheDefaultMachine(benchmark::State& state) {
  std::filesystem::path driveC = std::filesystem::temp_directory_path() / "hmpc-bench-disk-c";
  std::filesystem::create_directories(driveC);
  std::uint64_t virtualNs = 0;
  int lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pc = std::make_unique<DefaultMachine>(driveC);
    if (!pc->ready) {
      state.SkipWithError("the DOS tools folder is not reachable");
      break;
    }
    hminfo::State().LineCount = 0;
    hminfo::State().WriteName = "C:\\PCI.TXT";  // as the PCI summary leaves it
    std::uint64_t start = pc->machine->clock().Now();
    state.ResumeTiming();
    hminfo::AddDrives();
    state.PauseTiming();
    virtualNs += pc->machine->clock().Now() - start;
    lines = hminfo::State().LineCount;
    pc.reset();
    state.ResumeTiming();
  }
  state.counters["virtual_s"] =
      benchmark::Counter(static_cast<double>(virtualNs) / 1e9, benchmark::Counter::kAvgIterations);
  state.counters["lines"] = lines;
  std::filesystem::remove_all(driveC);
}
BENCHMARK(BM_DriveSectionOfTheDefaultMachine)->Unit(benchmark::kMillisecond);

}  // namespace
