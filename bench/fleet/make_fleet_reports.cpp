// make_fleet_reports DIR PCS RUNS [FIRST]: the synthetic fleet's reports as
// files DIR/PC-RUN.TXT, for the whole-command comparisons (fleet_compare.sh).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/fleet/synthetic_fleet.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_fleet_reports DIR PCS RUNS [FIRST-PC]\n");
    return 64;
  }
  std::filesystem::path folder = argv[1];
  int pcs = std::atoi(argv[2]);
  int runs = std::atoi(argv[3]);
  // PCS counts on from this number, so FIRST 100 with PCS 50 writes 100-0.TXT to 149-0.TXT, and
  // separate calls can share out one fleet in the same folder.
  int first = argc > 4 ? std::atoi(argv[4]) : 0;
  std::filesystem::create_directories(folder);
  fleet_fixtures::SyntheticFleet fleet(fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR));
  for (int run = 0; run < runs; ++run)
    for (int pc = first; pc < first + pcs; ++pc) {
      // Binary mode keeps the report's own line ends.
      std::ofstream out(folder / (std::to_string(pc) + "-" + std::to_string(run) + ".TXT"),
                        std::ios::binary);
      out << fleet.Report(pc, run);
      // A stream that failed to open also tests false here, so one check covers both opening and
      // writing.
      if (!out) {
        std::fprintf(stderr, "make_fleet_reports: cannot write in %s\n", folder.c_str());
        return 73;
      }
    }
  return 0;
}
