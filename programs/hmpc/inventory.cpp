// hmpc inventory: this PC captured into a private profile, HMINFO run on it,
// the report written where asked and, with --add, recorded in the fleet
// store with the PCI listing of the same virtual PC.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/capture.h"
#include "programs/hmpc/fleet.h"
#include "programs/hmpc/hmpc.h"
#include "programs/hmpc/kit_run.h"

namespace hmpc {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: hmpc inventory [--name NAME] [--add] [--db LOCATION] [-o FILE|-]\n";

// The report to FILE through a temporary file beside it, renamed over it
// once whole; "-" is standard output.
int WriteReport(const std::string& file, const std::string& report, std::FILE* out) {
  // The result of fwrite is not looked at here: a failure sets the stream's error flag, which
  // HmpcMain tests for standard output after the subcommand returns.
  if (file == "-") {
    std::fwrite(report.data(), 1, report.size(), out);
    return 0;
  }
  // Being in the same folder keeps the rename within one file system, and the process ID keeps two
  // runs at once from sharing a name.
  std::string temporary = file + ".tmp" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  bool good = fd >= 0;
  // write may take fewer bytes than offered, so the loop goes on from what was done: if 4096 of
  // 10000 bytes go out, the next call offers 5904 from offset 4096. An interrupted call is
  // repeated; an empty report skips the loop and gives an empty file.
  for (std::size_t done = 0; good && done < report.size();) {
    ssize_t wrote = write(fd, report.data() + done, report.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    good = wrote > 0;
    if (good) done += static_cast<std::size_t>(wrote);
  }
  // errno is kept now because the close and unlink below can overwrite it before the message is
  // printed.
  int saved = errno;
  // The descriptor is closed on failure too, but a close error counts only when nothing failed
  // earlier, so the message names the first cause.
  if (fd >= 0 && close(fd) != 0 && good) good = false, saved = errno;
  // The rename comes after a good close, so a reader of the target finds the old file or the whole
  // new one, not a partly written report.
  if (good && std::rename(temporary.c_str(), file.c_str()) != 0) good = false, saved = errno;
  if (!good) {
    unlink(temporary.c_str());
    std::fprintf(stderr, "hmpc inventory: %s: %s\n", file.c_str(), std::strerror(saved));
    return 73;
  }
  return 0;
}

}  // namespace

int RunInventory(const std::vector<std::string>& arguments, std::FILE* out) {
  std::vector<std::string> words;
  // -o is the one short option; the rest are read as fleet options.
  std::optional<std::string> output;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The output option is taken out first and the other words keep their order for
    // ParseFleetArgs. The word after -o is taken whatever it looks like, which lets "-o -" mean
    // standard output; a repeated option replaces the earlier one.
    if (arguments[i] == "-o" || arguments[i] == "--output") {
      if (i + 1 == arguments.size()) return UsageError("inventory: -o needs a file (or -)");
      output = arguments[++i];
    } else if (arguments[i].starts_with("--output=")) {
      output = arguments[i].substr(9);
    } else {
      words.push_back(arguments[i]);
    }
  }
  std::optional<FleetArgs> args =
      ParseFleetArgs("inventory", words, {"--name", "--root"}, {"--add"});
  if (!args) return kExitUsage;
  // Help is answered before the operand and format checks, so it is shown even when those would
  // refuse the command line.
  if (args->Has("--help")) {
    std::fprintf(out,
                 "%s"
                 "Capture this PC (run as root on x86 Linux) into a private temporary profile,\n"
                 "run HMINFO on it without the viewer and write its report to FILE (default\n"
                 "HMINFO.TXT in the current folder; - for standard output). What the PC does\n"
                 "not give is said on standard error, as hmpc capture says it.\n\n"
                 "  --add        also record the report, with the PCI listing of the same\n"
                 "               virtual PC, in the fleet store (see hmpc fleet --help)\n"
                 "  --name NAME  the PC's name in the store\n"
                 "  --db LOCATION  the store (default HMPC_FLEET_DB, else\n"
                 "               $XDG_DATA_HOME/hmpc/fleet.sqlite)\n"
                 "  --root DIR   read /sys, /proc and /dev under DIR (a copied tree)\n\n"
                 "Exit status: 0 done, 64 wrong command line, 65 the report could not be read\n"
                 "back, 70 HMINFO failed, 73 the report or a folder could not be written, 74\n"
                 "a store error.\n",
                 kUsage);
    return 0;
  }
  if (!args->operands.empty())
    return UsageError("inventory: unexpected argument '" + args->operands.front() + "'");
  if (args->Form() != OutputForm::kTable) return UsageError("inventory: no --json or --csv here");
  fs::path root = args->Value("--root").value_or("/");
  std::string file = output.value_or("HMINFO.TXT");
  KitRun run;
  try {
    const char* tmp = std::getenv("TMPDIR");
    std::string base =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hmpc-capture-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in base itself, so the folder path must be
    // taken from base after this call.
    if (mkdtemp(base.data()) == nullptr) {
      std::fprintf(stderr, "hmpc inventory: cannot make a temporary folder: %s\n",
                   std::strerror(errno));
      return 73;
    }
    fs::path folder = base;
    // The destructor removes the captured profile on leaving the try block, by an exception as
    // well. That is why run is declared outside the block: its strings must outlive the folder.
    // Errors of the removal are dropped, as a destructor should not throw.
    struct Remove {
      fs::path path;
      ~Remove() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    } remove{folder};
    capture::Outcome outcome = capture::CaptureProfile(root, folder / "pc", false);
    // Each entry is copied because its line breaks are turned into blanks, which keeps one missing
    // item to one line on standard error.
    for (std::string what : outcome.missing) {
      for (char& c : what)
        if (c == '\n') c = ' ';
      std::fprintf(stderr, "hmpc inventory: not captured: %s\n", what.c_str());
    }
    run = RunKitOnProfile(folder / "pc");
  } catch (const KitRunError& error) {
    // KitRunError derives from std::runtime_error, so its handler must stand first; behind the
    // general one its own exit code would be lost and 73 returned.
    std::fprintf(stderr, "hmpc inventory: %s\n", error.what());
    return error.exitCode();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "hmpc inventory: %s\n", error.what());
    return 73;
  }
  // The report is written before the store is opened, so a store error later on still leaves the
  // user the finished report.
  if (int code = WriteReport(file, run.report, out); code != 0) return code;
  if (!args->Has("--add")) return 0;
  try {
    std::unique_ptr<fleet::Store> store = OpenFleetStore(*args);
    fleet::AddRequest request;
    request.source = file == "-" ? "hmpc inventory" : file;
    // Parsing must come before the next line moves the report's bytes out of run.
    request.record = fleet::ParseReport(run.report, request.source);
    request.raw = std::move(run.report);
    request.pciListing = std::move(run.listing);
    // The outcome goes to standard error when the report itself is on
    // standard output.
    return AddReport(*store, *args, std::move(request), file == "-" ? stderr : out);
  } catch (const fleet::StoreError& error) {
    std::fprintf(stderr, "hmpc inventory: %s\n", error.what());
    return error.exitCode();
  } catch (const fleet::RecordError& error) {
    std::fprintf(stderr, "hmpc inventory: %s\n", error.what());
    return fleet::kExitDataError;
  }
}

}  // namespace hmpc
