// HMINFO.EXE: the report program on the virtual PC.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "programs/linux_command.h"
#include "report/flow.h"
#include "report/state.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/dos/run_folder.h"

namespace {

namespace fs = std::filesystem;

int HminfoMain(int, char**) { hminfo::RunHminfo(); }

// True when `host` is the file the user named on the command line.
bool SameFile(const fs::path& typed, const fs::path& host) {
  std::error_code error;
  fs::path absolute = fs::absolute(typed, error).lexically_normal();
  return !error && (absolute == host.lexically_normal() || fs::equivalent(absolute, host, error));
}

// After a run that saved its report: its host path on standard error when it
// is not what the user typed (a long name cut to 8.3, or the C:\ retry when
// the current folder could not be written). A report left in the run's own
// view of a drive (that retry, or a profile whose current directory is on
// C:) goes with the run: that is said, and the exit is 73.
int SayWhereTheReportIs(vpc::Machine& machine, int code, const std::string& typed) {
  const std::string& dosName = hminfo::State().WriteName;
  if (code != 0 || dosName.empty()) return code;
  std::optional<fs::path> host = machine.dos().HostPath(dosName);
  if (!host) return code;
  if (vpc::InRunFolder(*host)) {
    std::fprintf(stderr,
                 "hminfo: the report went to %s, on a drive of the virtual PC whose changes "
                 "this run does not keep; set HMPC_KEEP to a folder to keep them\n",
                 dosName.c_str());
    return vpc::kRunSetupExit;
  }
  if (!SameFile(typed, *host)) std::fprintf(stderr, "hminfo: report saved as %s\n", host->c_str());
  return code;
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

constexpr hmpc_cli::DosCommand kHminfo{
    "hminfo", "hminfo [REPORT-FILE [/QC|/NOVIEW]]\n       hminfo ABOUT",
    "Inventory report of a PC, run on the virtual PC: probes the machine, writes\n"
    "the report file (default HMINFO.TXT) and shows it in a viewer; /QC or /NOVIEW\n"
    "skips the viewer, a parameter holding ABOUT shows the about screen.\n\n"
    "Exit status: 0 report saved, 1 a file could not be read, 2 a file could not\n"
    "be written, 64 an HMPC_ variable is unusable, 73 the run's folders could\n"
    "not be made or used, or the report went to C:\\ and is lost with the run,\n"
    "74 write error on standard output or the trace, 78 the machine profile was\n"
    "refused, 129 hung up (SIGHUP), 130 interrupted (SIGINT, Ctrl-C), 141 the\n"
    "reader of the output went away (the run still ended normally), 143\n"
    "terminated (SIGTERM).\n"};
}  // namespace

int main(int argc, char** argv) {
  std::string typed = argc > 1 ? argv[1] : "HMINFO.TXT";
  return hmpc_cli::RunDosCommand(kHminfo, argc, argv, HminfoMain,
                                 [&typed](vpc::Machine& machine, int code) {
                                   SayWhereThePrintoutIs(machine);
                                   return SayWhereTheReportIs(machine, code, typed);
                                 });
}
