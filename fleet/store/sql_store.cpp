// The store on a SQL database: the statements are the same for SQLite and
// PostgreSQL; sql::Connection hides how each binds values and locks.
#include "fleet/store/sql_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "fleet/query/diff.h"
#include "fleet/record/record.h"
#include "fleet/store/blob.h"
#include "fleet/store/facts.h"
#include "fleet/store/schema.h"

namespace fleet {
namespace {

using sql::Row;
using sql::Value;

// The columns of a PC's line in a list: what pc keeps of its latest run.
// The date is the report's text where it could not be read.
constexpr const char* kSummaryColumns =
    "pc.name, coalesce(nullif(pc.latest_reported_at, ''), pc.latest_reported_text), "
    "pc.latest_cpu, pc.latest_mhz, pc.latest_memory_mb, pc.latest_disks, pc.latest_cards, "
    "pc.runs, pc.identity, pc.id";
constexpr std::size_t kSummaryPcId = 9;
constexpr const char* kRunColumns =
    "run.id, run.reported_at, run.reported_text, run.added_at, run.source, run.content_hash, "
    "run.program_version, CASE WHEN run.pci_listing IS NULL THEN 0 ELSE 1 END";
constexpr const char* kHistoryOrder = "run.reported_at, run.added_at, run.id";
// The schema versions that keep the latest run's sets and numbers on pc,
// and the labels of its processor and BIOS lines.
constexpr int kLatestSetsVersion = 3;
constexpr int kLatestLabelsVersion = 4;
constexpr const char* kNewestFirst = "run.reported_at DESC, run.added_at DESC, run.id DESC";

// The summary filled from the row, its texts' buffers used again.
void FillSummary(const Row& row, PcSummary& pc) {
  pc.mhz = row.Integer(3);
  pc.memoryMb = row.Integer(4);
  pc.disks = row.Integer(5);
  pc.cards = row.Integer(6);
  pc.runs = row.Integer(7);
  pc.name.assign(row.Text(0));
  pc.lastInventory.assign(row.Text(1));
  pc.cpu.assign(row.Text(2));
  pc.identity.assign(row.Text(8));
}

PcSummary SummaryOf(const Row& row) {
  PcSummary pc;
  FillSummary(row, pc);
  return pc;
}

RunInfo RunOf(const Row& row, std::int64_t number) {
  RunInfo run;
  run.number = number;
  run.reportedAt = row.Text(1);
  run.reportedText = row.Text(2);
  run.addedAt = row.Text(3);
  run.source = row.Text(4);
  run.contentHash = row.Text(5);
  run.programVersion = row.Text(6);
  run.hasPciListing = row.Integer(7) != 0;
  return run;
}

std::string NowUtc() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()) %
                std::chrono::seconds(1);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<long long>(micros.count()));
  return text;
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
std::size_t Utf8Sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t size = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
  if (size == 0 || at + size > text.size()) return 0;
  for (std::size_t i = 1; i < size; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  if (size == 2 && lead < 0xC2) return 0;  // an overlong form
  return size;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = Utf8Sequence(text, at);
    if (size == 0) return false;
    at += size;
  }
  return true;
}

// Text for the store's text columns, which hold UTF-8: a byte that is not
// part of a character (a file name in another character set) becomes U+FFFD.
std::string Utf8OrReplaced(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = Utf8Sequence(text, at);
    if (size == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text.substr(at, size));
      at += size;
    }
  }
  return out;
}

void RequireUtf8Name(const std::string& name) {
  if (!ValidUtf8(name)) throw StoreError(kExitDataError, "a PC's name must be UTF-8 text");
}

// A PostgreSQL URI with its password left out.
std::string WithoutPassword(std::string location) {
  std::size_t scheme = location.find("://");
  std::size_t at = location.find('@');
  if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
    std::size_t colon = location.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at)
      location.replace(colon + 1, at - colon - 1, "***");
  }
  std::size_t password = location.find("password=");
  if (password != std::string::npos) {
    std::size_t end = location.find('&', password);
    location.replace(password + 9,
                     (end == std::string::npos ? location.size() : end) - password - 9, "***");
  }
  return location;
}

std::vector<Value> Values(const std::vector<query::Parameter>& parameters) {
  std::vector<Value> values;
  values.reserve(parameters.size());
  for (const query::Parameter& parameter : parameters)
    std::visit([&values](const auto& value) { values.emplace_back(value); }, parameter);
  return values;
}

struct PcRef {
  std::int64_t id = 0;
  std::string name;
  IdentityKind kind = IdentityKind::kName;
};

// The device and application sets of a run.
struct LatestSets {
  std::int64_t deviceSet = 0;
  std::int64_t appSet = 0;
};

class SqlStore : public Store {
 public:
  SqlStore(std::unique_ptr<sql::Connection> connection, std::string location,
           std::optional<int> schemaVersion)
      : db_(std::move(connection)),
        location_(std::move(location)),
        version_(Migrate(*db_, location_, schemaVersion)) {}

  std::string Describe() const override { return WithoutPassword(location_); }
  int SchemaVersion() override { return version_; }

  AddResult Add(const AddRequest& given) override {
    RequireUtf8Name(given.name);
    // The text fields made storable; the report, its record and listing are
    // read from `given` (a copy of the record costs about what its parse did).
    AddRequest request;
    request.name = given.name;
    request.source = Utf8OrReplaced(given.source);
    request.folderName = Utf8OrReplaced(given.folderName);
    std::string hash = Sha256Hex(given.raw);
    Facts facts = ExtractFacts(given.record);
    if (!given.pciListing.empty())
      for (DeviceFact& device : ListingDevices(given.pciListing))
        facts.devices.push_back(std::move(device));
    Stored stored{Compress(given.raw), given.raw.size(),
                  given.pciListing.empty() ? "" : Compress(given.pciListing),
                  given.pciListing.size()};
    std::map<std::string, std::int64_t> pending;
    AddResult result = sql::InWriteTransaction(
        *db_, [&] { return AddInTransaction(request, facts, hash, stored, pending); });
    labels_.insert(pending.begin(), pending.end());
    return result;
  }

  // The count, and the page: first the PCs' ids of the page, from as few
  // tables as the filters and the order need, then their lines.
  std::int64_t EachPc(const ListQuery& query,
                      const std::function<void(PcSummary&)>& each) override {
    std::vector<query::Parameter> parameters;
    std::string where = " WHERE " + query::ToSql(query.filters, parameters);
    std::int64_t total = 0;
    std::vector<Value> values = Values(parameters);
    bool whole = query.limit < 0 && query.offset == 0;  // then the lines are the count
    if (!whole) total = db_->Query("SELECT count(*) FROM pc" + where, values).front().Integer(0);
    // `sorted` ("+" on SQLite) keeps the order from being walked in an index.
    auto order = [&](const char* sorted) {
      return " ORDER BY " + (sorted + SortExpression(query.sort)) +
             (query.descending ? " DESC" : "") + ", " + sorted + db_->ByteOrder("pc.name");
    };
    std::string columns = std::string("SELECT ") + kSummaryColumns + " FROM pc";
    std::string statement;
    if (whole) {
      statement = columns + where + order("");
    } else {
      if (total == 0 || query.offset >= total) return total;  // a page with no PC
      // Few matches are looked up and sorted, not met in a walk of every name.
      const char* sorted = db_->dialect() == sql::Dialect::kSqlite ? "+" : "";
      if (WalkNames(query, total)) {
        std::vector<query::Parameter> same;  // the values again, in the same order
        where = " WHERE " + query::ToSql(query.filters, same, query::Lookup::kRowByRow);
        sorted = "";
      }
      std::string ids = "SELECT pc.id FROM pc" + where + order(sorted);
      // No limit: -1 to SQLite, NULL to PostgreSQL.
      bool all = query.limit < 0;
      values.push_back(all && db_->dialect() == sql::Dialect::kPostgres
                           ? Value(nullptr)
                           : Value(all ? std::int64_t{-1} : query.limit));
      ids += " LIMIT $" + std::to_string(values.size());
      values.emplace_back(query.offset);
      ids += " OFFSET $" + std::to_string(values.size());
      statement = columns + " WHERE pc.id IN (" + ids + ")" + order("");
    }
    PcSummary pc;
    std::int64_t given = 0;
    db_->Each(statement, values, [&](Row& row) {
      FillSummary(row, pc);
      ++given;
      each(pc);
    });
    return whole ? given : total;
  }

  PcPage ListPcs(const ListQuery& query) override {
    PcPage page;
    // Room for every PC at most (a count the database keeps at hand), so
    // that a list of the whole fleet is not moved as it grows.
    if (query.limit < 0 && query.offset == 0) page.pcs.reserve(static_cast<std::size_t>(PcCount()));
    page.total = EachPc(query, [&page](PcSummary& pc) { page.pcs.push_back(std::move(pc)); });
    return page;
  }

  std::optional<PcDetail> Pc(const std::string& name, std::optional<std::int64_t> number) override {
    std::optional<Row> summary = SummaryRow(name);
    if (!summary) return std::nullopt;
    std::vector<Row> runs = HistoryRows(summary->Integer(kSummaryPcId));
    std::int64_t chosen = number.value_or(static_cast<std::int64_t>(runs.size()));
    if (chosen < 1 || chosen > static_cast<std::int64_t>(runs.size())) return std::nullopt;
    const Row& run = runs[static_cast<std::size_t>(chosen - 1)];
    PcDetail detail;
    detail.summary = SummaryOf(*summary);
    detail.run = RunOf(run, chosen);
    LoadReport(run.Integer(0), detail.run.source, detail.raw, &detail.pciListing, detail.record);
    return detail;
  }

  std::vector<RunInfo> History(const std::string& name) override {
    std::vector<RunInfo> runs;
    std::optional<Row> summary = SummaryRow(name);
    if (!summary) return runs;
    std::int64_t number = 0;
    for (const Row& row : HistoryRows(summary->Integer(kSummaryPcId)))
      runs.push_back(RunOf(row, ++number));
    return runs;
  }

  RunDiff Diff(const std::string& name, std::optional<std::int64_t> from,
               std::optional<std::int64_t> to) override {
    std::optional<Row> summary = SummaryRow(name);
    if (!summary) throw StoreError(kExitNoInput, "no PC named '" + name + "' in the store");
    std::vector<Row> runs = HistoryRows(summary->Integer(kSummaryPcId));
    auto count = static_cast<std::int64_t>(runs.size());
    if (!from && !to && count < 2)
      throw StoreError(kExitNoInput, "PC '" + name + "' has one run only: nothing to compare");
    std::int64_t a = from.value_or(count - 1);
    std::int64_t b = to.value_or(count);
    for (std::int64_t number : {a, b})
      if (number < 1 || number > count)
        throw StoreError(kExitNoInput, "PC '" + name + "' has no run " + std::to_string(number) +
                                           " (it has " + std::to_string(count) + ")");
    return DiffRuns(name, runs, a, b);
  }

  std::vector<DeviceHolder> Holders(const std::vector<query::Filter>& filters) override {
    std::vector<query::Parameter> parameters;
    std::string where = query::DeviceSql(filters, parameters);
    std::string statement =
        std::string(
            "SELECT pc.name, pc.id, run.id, label.text, device.vendor_id, "
            "device.device_id, pc.latest_run_id "
            "FROM set_device device JOIN run ON run.device_set_id = device.set_id "
            "JOIN pc ON pc.id = run.pc_id JOIN label ON label.id = device.label_id "
            "WHERE ") +
        where + " ORDER BY " + db_->ByteOrder("pc.name") + ", " + kHistoryOrder +
        ", device.position";
    std::vector<DeviceHolder> holders;
    std::int64_t currentPc = -1;
    std::map<std::int64_t, RunInfo> numbered;  // the current PC's runs by id
    for (const Row& row : db_->Query(statement, Values(parameters))) {
      std::int64_t pcId = row.Integer(1);
      std::int64_t runId = row.Integer(2);
      if (pcId != currentPc) {
        currentPc = pcId;
        numbered.clear();
        std::int64_t number = 0;
        for (const Row& run : HistoryRows(pcId)) numbered[run.Integer(0)] = RunOf(run, ++number);
        holders.push_back({row.Text(0), row.Text(3), row.Text(4), row.Text(5), numbered[runId],
                           numbered[runId], false});
      }
      DeviceHolder& holder = holders.back();
      const RunInfo& run = numbered[runId];
      if (run.number < holder.firstSeen.number) holder.firstSeen = run;
      if (run.number >= holder.lastSeen.number) {
        holder.lastSeen = run;
        holder.text = row.Text(3);
        holder.vendorId = row.Text(4);
        holder.deviceId = row.Text(5);
      }
      if (runId == row.Integer(6)) holder.current = true;
    }
    return holders;
  }

  std::vector<FleetChange> LatestChanges(std::int64_t limit) override {
    std::vector<FleetChange> changes;
    if (limit <= 0) return changes;
    // The newest runs first; a run is a change when its PC had a run before
    // it and something differs. A few times the limit are looked at, since
    // a run that repeats the one before changes nothing.
    std::vector<Value> values = {limit * 4};
    std::vector<Row> newest = db_->Query(
        "SELECT run.id, pc.id, pc.name FROM run JOIN pc ON pc.id = run.pc_id "
        "ORDER BY run.added_at DESC, run.id DESC LIMIT $1",
        values);
    for (const Row& row : newest) {
      std::vector<Row> runs = HistoryRows(row.Integer(1));
      std::int64_t number = 0;
      for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].Integer(0) == row.Integer(0)) number = static_cast<std::int64_t>(i) + 1;
      if (number < 2) continue;
      RunDiff diff = DiffRuns(row.Text(2), runs, number - 1, number);
      if (diff.changes.empty()) continue;
      changes.push_back({row.Text(2), std::move(diff)});
      if (static_cast<std::int64_t>(changes.size()) == limit) break;
    }
    return changes;
  }

  void Export(const std::function<void(const ExportRow&)>& callback) override {
    std::vector<Row> pcs =
        db_->Query("SELECT pc.id, pc.name FROM pc ORDER BY " + db_->ByteOrder("pc.name"));
    for (const Row& pc : pcs) {
      std::int64_t number = 0;
      for (const Row& run : HistoryRows(pc.Integer(0))) {
        ExportRow row;
        row.pc = pc.Text(1);
        row.run = RunOf(run, ++number);
        std::string raw;
        LoadReport(run.Integer(0), row.run.source, raw, nullptr, row.record);
        callback(row);
      }
    }
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (to.empty()) throw StoreError(kExitDataError, "a PC's name cannot be empty");
    RequireUtf8Name(to);
    sql::InWriteTransaction(*db_, [&] {
      PcRef pc = RequirePc(from);
      if (from == to) return;
      if (FindPc(to)) throw StoreError(kExitDataError, "a PC named '" + to + "' exists already");
      std::vector<Value> values = {to, pc.id};
      db_->Query("UPDATE pc SET name = $1 WHERE id = $2", values);
    });
  }

  void Merge(const std::string& from, const std::string& into) override {
    std::map<std::string, std::int64_t> pending;
    sql::InWriteTransaction(*db_, [&] {
      PcRef source = RequirePc(from);
      PcRef target = RequirePc(into);
      if (source.id == target.id)
        throw StoreError(kExitDataError, "cannot merge PC '" + from + "' into itself");
      if (version_ >= kLatestLabelsVersion) {  // the source's rows, before its runs move
        std::vector<Value> sourceId = {source.id};
        Row latest = db_->Query("SELECT latest_run_id FROM pc WHERE id = $1", sourceId).front();
        if (!latest.IsNull(0)) ForgetLatestRun(source.id, latest.Integer(0));
      }
      std::vector<Value> values = {target.id, source.id};
      db_->Query("UPDATE run SET pc_id = $1 WHERE pc_id = $2", values);
      // An identity both had stays the target's.
      db_->Query(
          "DELETE FROM pc_identity WHERE pc_id = $2 AND EXISTS (SELECT 1 FROM pc_identity mine "
          "WHERE mine.pc_id = $1 AND mine.kind = pc_identity.kind AND mine.key = pc_identity.key)",
          values);
      db_->Query("UPDATE pc_identity SET pc_id = $1 WHERE pc_id = $2", values);
      std::vector<Value> gone = {source.id};
      db_->Query("DELETE FROM pc WHERE id = $1", gone);
      UpdateLatest(target.id, pending);
    });
    labels_.insert(pending.begin(), pending.end());
  }

 private:
  // A report and its PCI listing as stored: compressed, with their sizes.
  struct Stored {
    std::string raw;
    std::size_t rawSize = 0;
    std::string listing;  // empty when none
    std::size_t listingSize = 0;
  };

  AddResult AddInTransaction(const AddRequest& request, const Facts& facts, const std::string& hash,
                             const Stored& stored, std::map<std::string, std::int64_t>& pending) {
    AddResult result;
    std::vector<Value> byHash = {hash};
    std::vector<Row> same = db_->Query(
        "SELECT run.id, pc.id, pc.name, pc.identity FROM run JOIN pc ON pc.id = run.pc_id "
        "WHERE run.content_hash = $1",
        byHash);
    if (!same.empty()) {
      result.duplicate = true;
      result.pc = same.front().Text(2);
      result.run = RunNumber(same.front().Integer(1), same.front().Integer(0));
      result.identity = KindOf(same.front().Text(3));
      return result;
    }
    std::vector<std::pair<IdentityKind, std::string>> identities;
    if (UsableSerial(facts.serial)) identities.emplace_back(IdentityKind::kSerial, facts.serial);
    if (!request.folderName.empty())
      identities.emplace_back(IdentityKind::kFolder, request.folderName);
    identities.emplace_back(IdentityKind::kFingerprint, facts.fingerprint);
    std::int64_t deviceSet = DeviceSet(facts.devices, pending);
    std::int64_t appSet = AppSet(facts.applications, pending);
    PcRef pc = ResolvePc(request, facts, identities, {deviceSet, appSet}, result.newPc);
    result.pc = pc.name;
    result.identity = pc.kind;

    std::vector<Value> run = {
        pc.id,
        hash,
        facts.reportedAt,
        facts.reportedText,
        NowUtc(),
        request.source,
        facts.programVersion,
        facts.cpu,
        facts.mhz,
        facts.memoryMb,
        facts.bios,
        facts.serial,
        facts.diskCount,
        facts.cardCount,
        static_cast<std::int64_t>(stored.rawSize),
        sql::Bytes{stored.raw},
        stored.listing.empty() ? Value(nullptr) : Value(sql::Bytes{stored.listing}),
        static_cast<std::int64_t>(stored.listingSize),
        deviceSet,
        appSet};
    std::int64_t runId =
        db_->Query(
               "INSERT INTO run (pc_id, content_hash, reported_at, reported_text, added_at, "
               "source, program_version, cpu, mhz, memory_mb, bios, serial, disks, cards, "
               "raw_size, raw, pci_listing, pci_listing_size, device_set_id, app_set_id) VALUES "
               "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
               "$18, $19, $20) RETURNING id",
               run)
            .front()
            .Integer(0);
    // The rows of each table in one statement.
    std::vector<Value> disks;
    std::int64_t position = 0;
    for (const DiskFact& disk : facts.disks)
      disks.insert(disks.end(), {runId, ++position, disk.kind, Label(disk.model, pending),
                                 disk.serial, disk.firmware, disk.sizeMb});
    InsertRows("run_disk (run_id, position, kind, label_id, serial, firmware, size_mb)", 7, disks,
               "");
    std::vector<Value> identityRows;
    for (const auto& [kind, key] : identities)
      identityRows.insert(identityRows.end(), {std::string(IdentityKindName(kind)), key, pc.id});
    InsertRows("pc_identity (kind, key, pc_id)", 3, identityRows,
               " ON CONFLICT (kind, key) DO NOTHING");
    UpdateLatest(pc.id, pending);
    result.run = RunNumber(pc.id, runId);
    return result;
  }

  // The PC a report belongs to: by the name given, else by its strongest
  // identity that the store knows. A PC found by a weaker identity (a
  // fingerprint) is taken only when it has no identity of a stronger kind
  // that this report holds: a PC with another serial is another PC.
  PcRef ResolvePc(const AddRequest& request, const Facts& facts,
                  const std::vector<std::pair<IdentityKind, std::string>>& identities,
                  const LatestSets& sets, bool& created) {
    created = false;
    if (!request.name.empty()) {
      if (std::optional<PcRef> named = FindPc(request.name)) return *named;
      created = true;
      return CreatePc(request.name, IdentityKind::kName, sets);
    }
    for (std::size_t i = 0; i < identities.size(); ++i) {
      std::vector<Value> values = {std::string(IdentityKindName(identities[i].first)),
                                   identities[i].second};
      std::vector<Row> rows = db_->Query(
          "SELECT pc.id, pc.name, pc.identity FROM pc_identity JOIN pc ON pc.id = "
          "pc_identity.pc_id WHERE pc_identity.kind = $1 AND pc_identity.key = $2",
          values);
      if (rows.empty()) continue;
      // PCs of one model share a fingerprint: it joins only a PC that no
      // serial tells apart.
      std::vector<IdentityKind> stronger;
      for (std::size_t k = 0; k < i; ++k) stronger.push_back(identities[k].first);
      if (identities[i].first == IdentityKind::kFingerprint)
        stronger.push_back(IdentityKind::kSerial);
      bool conflict = false;
      for (IdentityKind kind : stronger) {
        std::vector<Value> owned = {rows.front().Integer(0), std::string(IdentityKindName(kind))};
        conflict =
            conflict ||
            !db_->Query("SELECT 1 FROM pc_identity WHERE pc_id = $1 AND kind = $2", owned).empty();
      }
      if (!conflict)
        return {rows.front().Integer(0), rows.front().Text(1), KindOf(rows.front().Text(2))};
    }
    created = true;
    IdentityKind kind = identities.front().first;
    std::string base = !request.folderName.empty()  ? request.folderName
                       : UsableSerial(facts.serial) ? facts.serial
                                                    : "pc-" + facts.fingerprint.substr(0, 12);
    std::string name = base;
    for (int suffix = 2; FindPc(name); ++suffix) name = base + "-" + std::to_string(suffix);
    return CreatePc(name, kind, sets);
  }

  // The id of a set in `table` (device_set, app_set) known by the SHA-256
  // of `listed`; a new one is made, and `fill` puts in its rows.
  std::int64_t KeptSet(const std::string& table, const std::string& listed,
                       const std::function<void(std::int64_t)>& fill) {
    std::vector<Value> hash = {Sha256Hex(listed)};
    std::vector<Row> known = db_->Query("SELECT id FROM " + table + " WHERE hash = $1", hash);
    if (!known.empty()) return known.front().Integer(0);
    std::int64_t set = db_->Query("INSERT INTO " + table + " (hash) VALUES ($1) RETURNING id", hash)
                           .front()
                           .Integer(0);
    fill(set);
    return set;
  }

  std::int64_t DeviceSet(const std::vector<DeviceFact>& devices,
                         std::map<std::string, std::int64_t>& pending) {
    std::string listed;
    for (const DeviceFact& device : devices)
      for (const std::string* field :
           {&device.origin, &device.category, &device.text, &device.vendorId, &device.deviceId})
        listed += *field + '\x1f';
    return KeptSet("device_set", listed, [&](std::int64_t set) {
      std::vector<Value> rows;
      std::int64_t position = 0;
      for (const DeviceFact& device : devices)
        rows.insert(rows.end(), {set, ++position, device.origin, device.category,
                                 Label(device.text, pending), device.vendorId, device.deviceId});
      InsertRows("set_device (set_id, position, origin, category, label_id, vendor_id, device_id)",
                 7, rows, "");
    });
  }

  std::int64_t AppSet(const std::vector<std::string>& applications,
                      std::map<std::string, std::int64_t>& pending) {
    std::set<std::string> names(applications.begin(), applications.end());
    std::string listed;
    for (const std::string& name : names) listed += name + '\x1f';
    return KeptSet("app_set", listed, [&](std::int64_t set) {
      std::set<std::int64_t> labels;
      for (const std::string& name : names) labels.insert(Label(name, pending));
      std::vector<Value> rows;
      for (std::int64_t label : labels) rows.insert(rows.end(), {set, label});
      InsertRows("set_app (set_id, label_id)", 2, rows, "");
    });
  }

  // INSERT INTO `table` VALUES (...), (...): `values` holds the rows one
  // after the other, `width` values each.
  void InsertRows(const std::string& table, std::size_t width, const std::vector<Value>& values,
                  const char* tail) {
    if (values.empty()) return;
    std::string statement = "INSERT INTO " + table + " VALUES ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      statement += i % width == 0 ? (i == 0 ? "(" : "), (") : ", ";
      statement += "$" + std::to_string(i + 1);
    }
    statement += std::string(")") + tail;
    db_->Query(statement, values);
  }

  // A new PC, with the sets of the run it is made for already in its row
  // (from schema version 3): UpdateLatest then writes the same entries of
  // their indexes again, in the same pages, rather than moving them from
  // those of the PCs that have none.
  PcRef CreatePc(const std::string& name, IdentityKind kind, const LatestSets& sets) {
    std::vector<Value> values = {name, std::string(IdentityKindName(kind)), NowUtc()};
    std::string statement = "INSERT INTO pc (name, identity, created_at";
    if (version_ >= kLatestSetsVersion) {
      values.insert(values.end(), {sets.deviceSet, sets.appSet});
      statement += ", latest_device_set_id, latest_app_set_id) VALUES ($1, $2, $3, $4, $5)";
    } else {
      statement += ") VALUES ($1, $2, $3)";
    }
    std::int64_t id = db_->Query(statement + " RETURNING id", values).front().Integer(0);
    return {id, name, kind};
  }

  std::optional<PcRef> FindPc(const std::string& name) {
    std::vector<Value> values = {name};
    std::vector<Row> rows = db_->Query("SELECT id, name, identity FROM pc WHERE name = $1", values);
    if (rows.empty()) return std::nullopt;
    return PcRef{rows.front().Integer(0), rows.front().Text(1), KindOf(rows.front().Text(2))};
  }

  PcRef RequirePc(const std::string& name) {
    std::optional<PcRef> pc = FindPc(name);
    if (!pc) throw StoreError(kExitNoInput, "no PC named '" + name + "' in the store");
    return *pc;
  }

  static IdentityKind KindOf(const std::string& name) {
    for (IdentityKind kind : {IdentityKind::kName, IdentityKind::kSerial, IdentityKind::kFolder})
      if (name == IdentityKindName(kind)) return kind;
    return IdentityKind::kFingerprint;
  }

  // A label's id, made when new. Ids made in the open transaction wait in
  // `pending` until it commits.
  std::int64_t Label(const std::string& text, std::map<std::string, std::int64_t>& pending) {
    if (auto known = labels_.find(text); known != labels_.end()) return known->second;
    if (auto made = pending.find(text); made != pending.end()) return made->second;
    std::vector<Value> values = {text};
    std::vector<Row> rows = db_->Query("SELECT id FROM label WHERE text = $1", values);
    if (rows.empty())
      rows = db_->Query("INSERT INTO label (text) VALUES ($1) RETURNING id", values);
    std::int64_t id = rows.front().Integer(0);
    pending.emplace(text, id);
    return id;
  }

  // The PC's latest run and count, and (from schema version 3) what find
  // reads of the latest run, kept beside them: read from the run, then
  // written with its values bound, in one write of the PC's row; from
  // version 4 the labels of its processor and BIOS lines (made when new),
  // and its drives' models and serial in pc_disk_model and pc_serial,
  // changed when the latest run is.
  void UpdateLatest(std::int64_t pcId, std::map<std::string, std::int64_t>& pending) {
    std::vector<Value> id = {pcId};
    Row latest = db_->Query(std::string("SELECT run.id, pc.latest_run_id, run.device_set_id, "
                                        "run.app_set_id, run.reported_at, run.reported_text, "
                                        "run.cpu, run.bios, run.mhz, run.memory_mb, run.disks, "
                                        "run.cards, run.serial FROM run JOIN pc ON pc.id = "
                                        "run.pc_id "
                                        "WHERE run.pc_id = $1 ORDER BY ") +
                                kNewestFirst + " LIMIT 1",
                            id)
                     .front();
    std::vector<Value> values = {pcId, latest.Integer(0)};
    std::string statement =
        "UPDATE pc SET latest_run_id = $2, runs = (SELECT count(*) FROM run WHERE run.pc_id = $1)";
    if (version_ >= kLatestSetsVersion) {
      values.insert(values.end(), {latest.Integer(2), latest.Integer(3), latest.Text(4),
                                   latest.Text(5), latest.Text(6), latest.Integer(8),
                                   latest.Integer(9), latest.Integer(10), latest.Integer(11)});
      statement +=
          ", latest_device_set_id = $3, latest_app_set_id = $4, latest_reported_at = $5, "
          "latest_reported_text = $6, latest_cpu = $7, latest_mhz = $8, latest_memory_mb = $9, "
          "latest_disks = $10, latest_cards = $11";
    }
    if (version_ >= kLatestLabelsVersion) {
      values.insert(values.end(), {Label(latest.Text(6), pending), Label(latest.Text(7), pending)});
      statement += ", latest_cpu_label_id = $12, latest_bios_label_id = $13";
    }
    db_->Query(statement + " WHERE id = $1", values);
    bool moved = latest.IsNull(1) || latest.Integer(1) != latest.Integer(0);
    if (version_ < kLatestLabelsVersion || !moved) return;
    if (!latest.IsNull(1)) ForgetLatestRun(pcId, latest.Integer(1));
    std::vector<Value> run = {pcId, latest.Integer(0)};
    db_->Query(
        "INSERT INTO pc_disk_model (label_id, pc_id) SELECT disk.label_id, $1 FROM run_disk disk "
        "WHERE disk.run_id = $2 ON CONFLICT (label_id, pc_id) DO NOTHING",
        run);
    std::vector<Value> serial = {pcId, latest.Text(12)};
    db_->Query("INSERT INTO pc_serial (serial, pc_id) VALUES (lower($2), $1)", serial);
  }

  // The rows of pc_disk_model and pc_serial that run `runId`, the PC's
  // latest, made (found by their tables' keys, which start with the model
  // and the serial).
  void ForgetLatestRun(std::int64_t pcId, std::int64_t runId) {
    std::vector<Value> values = {pcId, runId};
    db_->Query(
        "DELETE FROM pc_disk_model WHERE pc_id = $1 AND label_id IN (SELECT disk.label_id FROM "
        "run_disk disk WHERE disk.run_id = $2)",
        values);
    db_->Query(
        "DELETE FROM pc_serial WHERE pc_id = $1 AND serial = (SELECT lower(run.serial) FROM run "
        "WHERE run.id = $2)",
        values);
  }

  std::int64_t RunNumber(std::int64_t pcId, std::int64_t runId) {
    std::vector<Value> values = {pcId, runId};
    return db_
        ->Query(
            "SELECT count(*) FROM run, run this WHERE this.id = $2 AND run.pc_id = $1 AND "
            "(run.reported_at < this.reported_at OR (run.reported_at = this.reported_at AND "
            "(run.added_at < this.added_at OR (run.added_at = this.added_at AND run.id <= "
            "this.id))))",
            values)
        .front()
        .Integer(0);
  }

  std::optional<Row> SummaryRow(const std::string& name) {
    std::vector<Value> values = {name};
    std::vector<Row> rows = db_->Query(std::string("SELECT ") + kSummaryColumns +
                                           " FROM pc JOIN run ON run.id = pc.latest_run_id "
                                           "WHERE pc.name = $1",
                                       values);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }

  std::vector<Row> HistoryRows(std::int64_t pcId) {
    std::vector<Value> values = {pcId};
    return db_->Query(std::string("SELECT ") + kRunColumns +
                          " FROM run WHERE run.pc_id = $1 ORDER BY " + kHistoryOrder,
                      values);
  }

  // The report of a run, its PCI listing when asked, and its record.
  void LoadReport(std::int64_t runId, const std::string& source, std::string& raw,
                  std::string* listing, nlohmann::json& record) {
    std::vector<Value> values = {runId};
    std::vector<Row> rows = db_->Query(
        "SELECT raw, raw_size, pci_listing, pci_listing_size FROM run WHERE id = $1", values);
    if (rows.empty()) throw StoreError(kExitNoInput, "a run went away while it was read");
    raw = Decompress(rows.front().Text(0), static_cast<std::size_t>(rows.front().Integer(1)));
    if (listing != nullptr && !rows.front().IsNull(2)) {
      *listing =
          Decompress(rows.front().Text(2), static_cast<std::size_t>(rows.front().Integer(3)));
    }
    try {
      record = ParseReport(raw, source);
    } catch (const RecordError&) {
      record = nullptr;  // the raw text is still there to show
    }
  }

  RunDiff DiffRuns(const std::string& name, const std::vector<Row>& runs, std::int64_t a,
                   std::int64_t b) {
    RunDiff diff;
    diff.pc = name;
    const Row& from = runs[static_cast<std::size_t>(a - 1)];
    const Row& to = runs[static_cast<std::size_t>(b - 1)];
    diff.from = RunOf(from, a);
    diff.to = RunOf(to, b);
    std::string rawFrom;
    std::string rawTo;
    nlohmann::json recordFrom;
    nlohmann::json recordTo;
    LoadReport(from.Integer(0), diff.from.source, rawFrom, nullptr, recordFrom);
    LoadReport(to.Integer(0), diff.to.source, rawTo, nullptr, recordTo);
    diff.changes = query::DiffRecords(recordFrom, recordTo);
    return diff;
  }

  std::int64_t PcCount() { return db_->Query("SELECT count(*) FROM pc").front().Integer(0); }

  // Whether SQLite is to find a page of PCs in name order by walking the
  // names' index, testing each PC's row, rather than by looking up every
  // match through the filters' indexes and sorting them: when there are so
  // many matches that the walk meets the page's sooner, about (offset +
  // limit) * PCs / matches rows walked against `matches` rows looked up.
  // SQLite, which keeps no statistics here, would look up every match.
  bool WalkNames(const ListQuery& query, std::int64_t matches) {
    if (db_->dialect() != sql::Dialect::kSqlite || query.sort != SortColumn::kName ||
        query.filters.empty() || query.limit < 0 || matches == 0)
      return false;
    return (query.offset + query.limit) * PcCount() < matches * matches;
  }

  std::string SortExpression(SortColumn column) const {
    switch (column) {
      case SortColumn::kName:
        return db_->ByteOrder("pc.name");
      case SortColumn::kLastInventory:
        return "pc.latest_reported_at";
      case SortColumn::kCpu:
        return db_->ByteOrder("pc.latest_cpu");
      case SortColumn::kMhz:
        return "pc.latest_mhz";
      case SortColumn::kMemory:
        return "pc.latest_memory_mb";
      case SortColumn::kDisks:
        return "pc.latest_disks";
      case SortColumn::kCards:
        return "pc.latest_cards";
      case SortColumn::kRuns:
        return "pc.runs";
    }
    return "pc.name";
  }

  std::unique_ptr<sql::Connection> db_;
  std::string location_;
  int version_ = 0;
  std::unordered_map<std::string, std::int64_t> labels_;  // committed label ids
};

}  // namespace

const char* IdentityKindName(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::kName:
      return "name";
    case IdentityKind::kSerial:
      return "serial";
    case IdentityKind::kFolder:
      return "folder";
    case IdentityKind::kFingerprint:
      return "fingerprint";
  }
  return "fingerprint";
}

std::unique_ptr<Store> OpenSqlStore(std::unique_ptr<sql::Connection> connection,
                                    const std::string& location, std::optional<int> schemaVersion) {
  return std::make_unique<SqlStore>(std::move(connection), location, schemaVersion);
}

}  // namespace fleet
