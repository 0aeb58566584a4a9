// The one run state record of HMINFO.
#include "report/state.h"

#include "platform/dos.h"

namespace hminfo {

HminfoState& State() {
  static HminfoState state;
  return state;
}

void ResetReportState() {
  HminfoState& state = State();
  if (state.InFile != nullptr) DosClose(state.InFile);
  if (state.OutFile != nullptr) DosClose(state.OutFile);
  state = HminfoState{};
}

}  // namespace hminfo
