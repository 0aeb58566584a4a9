// HMTALVIK.EXE: the PCI configuration-space dumper on the virtual PC.
#include "pcidump/main.h"
#include "programs/linux_command.h"

namespace {
// The second and third usage lines start with seven blanks to line up behind "Usage: ", which
// RunDosCommand puts before the first. The about text ends in a line end of its own, so the one
// added after it leaves a blank line before the environment help.
constexpr hmpc_cli::DosCommand kHmtalvik{
    "hmtalvik",
    "hmtalvik [-t] [-v] [-b|-b1|-b2] BUS DEVICE FUNCTION\n"
    "       hmtalvik [-t] [-v] [-b|-b1|-b2] '*'\n"
    "       hmtalvik -m FILE...",
    "PCI configuration-space dumper, run on the virtual PC: -t terse, -v decode\n"
    "device-specific registers, -b1/-b2 configuration mechanism 1 or 2 instead of\n"
    "the PCI BIOS, -m merge name lists into TALVIK.DAT. Run it without arguments\n"
    "for the DOS program's own usage text.\n\n"
    "Exit status: 0 done, 1 usage shown or the merge backup failed, 2 no PCI BIOS\n"
    "(without -b) or a merge failed, 3 no such bus, 64 an HMPC_ variable is\n"
    "unusable, 73 the run's folders could not be made or used, 74 write error on\n"
    "standard output or the trace, 78 the machine profile was refused, 129 hung\n"
    "up (SIGHUP), 130 interrupted (SIGINT), 141 the reader of the output went\n"
    "away, 143 terminated (SIGTERM).\n"};
}  // namespace

int main(int argc, char** argv) {
  // No AfterRun is given, so the empty default applies.
  return hmpc_cli::RunDosCommand(kHmtalvik, argc, argv, talvik::TalvikMain);
}
