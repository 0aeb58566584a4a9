// Whole runs over big folders: a default PC whose Program Files holds
// 10 000 files, or 1 000 long names (aliases), walked by HMINFO's
// application scan; and `hmtalvik -t *` started from a folder whose parent
// holds 10 000 long names, beside the same run from a plain folder. Each
// should cost about what a run on the shipped profile costs.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path Root() {
  static const fs::path root = [] {
    fs::path folder = fs::temp_directory_path() / ("hmbench-drives-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("hmbench-drives-" + std::to_string(::getpid())),
                     ignored);
    });
    return folder;
  }();
  return root;
}

void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

// The default profile with `count` more files in a folder of Program Files.
fs::path ProfileWith(const std::string& name, int count, bool longNames) {
  fs::path profile = Root() / name;
  if (fs::exists(profile)) return profile;
  fs::copy(fs::path(HMPC_SOURCE_DIR) / "machines" / "default", profile,
           fs::copy_options::recursive);
  fs::path folder = profile / "drive_c" / "Program Files" / "Bulk";
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char file[64];
    std::snprintf(file, sizeof file, longNames ? "Long Application Name %05d.exe" : "F%07d.EXE", i);
    Touch(folder / file);
  }
  return profile;
}

// A folder to start from, below a parent holding `count` long names.
fs::path StartFolder(const std::string& name, int count) {
  fs::path parent = Root() / name;
  fs::path start = parent / "work";
  if (fs::exists(start)) return start;
  fs::create_directories(start);
  for (int i = 0; i < count; ++i) {
    char file[64];
    std::snprintf(file, sizeof file, "A long file name number %05d.txt", i);
    Touch(parent / file);
  }
  return start;
}

int Run(const std::string& commandLine) {
  int status = std::system((commandLine + " </dev/null >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Measure(benchmark::State& state, const std::string& commandLine) {
  for (auto _ : state) {
    if (int code = Run(commandLine); code != 0) {
      state.SkipWithError(("exit code " + std::to_string(code)).c_str());
      return;
    }
  }
}

std::string Hminfo(const fs::path& profile) {
  return "cd " + StartFolder("plain", 0).string() + " && HMPC_MACHINE=" + profile.string() + " " +
         HMPC_DOS_DIR + "/HMINFO.EXE R.TXT /NOVIEW";
}

std::string Hmtalvik(const fs::path& start) {
  return "cd " + start.string() + " && HMPC_MACHINE=" + HMPC_SOURCE_DIR + "/machines/default " +
         HMPC_DOS_DIR + "/TALVIK/HMTALVIK.EXE -t '*'";
}

void BM_HminfoShippedProfile(benchmark::State& state) {
  Measure(state, Hminfo(fs::path(HMPC_SOURCE_DIR) / "machines" / "default"));
}
BENCHMARK(BM_HminfoShippedProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HminfoProgramFiles10000Files(benchmark::State& state) {
  Measure(state, Hminfo(ProfileWith("files", 10000, false)));
}
BENCHMARK(BM_HminfoProgramFiles10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HminfoProgramFiles1000LongNames(benchmark::State& state) {
  Measure(state, Hminfo(ProfileWith("long", 1000, true)));
}
BENCHMARK(BM_HminfoProgramFiles1000LongNames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HmtalvikFromAPlainFolder(benchmark::State& state) {
  Measure(state, Hmtalvik(StartFolder("plain", 0)));
}
BENCHMARK(BM_HmtalvikFromAPlainFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HmtalvikBelow10000LongNames(benchmark::State& state) {
  Measure(state, Hmtalvik(StartFolder("crowded", 10000)));
}
BENCHMARK(BM_HmtalvikBelow10000LongNames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
