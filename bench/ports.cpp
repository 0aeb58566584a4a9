// Virtual port reads through the platform operations, as the probes make
// them: single reads of a floating and of a claimed port, and the 65536-read
// busy wait of an empty ATA channel, read by read and polled.
#include "platform/ports.h"

#include <benchmark/benchmark.h>

#include "virtualpc/core/machine.h"

namespace {

struct CurrentMachine {
  CurrentMachine() : machine(vpc::Machine::FromText("")), scope(*machine) {}
  std::unique_ptr<vpc::Machine> machine;
  vpc::CurrentMachineScope scope;
};

void BM_FloatingPortRead(benchmark::State& state) {
  CurrentMachine pc;
  for (auto _ : state) benchmark::DoNotOptimize(PortInByte(0x1F7));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatingPortRead);

void BM_CmosPortRead(benchmark::State& state) {
  CurrentMachine pc;
  PortOutByte(0x70, 0x10);
  for (auto _ : state) benchmark::DoNotOptimize(PortInByte(0x71));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CmosPortRead);

// The busy wait of an empty channel: 65536 status reads that all show busy.
void BM_BusyWait65536(benchmark::State& state) {
  CurrentMachine pc;
  for (auto _ : state) {
    std::uint16_t counter = 0;
    bool failed = false;
    do {
      if ((PortInByte(0x1E8 + 7) & 0x80) == 0) break;
      ++counter;
      failed = counter == 0;
    } while (!failed);
    benchmark::DoNotOptimize(failed);
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_BusyWait65536)->Unit(benchmark::kMicrosecond);

// The same wait through the platform's polling loop, which the virtual PC
// answers as one run of reads.
void BM_BusyWait65536Polled(benchmark::State& state) {
  CurrentMachine pc;
  for (auto _ : state) benchmark::DoNotOptimize(PortInByteWhile(0x1E8 + 7, 0x80, 0x80, 65536, 0));
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_BusyWait65536Polled)->Unit(benchmark::kMicrosecond);

}  // namespace
