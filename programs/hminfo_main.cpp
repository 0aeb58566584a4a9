// HMINFO.EXE: the report program on the virtual PC.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "programs/linux_command.h"
#include "programs/report_output.h"
#include "report/flow.h"
#include "report/state.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/dos/run_folder.h"
#include "virtualpc/dos/staged_writes.h"

namespace {

namespace fs = std::filesystem;

int HminfoMain(int, char**) { hminfo::RunHminfo(); }

// True when `host` is the file the user named on the command line.
bool SameFile(const fs::path& typed, const fs::path& host) {
  std::error_code error;
  fs::path absolute = fs::absolute(typed, error).lexically_normal();
  return !error && (absolute == host.lexically_normal() || fs::equivalent(absolute, host, error));
}

// The report's name when the command line gives none.
constexpr const char* kDefaultReportName = "HMINFO.TXT";

std::string TypedName(const hmpc_cli::CommandLine& line) {
  return line.dosArguments.empty() ? kDefaultReportName : line.dosArguments.front();
}

// The file of the current folder that the DOS name of the report would
// replace without the user having typed it (found before the run).
std::optional<fs::path> replacedUntyped;

// -o: the report's writes are staged in the run, so that the current
// folder is left alone, and the report itself then goes to the file
// chosen. With standard output ("-", /dev/stdout) and no terminal the
// screen's text stays off it, so that it carries the report alone. The DOS
// program takes its first parameter for the report's name whatever it is,
// so its option typed first after -o ("-o FILE /NOVIEW") gets the default
// name before it.
int BeforeRun(hmpc_cli::CommandLine& line) {
  if (!line.output) {
    replacedUntyped = hmpc_cli::FileTheShortNameWouldReplace(TypedName(line));
    return 0;
  }
  if (int code = hmpc_cli::CheckReportTarget(*line.output); code != 0) return code;
  if (!line.dosArguments.empty() &&
      (line.dosArguments.front() == "/QC" || line.dosArguments.front() == "/NOVIEW"))
    line.dosArguments.insert(line.dosArguments.begin(), kDefaultReportName);
  vpc::StageKitWrites();
  if (hmpc_cli::IsStandardOutput(*line.output) && std::getenv("HMPC_CONSOLE") == nullptr &&
      !::isatty(STDOUT_FILENO))
    ::setenv("HMPC_CONSOLE", "none", 1);
  return 0;
}

// After a run that printed to the profile's printer file (P in the viewer,
// with no HMPC_PRINTER): where the printout is, or that it went with the
// run and how to keep the next one.
void SayWhereThePrintoutIs(vpc::Machine& machine) {
  const std::string dosName = machine.dos().PrintedDosFile();
  if (dosName.empty()) return;
  std::optional<fs::path> host = machine.dos().HostPath(dosName);
  if (!host) return;
  if (vpc::InRunFolder(*host))
    std::fprintf(stderr,
                 "hminfo: the printout went to %s, on a drive of the virtual PC whose changes "
                 "this run does not keep; set HMPC_KEEP to a folder to keep them, or "
                 "HMPC_PRINTER to a file\n",
                 dosName.c_str());
  else
    std::fprintf(stderr, "hminfo: printout added to %s\n", host->c_str());
}

// After a run that saved its report: with -o it goes where the user said;
// else its host path on standard error when it is not what the user typed
// (a long name cut to 8.3, or the C:\ retry when the current folder could
// not be written), with a warning when that replaced a file the user did
// not name. A report left in the run's own view of a drive (that retry,
// or a profile whose current directory is on C:) goes with the run: that
// is said, and the exit is 73.
int AfterRun(vpc::Machine& machine, int code, const hmpc_cli::CommandLine& line) {
  SayWhereThePrintoutIs(machine);
  const std::string& dosName = hminfo::State().WriteName;
  if (code != 0 || dosName.empty()) return code;
  std::optional<fs::path> host = machine.dos().HostPath(dosName);
  if (!host) return code;
  if (line.output) return hmpc_cli::DeliverReport(*host, *line.output);
  if (vpc::InRunFolder(*host)) {
    std::fprintf(stderr,
                 "hminfo: the report went to %s, on a drive of the virtual PC whose changes "
                 "this run does not keep; set HMPC_KEEP to a folder to keep them\n",
                 dosName.c_str());
    return vpc::kRunSetupExit;
  }
  const std::string typed = TypedName(line);
  if (SameFile(typed, *host)) return code;
  std::error_code error;
  if (replacedUntyped && fs::equivalent(*replacedUntyped, *host, error))
    std::fprintf(stderr, "hminfo: %s already existed and was replaced; use -o to choose the file\n",
                 host->filename().c_str());
  else
    std::fprintf(stderr, "hminfo: report saved as %s\n", host->c_str());
  return code;
}

std::string ExitMeaning(int code, const std::vector<std::string>&) {
  if (code == 1) return "a file could not be read";
  if (code == 2) return "a file could not be written";
  return "";
}

constexpr hmpc_cli::DosCommand kHminfo{
    "hminfo",
    "hminfo [-o FILE] [REPORT-FILE [/QC|/NOVIEW]]\n       hminfo ABOUT",
    "Inventory report of a PC, run on the virtual PC: probes the machine, writes\n"
    "the report file (default HMINFO.TXT, a DOS 8.3 name in the current folder)\n"
    "and shows it in a viewer; /QC or /NOVIEW skips the viewer, a parameter\n"
    "holding ABOUT shows the about screen.\n\n"
    "Exit status: 0 report saved, 1 a file could not be read, 2 a file could not\n"
    "be written, 64 wrong command line or an HMPC_ variable is unusable, 73 the\n"
    "run's folders could not be made or used, the report went to C:\\ and is\n"
    "lost with the run, or the -o file could not be made, 74 write error on\n"
    "standard output, the trace or the -o file, 78 the machine profile was\n"
    "refused, 129 hung up (SIGHUP), 130 interrupted (SIGINT, Ctrl-C), 141 the\n"
    "reader of the output went away (the run still ended normally), 143\n"
    "terminated (SIGTERM).\n",
    true,
    ExitMeaning,
    vpc::RunFolderMade::kAtStart};
}  // namespace

int main(int argc, char** argv) {
  return hmpc_cli::RunDosCommand(kHminfo, argc, argv, HminfoMain, BeforeRun, AfterRun);
}
