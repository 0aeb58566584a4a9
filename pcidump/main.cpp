// HMTALVIK: opening line, program directory, flags, PCI BIOS detection, the
// name database, then one job: one function, the scan of all, or the merge.
#include "pcidump/main.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "pcidump/configaccess.h"
#include "pcidump/devicereport.h"
#include "pcinames/database.h"
#include "pcinames/merge.h"

namespace talvik {
namespace {

constexpr char kUsage[] =
    "\n"
    "Usage:\tTALVIK [flag(s)] bus device func\n"
    "\tTALVIK [flag(s)] *         (to scan all devices)\n"
    "\tTALVIK -m file [file ...]  (to merge new info into TALVIK.DAT)\n"
    "\n"
    "Dumps info about the specified PCI device, or all devices\n"
    "Flags:\n"
    "\t-bN\tbypass BIOS -- talk directly to PCI hardware ports using\n"
    "\t\t access mechanism N (1 or 2) [using wrong one can reboot/hang!]\n"
    "\t-t\tterse -- output only device type and ID\n"
    "\t-v\tverbose output for known devices\n"
    "\n"
    "Use -v for more verbose output on devices specifically recognized by\n"
    "TALVIK.  Output is generally quite lengthy even without -v, so you\n"
    "should redirect output into a file or pipe it to MORE or LIST\n";

// Sets programDirectory from the program's own path: everything before its
// last "/" or "\", or "." when it has neither.
void FindProgramDirectory(const char* programPath) {
  std::string path = programPath != nullptr ? programPath : "";
  const std::size_t cut = path.find_last_of("/\\");
  Settings().programDirectory = cut == std::string::npos ? "." : path.substr(0, cut);
}

// A number as the C library's strtol reads it with base 0, clamped to the
// signed 32-bit range, of which the low 16 bits count as a signed number.
int ReadNumber(const char* text) {
  long value = std::strtol(text, nullptr, 0);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

void ScanAllFunctions() {
  for (int bus = 0; bus <= Settings().lastBus; ++bus) {
    for (int device = 0; device < 32; ++device) {
      bool multiFunction = false;
      for (int function = 0; function < 8; ++function)
        if (!ReportFunction({bus, device, function}, false, multiFunction)) break;
    }
  }
}

}  // namespace

int TalvikMain(int argc, char** argv) {
  // A fresh start for every run, as a newly loaded program has.
  ResetState();

  PrintErr("%47s\n", "");
  FindProgramDirectory(argc > 0 ? argv[0] : nullptr);

  RunSettings& settings = Settings();
  int next = 1;
  for (; next < argc && argv[next][0] == '-'; ++next) {
    const char* flag = argv[next];
    switch (flag[1]) {
      case 't':
        settings.terse = true;
        break;
      case 'v':
        settings.verbose = true;
        break;
      case 'b':
        settings.biosBypassed = true;
        if (flag[2] == '1')
          settings.mechanismNumber = 1;
        else if (flag[2] == '2')
          settings.mechanismNumber = 2;
        else
          SelectMechanismFromBios();
        break;
      case 'm':
        return MergeFiles(argc - next - 1, argv + next + 1);
      default:
        PrintErr("unrecognized option '%s'\n", flag);
        break;
    }
  }

  settings.accessMechanism = ChosenMechanism(settings);

  const int lastBus = DetectPciBios();
  if (lastBus >= 0) {
    settings.lastBus = lastBus;
  } else if (!settings.biosBypassed) {
    PrintErr("\nNo PCI BIOS detected\n");
    return 2;
  } else {
    settings.lastBus = 255;
  }

  if (!LoadNameDatabase())
    PrintErr(
        "Unable to load the list of vendor and device IDs (TALVIK.DAT).\nDevices will not be "
        "identified by name.\n");

  const int positional = argc - next;
  if (positional == 1 && argv[next][0] == '*') {
    ScanAllFunctions();
    return 0;
  }
  if (positional < 3) {
    PrintErr("%s", kUsage);
    return 1;
  }
  const int bus = ReadNumber(argv[next]);
  const int device = ReadNumber(argv[next + 1]);
  const int function = ReadNumber(argv[next + 2]);
  if (bus > settings.lastBus) {
    PrintErr("\nRequested PCI bus does not exist\n");
    return 3;
  }
  bool multiFunction = false;
  ReportFunction({bus, device, function}, true, multiFunction);
  return 0;
}

}  // namespace talvik
