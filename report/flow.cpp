// Placeholder: the report flow is not built yet.
#include "report/flow.h"

#include "platform/dos.h"

namespace hminfo {
void RunHminfo() { DosExit(0); }
}  // namespace hminfo
