// Whole program runs as a user starts them: `hminfo HMINFO.TXT /NOVIEW` on
// the default profile from the tools folder (HMTALVIK, HMSYSLIS and ASPI.BAT
// run as children), and `hmtalvik *` in full mode, with its name database,
// on every shipped profile. Wall time is the benchmark's; the virtual time
// the run would take on the real PC is the counter "virtual_s".
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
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

// A folder of its own holding links to the DOS tools, as a technician runs
// HMINFO from its own folder (the SCSI tool is looked for in the current
// directory); removed when the benchmark ends.
class ToolsFolder {
 public:
  ToolsFolder() {
    std::string pattern = (fs::temp_directory_path() / "hmbench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("hmbench: no temporary folder");
    path_ = pattern;
    for (const auto& tool : fs::directory_iterator(HMPC_DOS_DIR))
      fs::create_symlink(tool.path(), path_ / tool.path().filename());
  }
  ~ToolsFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  ToolsFolder(const ToolsFolder&) = delete;
  ToolsFolder& operator=(const ToolsFolder&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  fs::path path_;
};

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
  ToolsFolder tools;
  Measure(state, "cd " + tools.Path() + " && ./HMINFO.EXE HMINFO.TXT /NOVIEW");
}
BENCHMARK(BM_HminfoDefaultProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HmtalvikFullReport(benchmark::State& state, const char* profile) {
  ToolsFolder tools;
  Measure(state, "cd " + tools.Path() + " && HMPC_MACHINE=" + HMPC_SOURCE_DIR + "/machines/" +
                     profile + " " + HMPC_DOS_DIR + "/TALVIK/HMTALVIK.EXE '*'");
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
