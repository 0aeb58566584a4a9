// HMINFO.EXE: the report program on the virtual PC.
#include "programs/linux_command.h"
#include "report/flow.h"

namespace {
int HminfoMain(int, char**) { hminfo::RunHminfo(); }

constexpr hmpc_cli::DosCommand kHminfo{
    "hminfo", "hminfo [REPORT-FILE [/QC|/NOVIEW]]\n       hminfo ABOUT",
    "Inventory report of a PC, run on the virtual PC: probes the machine, writes\n"
    "the report file (default HMINFO.TXT) and shows it in a viewer; /QC or /NOVIEW\n"
    "skips the viewer, a parameter holding ABOUT shows the about screen.\n\n"
    "Exit status: 0 report saved, 1 a file could not be read, 2 a file could not\n"
    "be written, 64 an HMPC_ variable is unusable, 73 the run's folders could\n"
    "not be made or used, 74 write error on standard output or the trace, 78 the\n"
    "machine profile was refused, 129 hung up (SIGHUP), 130 interrupted (SIGINT,\n"
    "Ctrl-C), 141 the reader of the output went away (the run still ended\n"
    "normally), 143 terminated (SIGTERM).\n"};
}  // namespace

int main(int argc, char** argv) { return hmpc_cli::RunDosCommand(kHminfo, argc, argv, HminfoMain); }
