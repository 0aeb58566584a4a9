// A PC: its latest (or chosen) run as the record's sections, the raw
// report as written, its history of runs, and two runs compared.
#include <set>

#include "fleet/web/escape.h"
#include "fleet/web/html.h"
#include "fleet/web/pages.h"

namespace fleet::web {
namespace {

// Gives plain text, which Section escapes. A pci section of category network_card becomes "PCI:
// network card", an ide_drive with number 0 "IDE drive 0"; without a number the drive title stands
// alone, and other kinds get their label.
std::string SectionTitle(const nlohmann::json& section) {
  std::string kind = StringMember(section, "kind");
  const nlohmann::json& category = Member(section, "category");
  if (kind == "pci" && category.is_string()) return "PCI: " + Label(category.get<std::string>());
  if (kind == "ide_drive" || kind == "scsi_drive") {
    std::string title = kind == "ide_drive" ? "IDE drive" : "SCSI drive";
    const nlohmann::json& number = Member(section, "number");
    return number.is_null() ? title : title + " " + JsonText(number);
  }
  return Label(kind);
}

// The PCI devices of a section, each linked to the page of every PC that
// holds the same IDs.
std::string DeviceTable(const nlohmann::json& devices) {
  std::string html =
      "<table class=\"rows\"><thead><tr><th>Device</th><th>IDs</th><th>Class</th></tr></thead>"
      "<tbody>";
  for (const auto& device : devices) {
    // A card by its name, where the name can be one quoted filter value.
    std::string text = StringMember(device, "text");
    // A quote inside the name would end the quoted filter value early, so such a name is shown
    // without a link, as is an empty one.
    if (!text.empty() && text.find('"') == std::string::npos)
      html +=
          "<tr><td>" +
          Link("/device?q=" + EncodeUrlComponent(std::string("card~\"").append(text).append("\"")),
               text) +
          "</td><td>";
    else
      html += "<tr><td>" + Text(text) + "</td><td>";
    const nlohmann::json& vendor = Member(device, "vendor_id");
    const nlohmann::json& id = Member(device, "device_id");
    // Both halves are needed for a pci filter such as pci=10B7:9050; otherwise the cell stays
    // empty.
    if (vendor.is_string() && id.is_string()) {
      std::string ids = vendor.get<std::string>() + ":" + id.get<std::string>();
      html += Link("/device?q=" + EncodeUrlComponent("pci=" + ids), ids);
    }
    html += "</td><td>" + JsonText(Member(device, "description")) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

// The record's line numbers say where a value came from in the raw report
// below; in the tables they are noise.
void DropLineNumbers(nlohmann::json& value) {
  if (value.is_object()) {
    value.erase("line");
    for (auto& member : value) DropLineNumbers(member);
  } else if (value.is_array()) {
    for (auto& item : value) DropLineNumbers(item);
  }
}

// Sorts the members of a section into those skipped, the PCI devices with their own table, and the
// rest, which RenderValue lays out by type.
std::string Section(const nlohmann::json& section) {
  static const std::set<std::string> kBookkeeping = {"kind", "line", "end_line", "category"};
  std::string html = "<section class=\"record\"><h3>" + Text(SectionTitle(section)) + "</h3>";
  nlohmann::json shown = nlohmann::json::object();
  for (const auto& [key, value] : section.items()) {
    if (kBookkeeping.count(key) > 0) continue;
    // empty() holds for null and for an array or object without elements, so the member shows up
    // only when something was left unparsed.
    if (key == "unparsed" && value.empty()) continue;
    // Written straight away, so the device table stands above the table of the other members
    // whatever their order.
    if (key == "devices" && Member(section, "kind") == "pci") {
      html += DeviceTable(value);
      continue;
    }
    // Copied, because the section is const and DropLineNumbers changes what it gets.
    shown[key] = value;
  }
  DropLineNumbers(shown);
  // A section with nothing but devices or bookkeeping would otherwise end in an empty table.
  if (!shown.empty()) html += RenderValue(shown);
  return html + "</section>\n";
}

// Returns escaped HTML such as "run 3", with the reported text in brackets when there is one;
// callers join it without escaping it again.
std::string RunLabel(const nlohmann::json& run) {
  std::string text = "run " + JsonText(Member(run, "number"));
  const nlohmann::json& reported = Member(run, "reported_text");
  if (reported.is_string() && !reported.get<std::string>().empty())
    text += " (" + JsonText(reported) + ")";
  return text;
}

// The history as a table whose two columns of choices make a diff; works
// as a plain form.
std::string HistoryForm(const std::string& pc, const nlohmann::json& history, std::int64_t from,
                        std::int64_t to, std::int64_t shown) {
  // The action carries no query, since a browser replaces it with the form's fields on a GET:
  // ticking 2 and 4 asks for /diff?from=2&to=4 under the PC's path.
  std::string html = "<form method=\"get\" action=\"" + Text(PcPath(pc, "/diff")) +
                     "\" class=\"history\"><div class=\"scroll\"><table class=\"rows\" "
                     "id=\"history\"><thead><tr><th>Run</th><th>Reported</th><th>Added</th>"
                     "<th>Source</th><th>Version</th><th>From</th><th>To</th></tr></thead><tbody>";
  for (const auto& run : history) {
    // The type is checked first because get() throws on a string or null; such a run counts as 0.
    std::int64_t number = Member(run, "number").is_number() ? run["number"].get<std::int64_t>() : 0;
    std::string value = std::to_string(number);
    html += number == shown ? "<tr class=\"shown\">" : "<tr>";
    html += "<td>" + Link(PcPath(pc, "?run=" + value), value) + "</td><td>" +
            JsonText(Member(run, "reported_text")) + "</td><td>" +
            JsonText(Member(run, "added_at")) + "</td><td>" + JsonText(Member(run, "source")) +
            "</td><td>" + JsonText(Member(run, "program_version")) + "</td>";
    // All rows share the names from and to, so the browser allows one choice in each column,
    // independent of the other.
    for (auto [name, chosen] : {std::pair{"from", from}, std::pair{"to", to}}) {
      html += "<td><input type=\"radio\" name=\"";
      html += name;
      html += "\" value=\"" + value + "\" aria-label=\"";
      html += name;
      html += " run " + value + "\"";
      html += number == chosen ? " checked></td>" : "></td>";
    }
    html += "</tr>";
  }
  html += "</tbody></table></div>";
  // A single run has nothing to be compared with.
  if (history.size() > 1) html += "<button type=\"submit\">Compare</button>";
  return html + "</form>\n";
}

// 0 stands for a missing number, also when run itself is null, so callers need no check of their
// own.
std::int64_t RunNumber(const nlohmann::json& run) {
  const nlohmann::json& number = Member(run, "number");
  return number.is_number() ? number.get<std::int64_t>() : 0;
}

}  // namespace

// detail holds the PC's summary, the run on show and that run's record; history lists the runs,
// oldest first as the choice of latest and previous below relies on. The parts are read through
// Member, so a missing one leaves its place empty rather than failing.
std::string RenderPc(const nlohmann::json& detail, const nlohmann::json& history) {
  std::string name = StringMember(Member(detail, "pc"), "name");
  const nlohmann::json& pc = Member(detail, "pc");
  const nlohmann::json& run = Member(detail, "run");
  const nlohmann::json& record = Member(detail, "record");
  std::string html = "<h1>" + Text(name) + "</h1>\n<dl class=\"summary\">";
  for (auto [member, title] :
       {std::pair{"cpu", "Processor"}, std::pair{"mhz", "MHz"},
        std::pair{"memory_mb", "Memory (MB)"}, std::pair{"disks", "Disks"},
        std::pair{"cards", "Cards"}, std::pair{"runs", "Runs"}, std::pair{"identity", "Known by"}})
    html += std::string("<dt>") + title + "</dt><dd>" + JsonText(Member(pc, member)) + "</dd>";
  html += "</dl>\n<p class=\"run\">Showing " + RunLabel(run) + ", added " +
          JsonText(Member(run, "added_at")) + " from " + JsonText(Member(run, "source")) +
          ".</p>\n";

  std::int64_t count = static_cast<std::int64_t>(history.size());
  // Runs 1, 2 and 4 give latest 4 and previous 2, so Compare starts with the newest change even
  // while an older run is on show. With one run both are that run; with none both are 0, which
  // matches no row.
  std::int64_t latest = count > 0 ? RunNumber(history[count - 1]) : 0;
  std::int64_t previous = count > 1 ? RunNumber(history[count - 2]) : latest;
  html += "<h2>History</h2>\n" + HistoryForm(name, history, previous, latest, RunNumber(run));

  html += "<h2>Report</h2>\n";
  const nlohmann::json& sections = Member(record, "sections");
  // Sections keep the order they have in the record.
  if (sections.is_array())
    for (const auto& section : sections) html += Section(section);

  html += "<h2>As written</h2>\n<pre class=\"raw\" id=\"raw\">";
  const nlohmann::json& lines = Member(record, "lines");
  // The line break is added here and takes effect because of the pre element; the text itself is
  // escaped like any other.
  if (lines.is_array())
    for (const auto& line : lines) html += JsonText(line) + "\n";
  html += "</pre>\n";
  return Page(name, html);
}

// The table has one row for each change, and the form below it lets the user go on to another pair
// of runs.
std::string RenderDiff(const nlohmann::json& diff, const nlohmann::json& history) {
  std::string name = StringMember(diff, "pc");
  const nlohmann::json& from = Member(diff, "from");
  const nlohmann::json& to = Member(diff, "to");
  std::string html = "<h1>" + Link(PcPath(name), name) + ": what changed</h1>\n<p>From " +
                     RunLabel(from) + " to " + RunLabel(to) + ".</p>\n";
  const nlohmann::json& changes = Member(diff, "changes");
  // A missing list of changes reads the same as an empty one.
  if (!changes.is_array() || changes.empty()) {
    html += "<p class=\"same\" id=\"nochange\">No differences.</p>\n";
  } else {
    html +=
        "<div class=\"scroll\"><table class=\"diff\" id=\"diff\"><thead><tr><th>Section</th>"
        "<th>Item</th><th>Change</th><th>Before</th><th>After</th></tr></thead><tbody>";
    for (const auto& change : changes) {
      std::string kind = StringMember(change, "kind");
      // The kind is both the row's class and the text of the Change column. A null before or after
      // becomes an empty cell, as JsonText writes nothing for it.
      html += "<tr class=\"" + Text(kind) + "\"><td>" +
              Text(Label(StringMember(change, "section"))) + "</td><td>" +
              JsonText(Member(change, "item")) + "</td><td>" + Text(kind) + "</td><td><del>" +
              JsonText(Member(change, "before")) + "</del></td><td><ins>" +
              JsonText(Member(change, "after")) + "</ins></td></tr>\n";
    }
    html += "</tbody></table></div>\n";
  }
  // The two runs just compared are ticked again, and the later argument highlights the row of the
  // run compared to.
  html += "<h2>Compare other runs</h2>\n" +
          HistoryForm(name, history, RunNumber(from), RunNumber(to), RunNumber(to));
  return Page(name + ": changes", html);
}

}  // namespace fleet::web
