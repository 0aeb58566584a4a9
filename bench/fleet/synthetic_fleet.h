// A synthetic fleet for tests and benchmarks: reports of many PCs, several
// runs each, made from real reports (the profiles' expected reports) by
// changing the lines that differ from PC to PC and from run to run: the
// serial, the date, the memory, and a card taken out on some runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fleet_fixtures {

// The report with the first line that starts with `prefix` replaced by
// `line` (the line end kept); unchanged when no line starts so.
std::string ReplaceLine(const std::string& report, const std::string& prefix,
                        const std::string& line);
// The report without the first line that starts with `prefix`.
std::string RemoveLine(const std::string& report, const std::string& prefix);

// The reports of tests/e2e/expected, in name order.
std::vector<std::string> ProfileReports(const std::filesystem::path& sourceRoot);

class SyntheticFleet {
 public:
  explicit SyntheticFleet(std::vector<std::string> bases);

  // The serial that PC `pc` reports ("FLEET-000042").
  static std::string Serial(int pc);
  // Run `run` (0 the first) of PC `pc`: built on base report pc % bases,
  // dated run years after 2000, with memory doubled every second run and,
  // on odd runs of every third PC, its first communications card out.
  std::string Report(int pc, int run) const;

 private:
  std::vector<std::string> bases_;
};

}  // namespace fleet_fixtures
