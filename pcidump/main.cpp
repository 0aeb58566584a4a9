// Placeholder: the dumper is not built yet.
#include "pcidump/main.h"

namespace talvik {
int TalvikMain(int, char**) { return 0; }
}  // namespace talvik
