// HMTALVIK on the default machine: the scan of all 256 buses through
// mechanism 1 on the default machine without its PCI BIOS, the scan through
// the PCI BIOS (128 calls per function probed), and loading a name list the
// size of a full public PCI ID list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "pcidump/configaccess.h"
#include "pcidump/main.h"
#include "pcinames/database.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"

namespace {

const std::filesystem::path kDefaultProfile =
    std::filesystem::path(HMPC_SOURCE_DIR) / "machines" / "default";

// The default profile's text with one line of its [pci] section replaced;
// empty when the section has no such line.
std::string DefaultProfileWith(const std::string& line, const std::string& replacement) {
  std::ifstream in(kDefaultProfile / "machine.toml");
  std::stringstream text;
  text << in.rdbuf();
  std::string toml = text.str();
  const std::size_t section = toml.find("\n[pci]\n");
  if (section == std::string::npos) return {};
  const std::size_t end = toml.find("\n[", section + 1);
  const std::size_t at = toml.find("\n" + line + "\n", section);
  if (at == std::string::npos || at > end) return {};
  return toml.replace(at + 1, line.size(), replacement);
}

// The default machine (or the profile text given, read against the default
// profile's folder) with drive C: on a scratch folder holding the shipped
// TALVIK.DAT in C:\TOOLS and both standard streams captured.
struct DefaultMachine {
  explicit DefaultMachine(const std::string& toml = {})
      : folder(std::filesystem::temp_directory_path() /
               ("hmpc-bench-pcidump-" + std::to_string(::getpid()))),
        machine(toml.empty() ? vpc::Machine::FromFolder(kDefaultProfile)
                             : vpc::Machine::FromText(toml, kDefaultProfile)),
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
  vpc::Dos& dos() { return machine->dos(); }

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

// The functions the last run reported, from the header lines of its output.
double FunctionsReported(DefaultMachine& pc) {
  const std::string out = pc.dos().OutputText();
  double count = 0;
  for (std::size_t at = 0; (at = out.find("PCI bus ", at)) != std::string::npos; ++at) ++count;
  return count;
}

// A scan of `args` on `toml` (the default machine when empty).
void Scan(benchmark::State& state, const std::string& toml, const std::vector<std::string>& args) {
  DefaultMachine pc(toml);
  for (auto _ : state) {
    if (pc.Run(args) != 0) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(pc.dos().CapturedOutput().size());
  }
  state.counters["last_bus"] = talvik::Settings().lastBus;
  state.counters["functions"] = FunctionsReported(pc);
}

// Without a BIOS to report the last bus, a -b1 scan walks buses 0 to 255.
void BM_ScanAllBusesMechanism1(benchmark::State& state) {
  const std::string toml = DefaultProfileWith("bios = true", "bios = false");
  if (toml.empty()) return state.SkipWithError("the default profile has no \"bios = true\"");
  Scan(state, toml, {"-b1", "*"});
}
BENCHMARK(BM_ScanAllBusesMechanism1)->Unit(benchmark::kMillisecond);

void BM_ScanThroughPciBios(benchmark::State& state) { Scan(state, {}, {"*"}); }
BENCHMARK(BM_ScanThroughPciBios)->Unit(benchmark::kMillisecond);

// The same with a BIOS that reports bus 255 as the last: 128 calls for each
// of the 8192 device numbers and the functions found.
void BM_ScanAllBusesThroughPciBios(benchmark::State& state) {
  const std::string toml = DefaultProfileWith("last_bus = 2", "last_bus = 255");
  if (toml.empty()) return state.SkipWithError("the default profile has no \"last_bus = 2\"");
  Scan(state, toml, {"*"});
}
BENCHMARK(BM_ScanAllBusesThroughPciBios)->Unit(benchmark::kMillisecond);

// Configuration-space reads alone through the BIOS: 128 calls per function.
void BM_PciBiosConfigSpaceRead(benchmark::State& state) {
  DefaultMachine pc;
  talvik::ResetState();
  for (auto _ : state) benchmark::DoNotOptimize(talvik::ReadConfigSpace({0, 1, 1}));
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_PciBiosConfigSpaceRead);

// About 1.3 MB in the TALVIK format, shaped like a full public list: 2300
// vendors with 14 devices each on average, names of 8 to 50 characters.
std::string GeneratedList() {
  std::mt19937 random(42);
  auto name = [&random](const char* kind) {
    std::string text = kind;
    const std::size_t length = 8 + random() % 43;
    while (text.size() < length) text += static_cast<char>('a' + random() % 26);
    return text;
  };
  std::string text = "TALVIK ;<<-- signature - DO NOT CHANGE\n";
  char line[96];
  for (int vendor = 0; vendor < 2300; ++vendor) {
    std::snprintf(line, sizeof line, "Vendor %04X %s\n", vendor * 28 % 0xFFFF,
                  name("Vendor ").c_str());
    text += line;
    for (unsigned device = 0, count = random() % 30; device < count; ++device) {
      std::snprintf(line, sizeof line, "  %04X %s\n", static_cast<unsigned>(random() & 0xFFFE),
                    name("Device ").c_str());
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
  talvik::ResetState();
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
