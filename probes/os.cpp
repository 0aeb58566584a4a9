// Placeholder: this section is not built yet and adds no line.
#include "probes/os.h"

namespace hminfo {
void ReportWindows() {}
}  // namespace hminfo
