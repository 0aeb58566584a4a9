// Placeholder: this section is not built yet and adds no line.
#include "probes/pnp.h"

namespace hminfo {
bool FindReadPort() { return false; }
void CountCards() {}
void ReportPnpCards() {}
}  // namespace hminfo
