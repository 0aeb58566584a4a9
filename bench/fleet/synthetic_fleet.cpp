/*
 * Turns a few real reports into a fleet of any size by editing text lines. ProfileReports loads
 * the base reports, SyntheticFleet keeps them, and Report picks one by PC number and rewrites its
 * lines through ReplaceLine. Nothing is random or remembered between calls, so the same bases, PC
 * and run give the same report.
 */
#include "bench/fleet/synthetic_fleet.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fleet_fixtures {
namespace {

// [begin, end) of the first line starting with `prefix`, end before its line end.
bool FindLine(const std::string& report, const std::string& prefix, std::size_t& begin,
              std::size_t& end) {
  for (std::size_t at = 0; at < report.size();) {
    std::size_t next = report.find('\n', at);
    if (next == std::string::npos) next = report.size();
    if (report.compare(at, prefix.size(), prefix) == 0) {
      begin = at;
      // Leaving the CR out lets ReplaceLine keep the line end, whether it is CR LF or a bare LF.
      end = next > at && report[next - 1] == '\r' ? next - 1 : next;
      return true;
    }
    // After a last line without a newline this passes the size, which ends the loop.
    at = next + 1;
  }
  return false;
}

}  // namespace

std::string ReplaceLine(const std::string& report, const std::string& prefix,
                        const std::string& line) {
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindLine(report, prefix, begin, end)) return report;
  return report.substr(0, begin) + line + report.substr(end);
}

std::string RemoveLine(const std::string& report, const std::string& prefix) {
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindLine(report, prefix, begin, end)) return report;
  std::size_t next = report.find('\n', end);
  return report.substr(0, begin) + (next == std::string::npos ? "" : report.substr(next + 1));
}

std::vector<std::string> ProfileReports(const std::filesystem::path& sourceRoot) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(sourceRoot / "tests/e2e/expected"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps each PC number on the same base report.
  std::sort(files.begin(), files.end());
  std::vector<std::string> reports;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    reports.push_back(bytes.str());
  }
  return reports;
}

SyntheticFleet::SyntheticFleet(std::vector<std::string> bases) : bases_(std::move(bases)) {}

std::string SyntheticFleet::Serial(int pc) {
  char serial[32];
  std::snprintf(serial, sizeof serial, "FLEET-%06d", pc);
  return serial;
}

std::string SyntheticFleet::Report(int pc, int run) const {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  const std::string& base = bases_[static_cast<std::size_t>(pc) % bases_.size()];
  std::string report = ReplaceLine(base, " Serial: ", " Serial: " + Serial(pc));
  char date[80];
  // PC 3 on run 1 gives "at 11:03:01 on Monday, 4 April 2001". Days stop at 28 so that they exist
  // in every month; the weekday is fixed and need not match the date.
  std::snprintf(date, sizeof date, "at %2d:%02d:%02d on Monday, %d %s %d", 8 + pc % 10, pc % 60,
                run % 60, 1 + pc % 28, kMonths[pc % 12], 2000 + run);
  report = ReplaceLine(report, "at ", date);
  std::size_t begin = report.find("Memory Size: ");
  if (begin != std::string::npos) {
    std::size_t end = report.find(" Mb", begin);
    // 13 is the length of "Memory Size: ", so this reads just the digits before " Mb". With 64 Mb,
    // runs 0 and 1 keep 64, runs 2 and 3 give 128, and run 4 gives 256.
    long long mb = std::stoll(report.substr(begin + 13, end - begin - 13));
    report = ReplaceLine(
        report, "Memory Size: ", "Memory Size: " + std::to_string(mb << (run / 2)) + " Mb");
  }
  if (pc % 3 == 0 && run % 2 == 1) {
    std::size_t heading = report.find("Communications:");
    if (heading != std::string::npos) {
      std::size_t card = report.find('\n', heading) + 1;
      // Entries are indented below the heading; an empty section holds " none", which stays.
      if (report.compare(card, 1, " ") == 0 && report.compare(card, 6, " none\r") != 0) {
        std::size_t next = report.find('\n', card);
        report.erase(card, next - card + 1);
      }
    }
  }
  return report;
}

}  // namespace fleet_fixtures
