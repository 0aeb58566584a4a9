// libFuzzer target: the name-list reader, the loader's lookups and the merge.
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!hmpc_fuzz::MergeOnce(data, size)) std::abort();
  return 0;
}
