// What the fleet store answers: PCs, runs, differences between runs, the
// holders of a device, and each as JSON with the same members that the
// `hmpc fleet ... --json` commands print.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fleet/query/filter.h"

namespace fleet::query {

// One run of a PC: a report recorded.
struct RunInfo {
  std::int64_t number = 0;     // 1 the oldest, in the order of the history
  std::string reportedAt;      // the report's date and time, ISO 8601 ("" unparsed)
  std::string reportedText;    // as the report wrote them ("10:20:30 on Tuesday, ...")
  std::string addedAt;         // when it was recorded, ISO 8601 UTC
  std::string source;          // the file it came from
  std::string contentHash;     // SHA-256 of the report's bytes, hex
  std::string programVersion;  // "2.30"
  bool hasPciListing = false;
};

// One line of `hmpc fleet list`: a PC with the values of its latest run.
struct PcSummary {
  std::string name;
  std::string lastInventory;  // ISO 8601 of the latest run's report, else its text
  std::string cpu;            // "Pentium II"
  std::int64_t mhz = 0;       // 0 when the report has none
  std::int64_t memoryMb = 0;
  std::int64_t disks = 0;  // IDE and SCSI drives the report lists
  std::int64_t cards = 0;  // PCI devices the report lists
  std::int64_t runs = 0;
  std::string identity;  // IdentityKindName of how it is known
};

// The columns a list sorts by.
enum class SortColumn { kName, kLastInventory, kCpu, kMhz, kMemory, kDisks, kCards, kRuns };
// "name", "last", "cpu", "mhz", "memory", "disks", "cards", "runs".
const char* SortColumnName(SortColumn column);
std::optional<SortColumn> ParseSortColumn(const std::string& name);

struct ListQuery {
  std::vector<Filter> filters;  // all must hold, over each PC's latest run
  SortColumn sort = SortColumn::kName;
  bool descending = false;
  std::int64_t offset = 0;
  std::int64_t limit = -1;  // -1: all
};

struct PcPage {
  std::vector<PcSummary> pcs;
  std::int64_t total = 0;  // PCs matching the filters, before offset and limit
};

// A PC with one of its runs: by default the latest.
// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann::json moves without throwing
struct PcDetail {
  PcSummary summary;
  RunInfo run;
  std::string raw;         // the report's bytes, exactly as added
  std::string pciListing;  // the terse PCI listing added with it, or ""
  nlohmann::json record;   // the record of `raw` (re-read by fleet/record)
};

// One difference between two runs, in a section of the report.
struct Change {
  enum class Kind { kAdded, kRemoved, kChanged };
  Kind kind = Kind::kChanged;
  std::string section;  // the record's section name ("memory", "pci_devices")
  std::string item;     // what it is about ("Realtek RTL8139", "mb")
  std::string before;   // "" for an added item
  std::string after;    // "" for a removed item
};
const char* ChangeKindName(Change::Kind kind);  // "added", "removed", "changed"

struct RunDiff {
  std::string pc;
  RunInfo from;
  RunInfo to;
  std::vector<Change> changes;  // in section order, then item order
};

// A PC holding a device (`pci=` or `card~` filters), with since when.
struct DeviceHolder {
  std::string pc;
  std::string text;      // the device as the latest run names it
  std::string vendorId;  // "10B7" or ""
  std::string deviceId;  // "9050" or ""
  RunInfo firstSeen;     // the PC's oldest run holding it
  RunInfo lastSeen;      // its newest run holding it
  bool current = false;  // the PC's latest run holds it
};

// A run that changed something against the PC's run before it.
struct FleetChange {
  std::string pc;
  RunDiff diff;
};

// One row of `hmpc fleet export`: a run with its PC and its record.
// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann::json moves without throwing
struct ExportRow {
  std::string pc;
  RunInfo run;
  nlohmann::json record;
};

// As JSON: the members are the fields' names in snake case
// ("last_inventory", "memory_mb", "reported_at"); see fleet/store/README.md.
nlohmann::json ToJson(const RunInfo& run);
nlohmann::json ToJson(const PcSummary& pc);
nlohmann::json ToJson(const PcPage& page);  // {"total": N, "pcs": [...]}
nlohmann::json ToJson(const PcDetail& detail, bool withRaw);
nlohmann::json ToJson(const Change& change);
nlohmann::json ToJson(const RunDiff& diff);
nlohmann::json ToJson(const DeviceHolder& holder);
nlohmann::json ToJson(const FleetChange& change);
nlohmann::json ToJson(const ExportRow& row);

}  // namespace fleet::query
