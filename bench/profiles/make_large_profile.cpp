// make_large_profile SOURCE FUNCTIONS TARGET [BUSES]: a profile of FUNCTIONS
// PCI functions made from the captured spaces of the profile folder SOURCE;
// with BUSES, spread thin over that many buses.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/profiles/large_profile.h"

namespace {

bool Number(const char* text, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  if (end != text && *end == '\0') return true;
  std::fprintf(stderr, "make_large_profile: %s is not a number\n", text);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_large_profile SOURCE FUNCTIONS TARGET [BUSES]\n");
    return 2;
  }
  unsigned long functions = 0, buses = 0;
  if (!Number(argv[2], functions) || (argc == 5 && !Number(argv[4], buses))) return 2;
  try {
    if (argc == 5)
      bench::WriteSparseProfile(argv[1], functions, buses, argv[3]);
    else
      bench::WriteLargeProfile(argv[1], functions, argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_large_profile: %s\n", error.what());
    return 1;
  }
  return 0;
}
