// Whole program runs as a user starts them: `hminfo HMINFO.TXT /NOVIEW` on
// the default profile from the tools folder (HMTALVIK, HMSYSLIS and ASPI.BAT
// run as children), and `hmtalvik *` in full mode, with its name database,
// on every shipped profile. Wall time is the benchmark's; the virtual time
// the run would take on the real PC is the counter "virtual_s".
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  double virtualSeconds = 0;
};

// Runs a command line with HMPC_VIRTUAL_TIME set and picks the virtual time
// from the last line it writes to standard error.
Outcome Run(const std::string& commandLine) {
  std::string line = "export HMPC_VIRTUAL_TIME=1; " + commandLine + " </dev/null 2>&1 >/dev/null";
  std::FILE* pipe = ::popen(line.c_str(), "r");
  Outcome outcome;
  if (pipe == nullptr) return outcome;
  char text[512];
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    std::string seen(text);
    if (std::size_t at = seen.find(" ran for "); at != std::string::npos)
      outcome.virtualSeconds = std::atof(seen.c_str() + at + 9);
  }
  int status = ::pclose(pipe);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// A folder holding links to the DOS tools, as a technician runs HMINFO from
// its own folder (the SCSI tool is looked for in the current directory).
std::string Scratch() {
  fs::path folder = fs::temp_directory_path() / "hmbench";
  fs::create_directories(folder / "state");
  std::error_code error;
  for (const auto& tool : fs::directory_iterator(HMPC_DOS_DIR))
    fs::create_symlink(tool.path(), folder / tool.path().filename(), error);
  return folder.string();
}

void Measure(benchmark::State& state, const std::string& commandLine) {
  Outcome outcome;
  for (auto _ : state) {
    outcome = Run(commandLine);
    if (outcome.exitCode != 0) {
      state.SkipWithError(("exit code " + std::to_string(outcome.exitCode)).c_str());
      return;
    }
  }
  state.counters["virtual_s"] = outcome.virtualSeconds;
}

void BM_HminfoDefaultProfile(benchmark::State& state) {
  std::string scratch = Scratch();
  Measure(state,
          "cd " + scratch + " && HMPC_STATE=" + scratch + "/state ./HMINFO.EXE HMINFO.TXT /NOVIEW");
}
BENCHMARK(BM_HminfoDefaultProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HmtalvikFullReport(benchmark::State& state, const char* profile) {
  std::string scratch = Scratch();
  Measure(state, "cd " + scratch + " && HMPC_STATE=" + scratch +
                     "/state HMPC_MACHINE=" + HMPC_SOURCE_DIR + "/machines/" + profile + " " +
                     HMPC_DOS_DIR + "/TALVIK/HMTALVIK.EXE '*'");
}
BENCHMARK_CAPTURE(BM_HmtalvikFullReport, default, "default")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HmtalvikFullReport, pc_p2, "pc-p2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HmtalvikFullReport, q35_p3, "q35-p3")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HmtalvikFullReport, pc_486, "pc-486")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
