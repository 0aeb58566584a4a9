// HMTALVIK's run settings and the image of the function being reported.
#include "pcibase/settings.h"

#include "pcibase/state.h"

namespace talvik {

TalvikState& State() {
  static TalvikState state;
  return state;
}

void ResetState() { State() = TalvikState{}; }

RunSettings& Settings() { return State().settings; }

std::string ProgramFilePath(std::string_view name) {
  return Settings().programDirectory + "/" + std::string(name);
}

AccessMechanism ChosenMechanism(const RunSettings& settings) {
  if (!settings.biosBypassed) return AccessMechanism::kPciBios;
  return settings.mechanismNumber == 2 ? AccessMechanism::kMechanism2
                                       : AccessMechanism::kMechanism1;
}

}  // namespace talvik
