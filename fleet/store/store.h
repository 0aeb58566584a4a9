// The fleet store: every PC's reports, as runs in its history, in one
// database. One interface; SQLite (a file, the default) and PostgreSQL (a
// team's shared server) behind it, with the same schema and behaviour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fleet/query/filter.h"
#include "fleet/query/results.h"
#include "fleet/store/error.h"

namespace fleet {

using query::Change;
using query::ChangeKindName;
using query::DeviceHolder;
using query::ExportRow;
using query::FleetChange;
using query::ListQuery;
using query::PcDetail;
using query::PcPage;
using query::PcSummary;
using query::RunDiff;
using query::RunInfo;
using query::SortColumn;

// Where the store is: "postgresql://..." or "postgres://..." (a libpq
// connection URI), "sqlite:PATH", or a plain file path (SQLite).
// DefaultLocation() is HMPC_FLEET_DB when set, else fleet.sqlite in the
// user's data folder `dataFolder` ($XDG_DATA_HOME/hmpc, which the caller
// knows); with neither it throws.
std::string DefaultLocation(const std::filesystem::path& dataFolder);

// One report to record.
// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann::json moves without throwing
struct AddRequest {
  std::string raw;         // the report file's bytes, exactly as read
  nlohmann::json record;   // its record (fleet/record), made from `raw`
  std::string source;      // the file it came from, as named to the user
  std::string name;        // the PC's name when the user gave one (--name)
  std::string folderName;  // the capture or profile folder's name, if known
  std::string pciListing;  // the terse PCI listing of the same PC, if any
};

// How a PC was told apart from the others when its first run came in.
enum class IdentityKind { kName, kSerial, kFolder, kFingerprint };
const char* IdentityKindName(IdentityKind kind);  // "name", "serial", ...

struct AddResult {
  std::string pc;          // the PC's name
  std::int64_t run = 0;    // its number in the PC's history (1 the oldest)
  bool duplicate = false;  // the same bytes were already stored (no new run)
  bool newPc = false;      // the PC was not in the store before
  IdentityKind identity = IdentityKind::kFingerprint;
};

class Store {
 public:
  virtual ~Store() = default;

  // Opens (creating a SQLite file and its folder when missing) and brings
  // the schema up to date. Throws StoreError.
  static std::unique_ptr<Store> Open(const std::string& location);

  // The location as opened, with any password left out (for messages).
  virtual std::string Describe() const = 0;
  virtual int SchemaVersion() = 0;

  // Records one report in one transaction: either all of it or nothing.
  virtual AddResult Add(const AddRequest& request) = 0;

  // PCs matching the query's filters, sorted, a page of them and the total.
  virtual PcPage ListPcs(const ListQuery& query) = 0;
  // The same page given one PC at a time as it is read, in order: the one
  // summary is filled again for the next (`each` may move out of it), so
  // that a list of the whole fleet keeps none. Returns the total.
  virtual std::int64_t EachPc(const ListQuery& query,
                              const std::function<void(PcSummary&)>& each) = 0;

  // A PC by name, its latest run or run `number`; nullopt when either
  // does not exist.
  virtual std::optional<PcDetail> Pc(const std::string& name,
                                     std::optional<std::int64_t> number = std::nullopt) = 0;

  // The PC's runs, oldest first (by the report's date and time, then by
  // when they were added); empty when there is no such PC.
  virtual std::vector<RunInfo> History(const std::string& name) = 0;

  // What changed from run `from` to run `to`; without numbers, the last
  // two runs. Throws StoreError(66) for an unknown PC or run.
  virtual RunDiff Diff(const std::string& name, std::optional<std::int64_t> from = std::nullopt,
                       std::optional<std::int64_t> to = std::nullopt) = 0;

  // Every PC that ever held a device matching the filters (pci=, card~).
  virtual std::vector<DeviceHolder> Holders(const std::vector<query::Filter>& filters) = 0;

  // The newest runs that changed something, newest first, at most `limit`.
  virtual std::vector<FleetChange> LatestChanges(std::int64_t limit) = 0;

  // Every run of every PC (by PC name, then history order).
  virtual void Export(const std::function<void(const ExportRow&)>& row) = 0;

  // A new name for a PC. Throws StoreError(66) for an unknown PC, 65 for a
  // name already taken.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // The runs and identities of `from` moved to `into`; `from` is gone.
  virtual void Merge(const std::string& from, const std::string& into) = 0;
};

}  // namespace fleet
