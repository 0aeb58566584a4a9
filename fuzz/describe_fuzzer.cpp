// libFuzzer target: the description-file loader and the template interpreter.
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!hmpc_fuzz::DescribeOnce(data, size)) std::abort();
  return 0;
}
