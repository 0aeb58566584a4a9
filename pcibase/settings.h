// HMTALVIK's run settings from the command line, and the configuration-space
// image of the function being reported (both held in the run state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvik {

enum class AccessMechanism { kPciBios, kMechanism1, kMechanism2 };

struct RunSettings {
  bool verbose = false;  // -v
  bool terse = false;    // -t
  // Any -b flag bypasses the BIOS; the mechanism number (1 or 2) counts only then.
  bool biosBypassed = false;
  int mechanismNumber = 1;
  // The path every configuration access takes, set once the flags are read.
  AccessMechanism accessMechanism = AccessMechanism::kPciBios;
  std::string programDirectory = ".";
  int lastBus = 0;  // from PCI BIOS detection; 255 without a BIOS and with -b
};

// The run's settings, written during start-up and read-only afterwards.
RunSettings& Settings();
// "<programDirectory>/<name>": a data file beside the program.
std::string ProgramFilePath(std::string_view name);
// The path the bypass flag and the mechanism number choose.
AccessMechanism ChosenMechanism(const RunSettings& settings);

}  // namespace talvik
