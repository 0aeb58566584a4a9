// hmpc fleet list, find, show, history, diff, changes, export: the store
// read, as a table, CSV or JSON.
#include <array>
#include <charconv>
#include <cstdio>
#include <span>

#include "fleet/query/filter.h"
#include "fleet/store/facts.h"
#include "programs/hmpc/fleet.h"
#include "programs/hmpc/hmpc.h"

namespace hmpc {
namespace {

using fleet::query::ToJson;

std::string Number(std::int64_t value) { return std::to_string(value); }

// A list of results as one JSON array.
template <typename Item>
void PrintJsonList(std::FILE* out, const std::vector<Item>& items) {
  // Made an array explicitly: a default json value is null, and an empty list would print as null
  // instead of [].
  nlohmann::json list = nlohmann::json::array();
  for (const Item& item : items) list.push_back(ToJson(item));
  PrintJson(out, list);
}

void PrintTable(const TableOutput& table, const FleetArgs& args) {
  if (args.Form() == OutputForm::kCsv)
    table.PrintCsv();
  else
    table.Print();
}

// The digits of `value` in `buffer`.
std::string_view Digits(std::int64_t value, std::span<char, 24> buffer) {
  // 24 characters are enough for any 64-bit value, whose longest form is 20 with its sign, so the
  // conversion cannot fail. No terminator is written, and the view is valid only as long as the
  // buffer.
  char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

// The PCs as they are read, each line made straight from what the store
// gives (a list of the whole fleet makes no copy of it first).
int PrintPcs(fleet::Store& store, const fleet::ListQuery& query, const FleetArgs& args,
             std::FILE* out) {
  // JSON takes the whole result at once; the table and CSV go through EachPc instead.
  if (args.Form() == OutputForm::kJson) {
    PrintJson(out, ToJson(store.ListPcs(query)));
    return 0;
  }
  TableOutput table(out,
                    {"NAME", "LAST INVENTORY", "CPU", "MHZ", "MEMORY", "DISKS", "CARDS", "RUNS"});
  // One buffer for each numeric column, because the views of a row must all be valid at the same
  // time. They are reused for the next PC, which works because Row copies the text.
  std::array<std::array<char, 24>, 5> numbers;
  store.EachPc(query, [&](const fleet::PcSummary& pc) {
    std::array<std::string_view, 8> cells = {pc.name,
                                             pc.lastInventory,
                                             pc.cpu,
                                             Digits(pc.mhz, numbers[0]),
                                             Digits(pc.memoryMb, numbers[1]),
                                             Digits(pc.disks, numbers[2]),
                                             Digits(pc.cards, numbers[3]),
                                             Digits(pc.runs, numbers[4])};
    table.Row(cells);
  });
  PrintTable(table, args);
  return 0;
}

int ListOrFind(const FleetArgs& args, std::FILE* out, const char* command) {
  fleet::ListQuery query;
  // Throws FilterError on a bad filter, which RunFleet turns into a usage error, still before the
  // store is opened.
  query.filters = fleet::query::ParseFilters(args.operands);
  if (std::optional<std::string> sort = args.Value("--sort")) {
    std::optional<fleet::SortColumn> column = fleet::query::ParseSortColumn(*sort);
    // Without --sort the query keeps its own default column; an unknown one is refused here with
    // the list of those that exist.
    if (!column)
      return UsageError(std::string("fleet ") + command + ": cannot sort by '" + *sort +
                        "' (name, last, cpu, mhz, memory, disks, cards, runs)");
    query.sort = *column;
  }
  query.descending = args.Has("--reverse");
  bool bad = false;
  // An absent limit is passed on as -1, a value no user can give since the least accepted is 0. An
  // absent offset is 0.
  query.limit = NumberOption(args, "--limit", 0, bad).value_or(-1);
  query.offset = NumberOption(args, "--offset", 0, bad).value_or(0);
  // One test covers both options, since NumberOption only ever sets the flag; if both are wrong,
  // both messages have been printed.
  if (bad) return kExitUsage;
  // The store is a temporary that lives until PrintPcs has returned, so it stays open for the
  // whole listing.
  return PrintPcs(*OpenFleetStore(args), query, args, out);
}

const char* ChangeColour(fleet::Change::Kind kind) {
  // Terminal colours: green for added, red for removed, yellow for changed. There is no default
  // case, so that a compiler can warn when a new kind lacks one; a value outside the three falls
  // through to no colour.
  switch (kind) {
    case fleet::Change::Kind::kAdded:
      return "32";
    case fleet::Change::Kind::kRemoved:
      return "31";
    case fleet::Change::Kind::kChanged:
      return "33";
  }
  return "";
}

void ChangeRows(TableOutput& table, const std::vector<std::string>& lead,
                const std::vector<fleet::Change>& changes) {
  for (const fleet::Change& change : changes) {
    // Each change becomes one row that starts with the caller's columns. FleetDiff gives none and
    // gets 5 columns, FleetChanges gives 3 and gets 8; the headings of each table must match that
    // count.
    std::vector<std::string> row = lead;
    row.insert(row.end(), {fleet::ChangeKindName(change.kind), change.section, change.item,
                           change.before, change.after});
    table.Row(row, ChangeColour(change.kind));
  }
}

std::string RunLabel(const fleet::RunInfo& run) {
  // When the report's time has no normalized form in reportedAt, the text as reported is shown
  // instead.
  return "run " + Number(run.number) + " (" +
         (run.reportedAt.empty() ? run.reportedText : run.reportedAt) + ")";
}

// The optional run numbers of diff: none, or two.
bool RunNumbers(const FleetArgs& args, std::optional<std::int64_t>& from,
                std::optional<std::int64_t>& to) {
  // With the PC alone both numbers stay unset, and Store::Diff picks the runs. A single run number
  // is refused below.
  if (args.operands.size() == 1) return true;
  if (args.operands.size() != 3) return false;
  // Operand 0 is the PC, so "diff lab 2 5" sets from to 2 and to to 5.
  for (std::size_t i = 1; i < 3; ++i) {
    const std::string& text = args.operands[i];
    // Digits only, which also refuses a sign. At most 15 of them always fit in 64 bits, so stoll
    // cannot throw.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 15)
      return false;
    (i == 1 ? from : to) = std::stoll(text);
  }
  return true;
}

}  // namespace

int FleetList(const FleetArgs& args, std::FILE* out) { return ListOrFind(args, out, "list"); }

int FleetFind(const FleetArgs& args, std::FILE* out) {
  // The one check that sets find apart from list, which accepts no filter and then shows the whole
  // fleet. Without --holders both take the same path.
  if (args.operands.empty())
    return UsageError("fleet find: no filter given (see hmpc fleet --help)");
  if (!args.Has("--holders")) return ListOrFind(args, out, "find");
  std::vector<fleet::DeviceHolder> holders =
      OpenFleetStore(args)->Holders(fleet::query::ParseFilters(args.operands));
  if (args.Form() == OutputForm::kJson) {
    PrintJsonList(out, holders);
    return 0;
  }
  TableOutput table(out, {"PC", "DEVICE", "IDS", "SINCE", "LAST SEEN", "NOW"});
  // A device without a vendor id gets an empty IDS cell rather than a lone ":"; otherwise the two
  // ids are joined, vendor first.
  for (const fleet::DeviceHolder& holder : holders)
    table.Row({holder.pc, holder.text,
               holder.vendorId.empty() ? "" : holder.vendorId + ":" + holder.deviceId,
               RunLabel(holder.firstSeen), RunLabel(holder.lastSeen),
               holder.current ? "yes" : "no"});
  PrintTable(table, args);
  return 0;
}

int FleetShow(const FleetArgs& args, std::FILE* out) {
  if (args.operands.size() != 1)
    return UsageError(std::string("fleet show: ") +
                      (args.operands.empty() ? "no PC given" : "one PC only"));
  bool bad = false;
  // Left unset without --run, which asks the store for the latest run.
  std::optional<long long> number = NumberOption(args, "--run", 1, bad);
  if (bad) return kExitUsage;
  const std::string& name = args.operands.front();
  std::unique_ptr<fleet::Store> store = OpenFleetStore(args);
  std::optional<fleet::PcDetail> detail = store->Pc(name, number);
  if (!detail) {
    // Pc() gives the same empty answer for an unknown PC and an unknown run, so the history is
    // read to tell them apart: no runs means no such PC. The other message reads *number, so it
    // relies on a PC that has runs lacking a detail only when --run was given.
    std::size_t runs = store->History(name).size();
    return FleetError("show",
                      runs == 0 ? "no PC named '" + name + "' in the store"
                                : "PC '" + name + "' has no run " + Number(*number) + " (it has " +
                                      Number(static_cast<std::int64_t>(runs)) + ")",
                      fleet::kExitNoInput);
  }
  // Tested before --raw, so with both options the output is JSON and ToJson is told to take the
  // raw report into account.
  if (args.Form() == OutputForm::kJson) {
    PrintJson(out, ToJson(*detail, args.Has("--raw")));
  } else if (args.Has("--raw")) {
    // Written by length and without Printable or an added newline, so the bytes come out unchanged
    // even if they include zeros.
    std::fwrite(detail->raw.data(), 1, detail->raw.size(), out);
  } else {
    std::fprintf(out, "%s, %s of %lld, added %s from %s\n", Printable(name, out).c_str(),
                 RunLabel(detail->run).c_str(), static_cast<long long>(detail->summary.runs),
                 detail->run.addedAt.c_str(), Printable(detail->run.source, out).c_str());
    // is_object comes first because looking up a key in a json value of another type, such as an
    // array, throws. A record without lines prints only the heading above.
    if (detail->record.is_object() && detail->record["lines"].is_array())
      for (const auto& line : detail->record["lines"])
        std::fprintf(out, "%s\n", Printable(line.get<std::string>(), out).c_str());
  }
  return 0;
}

int FleetHistory(const FleetArgs& args, std::FILE* out) {
  if (args.operands.size() != 1)
    return UsageError(std::string("fleet history: ") +
                      (args.operands.empty() ? "no PC given" : "one PC only"));
  std::vector<fleet::RunInfo> runs = OpenFleetStore(args)->History(args.operands.front());
  // An empty history is how an unknown PC shows itself here.
  if (runs.empty())
    return FleetError("history", "no PC named '" + args.operands.front() + "' in the store",
                      fleet::kExitNoInput);
  if (args.Form() == OutputForm::kJson) {
    PrintJsonList(out, runs);
    return 0;
  }
  TableOutput table(out, {"RUN", "REPORTED", "ADDED", "SOURCE", "SHA-256", "PCI LISTING"});
  // On screen the hash is cut to its first 12 characters to keep the table narrow; CSV carries it
  // whole, so that it can be compared by a program.
  for (const fleet::RunInfo& run : runs)
    table.Row({Number(run.number), run.reportedAt.empty() ? run.reportedText : run.reportedAt,
               run.addedAt, run.source,
               args.Form() == OutputForm::kCsv ? run.contentHash : run.contentHash.substr(0, 12),
               run.hasPciListing ? "yes" : "no"});
  PrintTable(table, args);
  return 0;
}

int FleetDiff(const FleetArgs& args, std::FILE* out) {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  // Accepts one operand or three; RunNumbers leaves both numbers unset for one.
  if (args.operands.empty() || !RunNumbers(args, from, to))
    return UsageError("fleet diff: give a PC, and optionally two run numbers");
  fleet::RunDiff diff = OpenFleetStore(args)->Diff(args.operands.front(), from, to);
  if (args.Form() == OutputForm::kJson) {
    PrintJson(out, ToJson(diff));
    return 0;
  }
  // The sentence is for readers only: in CSV it would stand before the headings and break the
  // format.
  if (args.Form() == OutputForm::kTable)
    std::fprintf(out, "%s: %s -> %s, %zu change%s\n", Printable(diff.pc, out).c_str(),
                 RunLabel(diff.from).c_str(), RunLabel(diff.to).c_str(), diff.changes.size(),
                 diff.changes.size() == 1 ? "" : "s");
  TableOutput table(out, {"CHANGE", "SECTION", "ITEM", "BEFORE", "AFTER"});
  ChangeRows(table, {}, diff.changes);
  // With no changes the table is left out, since the sentence above already says "0 changes"; CSV
  // still prints its heading line, so a program gets the same columns each time.
  if (!diff.changes.empty() || args.Form() == OutputForm::kCsv) PrintTable(table, args);
  return 0;
}

int FleetChanges(const FleetArgs& args, std::FILE* out) {
  if (!args.operands.empty()) return UsageError("fleet changes takes no operands");
  bool bad = false;
  // At least 1, unlike the limit of list, which may be 0; without the option 20 are asked for.
  long long limit = NumberOption(args, "--limit", 1, bad).value_or(20);
  if (bad) return kExitUsage;
  std::vector<fleet::FleetChange> changes = OpenFleetStore(args)->LatestChanges(limit);
  if (args.Form() == OutputForm::kJson) {
    PrintJsonList(out, changes);
    return 0;
  }
  TableOutput table(out, {"PC", "RUN", "ADDED", "CHANGE", "SECTION", "ITEM", "BEFORE", "AFTER"});
  // One entry holds all changes of a run, so its PC, run number and time are repeated on each of
  // its rows. An entry with no changes adds no row.
  for (const fleet::FleetChange& change : changes)
    ChangeRows(table, {change.pc, Number(change.diff.to.number), change.diff.to.addedAt},
               change.diff.changes);
  PrintTable(table, args);
  return 0;
}

int FleetExport(const FleetArgs& args, std::FILE* out) {
  if (!args.operands.empty()) return UsageError("fleet export takes no operands");
  std::unique_ptr<fleet::Store> store = OpenFleetStore(args);
  // Anything but --csv gives JSON Lines, so --json changes nothing here and there is no table
  // form.
  if (args.Form() != OutputForm::kCsv) {
    // Each run is printed as the store hands it over, one object to a line, so this command never
    // gathers the runs in a list.
    store->Export([out](const fleet::ExportRow& row) { PrintJson(out, ToJson(row), true); });
    return 0;
  }
  // These 13 names must stay in the order of the cells built below; nothing checks that the two
  // agree.
  std::fprintf(out,
               "pc,run,reported_at,added_at,source,cpu,mhz,memory_mb,disks,cards,"
               "serial,bios,content_hash\n");
  store->Export([out](const fleet::ExportRow& row) {
    // The hardware columns are worked out from the stored record for each run, so they describe
    // that run and not the PC's latest state.
    fleet::Facts facts = fleet::ExtractFacts(row.record);
    std::vector<std::string> cells = {row.pc,
                                      Number(row.run.number),
                                      row.run.reportedAt,
                                      row.run.addedAt,
                                      row.run.source,
                                      facts.cpu,
                                      Number(facts.mhz),
                                      Number(facts.memoryMb),
                                      Number(facts.diskCount),
                                      Number(facts.cardCount),
                                      facts.serial,
                                      facts.bios,
                                      row.run.contentHash};
    std::string line;
    // CsvField quotes each cell on its own, so commas inside a value do not shift the columns.
    for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + CsvField(cell);
    std::fprintf(out, "%s\n", line.c_str());
  });
  return 0;
}

int FleetRename(const FleetArgs& args, std::FILE* out) {
  if (args.operands.size() != 2) return UsageError("fleet rename: give the PC and its new name");
  // Failures arrive as exceptions that RunFleet reports, so going on means the name was changed.
  // Success is silent unless JSON is asked for.
  OpenFleetStore(args)->Rename(args.operands[0], args.operands[1]);
  if (args.Form() == OutputForm::kJson)
    PrintJson(out, {{"renamed", args.operands[0]}, {"to", args.operands[1]}}, true);
  return 0;
}

int FleetMerge(const FleetArgs& args, std::FILE* out) {
  if (args.operands.size() != 2)
    return UsageError("fleet merge: give the PC and the PC to merge it into");
  // The order matters: the runs of the first PC go to the second. As with rename, an error leaves
  // by exception and only --json prints a confirmation.
  OpenFleetStore(args)->Merge(args.operands[0], args.operands[1]);
  if (args.Form() == OutputForm::kJson)
    PrintJson(out, {{"merged", args.operands[0]}, {"into", args.operands[1]}}, true);
  return 0;
}

}  // namespace hmpc
