// HMTALVIK.EXE: the PCI configuration-space dumper on the virtual PC.
#include <string>
#include <vector>

#include "pcidump/main.h"
#include "programs/linux_command.h"

namespace {

// The dumper's flags come first; -m ends them and makes the run a merge.
bool IsMerge(const std::vector<std::string>& arguments) {
  // Only leading dash arguments count: "-t -m A.TXT" is a merge, while "0 1 0 -m" is not, because
  // "0" ends the search.
  for (const std::string& argument : arguments) {
    // The empty test must come first, since the next one reads the first character.
    if (argument.empty() || argument[0] != '-') return false;
    // Only the second character is compared, so a lone "-" is passed over and "-mx" counts as -m.
    if (argument.size() > 1 && argument[1] == 'm') return true;
  }
  return false;
}

// Codes 1 and 2 mean different things in a merge and in a dump, so the command line has to settle
// which text applies. An empty result tells RunDosCommand to print nothing.
std::string ExitMeaning(int code, const std::vector<std::string>& arguments) {
  const bool merge = IsMerge(arguments);
  if (code == 1) return merge ? "the backup of TALVIK.DAT failed" : "the usage was shown";
  if (code == 2) return merge ? "a merge failed" : "no PCI BIOS was detected";
  if (code == 3) return "the requested PCI bus does not exist";
  return "";
}

// The false is ownsDashOptions: flags such as -t and -v go through to the dumper instead of being
// parsed as Linux options.
constexpr hmpc_cli::DosCommand kHmtalvik{
    "hmtalvik",
    "hmtalvik [-t] [-v] [-b|-b1|-b2] BUS DEVICE FUNCTION\n"
    "       hmtalvik [-t] [-v] [-b|-b1|-b2] '*'\n"
    "       hmtalvik -m FILE...",
    "PCI configuration-space dumper, run on the virtual PC: -t terse, -v decode\n"
    "device-specific registers, -b1/-b2 configuration mechanism 1 or 2 instead of\n"
    "the PCI BIOS, -m merge name lists into TALVIK.DAT. BUS, DEVICE and FUNCTION\n"
    "are read as C integers (10, 0xA and 012 are ten). Run it without arguments\n"
    "for the DOS program's own usage text.\n\n"
    "Exit status: 0 done, 1 usage shown or the merge backup failed, 2 no PCI BIOS\n"
    "(without -b) or a merge failed, 3 no such bus, 64 an HMPC_ variable is\n"
    "unusable, 73 the run's folders could not be made or used, 74 write error on\n"
    "standard output or the trace, 78 the machine profile was refused, 129 hung\n"
    "up (SIGHUP), 130 interrupted (SIGINT), 141 the reader of the output went\n"
    "away, 143 terminated (SIGTERM).\n",
    false,
    ExitMeaning,
    vpc::RunFolderMade::kOnFirstUse};

}  // namespace

int main(int argc, char** argv) {
  return hmpc_cli::RunDosCommand(kHmtalvik, argc, argv, talvik::TalvikMain);
}
