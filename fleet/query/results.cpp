/*
 * Turns the answers of fleet queries into JSON, and enum values into their printed names. The
 * ToJson overloads nest: a page, a diff or a device holder is built from the JSON of the
 * summaries, runs and changes inside it, so a member renamed in a small overload changes in the
 * larger answers that hold it. The member names are written out by hand and do not follow a
 * renamed C++ field.
 */
#include "fleet/query/results.h"

#include <openssl/evp.h>

namespace fleet::query {
namespace {

using nlohmann::json;

struct SortName {
  SortColumn column;
  const char* name;
};
// One table serves both directions, so a name given by SortColumnName is read back by
// ParseSortColumn. A new column needs an entry here; without one it prints as "name" and cannot be
// parsed.
constexpr SortName kSortNames[] = {
    {SortColumn::kName, "name"},     {SortColumn::kLastInventory, "last"},
    {SortColumn::kCpu, "cpu"},       {SortColumn::kMhz, "mhz"},
    {SortColumn::kMemory, "memory"}, {SortColumn::kDisks, "disks"},
    {SortColumn::kCards, "cards"},   {SortColumn::kRuns, "runs"},
};

std::string Base64(const std::string& bytes) {
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL, hence the
  // extra 1. Four bytes need 4 * ((4 + 2) / 3) + 1 = 9; the returned size, 8, does not count the
  // NUL, and resize cuts it off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace

const char* SortColumnName(SortColumn column) {
  for (const SortName& entry : kSortNames)
    if (entry.column == column) return entry.name;
  return "name";
}

// The match is exact, case included; an unknown name gives nullopt, which the caller has to
// handle.
std::optional<SortColumn> ParseSortColumn(const std::string& name) {
  for (const SortName& entry : kSortNames)
    if (name == entry.name) return entry.column;
  return std::nullopt;
}

const char* ChangeKindName(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::kAdded:
      return "added";
    case Change::Kind::kRemoved:
      return "removed";
    case Change::Kind::kChanged:
      return "changed";
  }
  return "changed";
}

json ToJson(const RunInfo& run) {
  return {{"number", run.number},
          {"reported_at", run.reportedAt},
          {"reported_text", run.reportedText},
          {"added_at", run.addedAt},
          {"source", run.source},
          {"content_hash", run.contentHash},
          {"program_version", run.programVersion},
          {"has_pci_listing", run.hasPciListing}};
}

json ToJson(const PcSummary& pc) {
  return {{"name", pc.name},
          {"last_inventory", pc.lastInventory},
          {"cpu", pc.cpu},
          {"mhz", pc.mhz},
          {"memory_mb", pc.memoryMb},
          {"disks", pc.disks},
          {"cards", pc.cards},
          {"runs", pc.runs},
          {"identity", pc.identity}};
}

json ToJson(const PcPage& page) {
  json pcs = json::array();
  for (const PcSummary& pc : page.pcs) pcs.push_back(ToJson(pc));
  return {{"total", page.total}, {"pcs", std::move(pcs)}};
}

json ToJson(const PcDetail& detail, bool withRaw) {
  json out = {
      {"pc", ToJson(detail.summary)}, {"run", ToJson(detail.run)}, {"record", detail.record}};
  if (withRaw) {
    // The report is kept as raw bytes, while a JSON string must be UTF-8, so it goes out as
    // Base64. The listing's member is left out when there is none, so a reader has to test for it.
    out["raw_base64"] = Base64(detail.raw);
    if (!detail.pciListing.empty()) out["pci_listing_base64"] = Base64(detail.pciListing);
  }
  return out;
}

json ToJson(const Change& change) {
  return {{"kind", ChangeKindName(change.kind)},
          {"section", change.section},
          {"item", change.item},
          {"before", change.before},
          {"after", change.after}};
}

json ToJson(const RunDiff& diff) {
  json changes = json::array();
  for (const Change& change : diff.changes) changes.push_back(ToJson(change));
  return {{"pc", diff.pc},
          {"from", ToJson(diff.from)},
          {"to", ToJson(diff.to)},
          {"changes", std::move(changes)}};
}

json ToJson(const DeviceHolder& holder) {
  return {{"pc", holder.pc},
          {"text", holder.text},
          {"vendor_id", holder.vendorId},
          {"device_id", holder.deviceId},
          {"first_seen", ToJson(holder.firstSeen)},
          {"last_seen", ToJson(holder.lastSeen)},
          {"current", holder.current}};
}

json ToJson(const FleetChange& change) {
  return {{"pc", change.pc}, {"diff", ToJson(change.diff)}};
}

json ToJson(const ExportRow& row) {
  return {{"pc", row.pc}, {"run", ToJson(row.run)}, {"record", row.record}};
}

}  // namespace fleet::query
