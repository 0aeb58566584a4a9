// A program of the capture alone, for a PC that runs nothing else of the
// kit (a static build for an old 32-bit live system): `hmpc capture ...`.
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
