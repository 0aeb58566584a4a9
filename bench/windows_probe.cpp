// The Windows probe over large system files: the 250-byte window sliding
// over a 10 MB WINVER.EXE whose key sits at its end, the character scan of a
// 10 MB command interpreter behind a binary MSDOS.SYS, and the whole probe
// on the default machine's drive C:.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "probes/os.h"
#include "report/lines.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kTenMegabytes = 10u << 20;

// A drive C: in a fresh temporary folder on a machine made current.
class ScratchPc {
 public:
  ScratchPc() : machine_(vpc::Machine::FromText("")), scope_(*machine_) {
    folder_ = std::filesystem::temp_directory_path() /
              ("hmpc-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    machine_->dos().Mount('C', folder_);
  }
  ~ScratchPc() { std::filesystem::remove_all(folder_); }
  ScratchPc(const ScratchPc&) = delete;
  ScratchPc& operator=(const ScratchPc&) = delete;

  void Put(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path = folder_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  std::unique_ptr<vpc::Machine> machine_;
  vpc::CurrentMachineScope scope_;
  std::filesystem::path folder_;
};

// Random bytes without the letters that start the probe's keys.
std::string Noise(std::size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
    if (c == 'u' || c == 'V') c = '.';
  }
  return bytes;
}

void BM_FindTextInTenMegabytes(benchmark::State& state) {
  ScratchPc pc;
  pc.Put("WINVER.EXE", Noise(kTenMegabytes - 20) + "uctVersion\0\0"s + "4.10\0"s);
  for (auto _ : state) {
    std::string window;
    benchmark::DoNotOptimize(hminfo::FindTextInFile("C:\\WINVER.EXE", "uctVer", window));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTenMegabytes));
}
BENCHMARK(BM_FindTextInTenMegabytes)->Unit(benchmark::kMillisecond);

// Step 1 reads the command interpreter character by character to its size.
void BM_ReportWindowsOverTenMegabyteSystemFiles(benchmark::State& state) {
  ScratchPc pc;
  pc.Put("MSDOS.SYS", Noise(kTenMegabytes));
  pc.Put("COMMAND.COM", Noise(kTenMegabytes));
  for (auto _ : state) {
    hminfo::State().LineCount = 0;
    hminfo::ReportWindows();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kTenMegabytes));
}
BENCHMARK(BM_ReportWindowsOverTenMegabyteSystemFiles)->Unit(benchmark::kMillisecond);

void BM_ReportWindowsOnTheDefaultMachine(benchmark::State& state) {
  auto machine =
      vpc::Machine::FromFolder(std::filesystem::path(HMPC_SOURCE_DIR) / "machines" / "default");
  vpc::CurrentMachineScope scope(*machine);
  for (auto _ : state) {
    hminfo::State().LineCount = 0;
    hminfo::ReportWindows();
  }
}
BENCHMARK(BM_ReportWindowsOnTheDefaultMachine)->Unit(benchmark::kMicrosecond);

}  // namespace
