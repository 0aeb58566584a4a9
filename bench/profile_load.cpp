// Loading a machine profile and assembling its virtual PC, for profiles of
// 16 (the captured ICH9 PC), 256, 2048 and 8192 PCI functions made from its
// captured spaces. Counters: "heap_mb", the heap the assembled machine holds;
// "peak_rss_mb", the most resident memory the process has had so far.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/profiles/large_profile.h"
#include "virtualpc/core/machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCaptured = fs::path(HMPC_SOURCE_DIR) / "machines" / "q35-p3";

double HeapMegabytes() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6;
}

double PeakResidentMegabytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1e3;
}

// A generated profile in a folder of its own, removed afterwards.
class GeneratedProfile {
 public:
  explicit GeneratedProfile(std::size_t functions)
      : folder_(fs::temp_directory_path() / ("hmpc-bench-profile-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(functions))) {
    bench::WriteLargeProfile(kCaptured, functions, folder_);
  }
  ~GeneratedProfile() {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  const fs::path& Folder() const { return folder_; }

 private:
  fs::path folder_;
};

void BM_ProfileLoad(benchmark::State& state) {
  const auto functions = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<GeneratedProfile> generated;
  fs::path folder = kCaptured;
  if (functions != 16) {
    generated = std::make_unique<GeneratedProfile>(functions);
    folder = generated->Folder();
  }
  double added = 0;
  for (auto _ : state) {
    const double before = HeapMegabytes();
    std::unique_ptr<vpc::Machine> machine = vpc::Machine::FromFolder(folder);
    added = HeapMegabytes() - before;
    benchmark::DoNotOptimize(machine.get());
  }
  state.counters["heap_mb"] = added;
  state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ProfileLoad)->Arg(16)->Arg(256)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
