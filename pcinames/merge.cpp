// Placeholder: the merge is not built yet.
#include "pcinames/merge.h"

namespace talvik {
int MergeFiles(int, char**) { return 2; }
}  // namespace talvik
