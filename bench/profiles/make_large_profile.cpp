// make_large_profile SOURCE FUNCTIONS TARGET: a profile of FUNCTIONS PCI
// functions made from the captured spaces of the profile folder SOURCE.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/profiles/large_profile.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_large_profile SOURCE FUNCTIONS TARGET\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long functions = std::strtoul(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "make_large_profile: %s is not a number of functions\n", argv[2]);
    return 2;
  }
  try {
    bench::WriteLargeProfile(argv[1], functions, argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_large_profile: %s\n", error.what());
    return 1;
  }
  return 0;
}
