// A program of the capture alone, for a PC that runs nothing else of the
// kit (a static build for a 32-bit live system): `hmpc capture ...`.
// The oldest processor it runs on is an i686 (Pentium Pro): Debian's static
// C and C++ libraries hold cmov, and its 32-bit kernels need a Pentium.
#if defined(__i386__) && !defined(__i686__)
#error \
    "the static capture needs -march=i686 or later (pentiumpro, pentium2, ...): Debian's static libraries use cmov"
#endif
#include <iostream>
#include <string>
#include <vector>

#include "capture/capture.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "capture") {
    std::cerr << "Usage: hmpc capture [--anonymize] [--root DIR] DIR\n";
    return capture::kExitUsage;
  }
  args.erase(args.begin());
  return capture::RunCaptureCommand(args, std::cout, std::cerr);
}
