/*
 * Turns filter texts such as memory<64 into checked Filter values, and those into SQL conditions.
 * ParseFilter does the checking and normalizing, and the SQL builders rely on it: ToSql does not
 * test again whether an operator suits its field or a PCI ID is well formed. The SQL text is put
 * together from fixed strings, while the values go into the caller's parameter vector. That vector
 * may already hold values, so its size sets the next placeholder number.
 */
#include "fleet/query/filter.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace fleet::query {
namespace {

struct FieldInfo {
  const char* name;
  Field field;
  bool number;  // takes < <= > >= and a number; else = and ~
};

// ParseFilter reads a run of letters, lowers its case and looks it up here, so a name must consist
// of lower-case letters alone to be found.
constexpr FieldInfo kFields[] = {
    {"pci", Field::kPci, false},      {"card", Field::kCard, false},
    {"memory", Field::kMemory, true}, {"mhz", Field::kMhz, true},
    {"cpu", Field::kCpu, false},      {"bios", Field::kBios, false},
    {"disk", Field::kDisk, false},    {"app", Field::kApp, false},
    {"name", Field::kName, false},    {"serial", Field::kSerial, false},
    {"disks", Field::kDisks, true},   {"cards", Field::kCards, true},
};

const FieldInfo& InfoOf(Field field) {
  for (const FieldInfo& info : kFields)
    if (info.field == field) return info;
  return kFields[0];
}

// "10b7" -> "10B7"; false unless 1 to 4 hex digits.
bool HexId(std::string_view text, std::string& out) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is not a hex digit, so the end check is what
  // turns down "10G7" or "0x10".
  if (error != std::errc() || end != text.data() + text.size()) return false;
  char hex[8];
  // Short IDs are padded: "5" becomes "0005", the width PciMatch cuts by.
  std::snprintf(hex, sizeof hex, "%04X", value);
  out = hex;
  return true;
}

// Appends first and numbers after, so with two values already bound the new one is $3.
std::string Placeholder(std::vector<Parameter>& parameters, Parameter value) {
  parameters.push_back(std::move(value));
  return "$" + std::to_string(parameters.size());
}

// A text column matched as the filter says, case ignored: the column's text
// put in lower case, unless it is kept so (`lowered`).
std::string TextMatch(const std::string& column, const Filter& filter,
                      std::vector<Parameter>& parameters, bool lowered = false) {
  std::string text = lowered ? column : "lower(" + column + ")";
  if (filter.op == Op::kEquals)
    return text + " = lower(" + Placeholder(parameters, filter.text) + ")";
  // LIKE wildcards in the value are escaped to match themselves: app~50% binds %50\%%. The
  // backslash is escaped too, as it is the escape character named in the SQL.
  std::string pattern = "%";
  for (char c : filter.text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return text + " LIKE lower(" + Placeholder(parameters, pattern) + ") ESCAPE '\\'";
}

// The default covers kEquals; ParseFilter lets no kContains through for a number field.
std::string Compare(const std::string& column, const Filter& filter,
                    std::vector<Parameter>& parameters) {
  const char* op = "=";
  switch (filter.op) {
    case Op::kLess:
      op = "<";
      break;
    case Op::kLessEq:
      op = "<=";
      break;
    case Op::kGreater:
      op = ">";
      break;
    case Op::kGreaterEq:
      op = ">=";
      break;
    default:
      break;
  }
  return column + " " + op + " " + Placeholder(parameters, filter.number);
}

// Needs the text as ParseFilter leaves it, VVVV or VVVV:DDDD in upper case, since it cuts at four
// characters and binds the parts as text. 10B7:9050 binds "10B7" and then "9050"; a vendor alone
// matches any of its devices.
std::string PciMatch(const Filter& filter, std::vector<Parameter>& parameters) {
  std::size_t colon = filter.text.find(':');
  std::string sql = "device.vendor_id = " + Placeholder(parameters, filter.text.substr(0, 4));
  if (colon != std::string::npos)
    sql += " AND device.device_id = " + Placeholder(parameters, filter.text.substr(colon + 1));
  return sql;
}

std::string LabelIn(const Filter& filter, std::vector<Parameter>& parameters) {
  return "(SELECT label.id FROM label WHERE " + TextMatch("label.text", filter, parameters) + ")";
}

}  // namespace

const char* const kFilterHelp =
    "Filters (several must all hold; case is ignored; quote a value with blanks):\n"
    "  pci=VVVV[:DDDD]   a PCI function with these hex IDs (pci=10B7:9050)\n"
    "  card=TEXT card~TEXT  a PCI device's or Plug and Play card's name (card~3Com)\n"
    "  cpu~TEXT bios~TEXT disk~TEXT app~TEXT  the processor, BIOS lines, a drive's\n"
    "                    model, an application (cpu~\"Pentium II\", app~Office)\n"
    "  name~TEXT serial~TEXT  the PC's name, its board or system serial\n"
    "  memory<N mhz>=N disks=N cards>N  numbers, with = < <= > >= (memory<64: MB)\n";

// Splits the text into letters, operator and value, then checks the value by the kind of field.
// mhz>=300 gives the name "mhz", a two-character operator, the text "300" and the number 300.
// Blanks are not skipped, so "mhz >=300" fails for want of an operator.
Filter ParseFilter(const std::string& text) {
  std::size_t nameEnd = 0;
  while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd])))
    ++nameEnd;
  std::string name = text.substr(0, nameEnd);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const FieldInfo* info = nullptr;
  for (const FieldInfo& candidate : kFields)
    if (name == candidate.name) info = &candidate;
  if (info == nullptr)
    throw FilterError("unknown filter '" + text +
                      "' (fields: pci, card, memory, mhz, cpu, bios, "
                      "disk, app, name, serial, disks, cards)");
  Filter filter;
  filter.field = info->field;
  std::string rest = text.substr(nameEnd);
  std::size_t opSize = 1;
  // The two-character operators are tested first; otherwise <= would be read as < with a value
  // starting with =.
  if (rest.starts_with("<=")) {
    filter.op = Op::kLessEq, opSize = 2;
  } else if (rest.starts_with(">=")) {
    filter.op = Op::kGreaterEq, opSize = 2;
  } else if (rest.starts_with("<")) {
    filter.op = Op::kLess;
  } else if (rest.starts_with(">")) {
    filter.op = Op::kGreater;
  } else if (rest.starts_with("=")) {
    filter.op = Op::kEquals;
  } else if (rest.starts_with("~")) {
    filter.op = Op::kContains;
  } else {
    throw FilterError("filter '" + text + "' has no operator (= ~ < <= > >=)");
  }
  filter.text = rest.substr(opSize);
  // One matching pair of quotes comes off. The size check keeps a lone quote, which is both front
  // and back, from being taken as a pair.
  if (filter.text.size() >= 2 && (filter.text.front() == '"' || filter.text.front() == '\'') &&
      filter.text.back() == filter.text.front())
    filter.text = filter.text.substr(1, filter.text.size() - 2);
  bool ordered = filter.op != Op::kEquals && filter.op != Op::kContains;
  if (info->number) {
    if (filter.op == Op::kContains)
      throw FilterError("filter '" + text + "': " + info->name + " is a number (= < <= > >=)");
    auto [end, error] =
        std::from_chars(filter.text.data(), filter.text.data() + filter.text.size(), filter.number);
    // The whole value must be a number: "64MB" stops at M, and a value too large for 64 bits sets
    // error.
    if (filter.text.empty() || error != std::errc() ||
        end != filter.text.data() + filter.text.size())
      throw FilterError("filter '" + text + "': '" + filter.text + "' is not a number");
  } else if (ordered) {
    throw FilterError("filter '" + text + "': " + info->name + " takes = or ~");
  } else if (filter.field == Field::kPci) {
    std::string vendor;
    std::string device;
    std::size_t colon = filter.text.find(':');
    // Without a colon, substr(0, npos) takes the whole text as the vendor. "10b7:5" becomes
    // "10B7:0005", while "10B7:" fails because its device part is empty.
    bool good = filter.op == Op::kEquals && HexId(filter.text.substr(0, colon), vendor) &&
                (colon == std::string::npos || HexId(filter.text.substr(colon + 1), device));
    if (!good) throw FilterError("filter '" + text + "': pci= takes hex IDs VVVV or VVVV:DDDD");
    filter.text = device.empty() ? vendor : vendor + ":" + device;
  } else if (filter.text.empty()) {
    throw FilterError("filter '" + text + "' has no value");
  }
  return filter;
}

std::vector<Filter> ParseFilters(const std::vector<std::string>& texts) {
  std::vector<Filter> filters;
  filters.reserve(texts.size());
  for (const std::string& text : texts) filters.push_back(ParseFilter(text));
  return filters;
}

// Fields that can have several values per PC, such as cards or drives, are tested with IN and a
// subquery, so a PC with two matching cards still gives one row.
std::string ToSql(const Filter& filter, std::vector<Parameter>& parameters, Lookup lookup) {
  // The + goes on columns of pc only; those inside the subqueries are written plainly and stay
  // open to index use.
  auto column = [lookup](const char* name) {
    return (lookup == Lookup::kRowByRow ? "+" : "") + std::string(name);
  };
  switch (filter.field) {
    case Field::kPci:
      return column("pc.latest_device_set_id") +
             " IN (SELECT device.set_id FROM set_device device WHERE " +
             PciMatch(filter, parameters) + ")";
    case Field::kCard:
      // Rows with origin 'listing' are left out of a match by name; the pci= case above takes them
      // in.
      return column("pc.latest_device_set_id") +
             " IN (SELECT device.set_id FROM set_device device WHERE device.origin <> 'listing' "
             "AND device.label_id IN " +
             LabelIn(filter, parameters) + ")";
    case Field::kDisk:
      return column("pc.id") +
             " IN (SELECT model.pc_id FROM pc_disk_model model WHERE model.label_id IN " +
             LabelIn(filter, parameters) + ")";
    case Field::kApp:
      return column("pc.latest_app_set_id") +
             " IN (SELECT app.set_id FROM set_app app WHERE app.label_id IN " +
             LabelIn(filter, parameters) + ")";
    case Field::kCpu:
      return column("pc.latest_cpu_label_id") + " IN " + LabelIn(filter, parameters);
    case Field::kBios:
      return column("pc.latest_bios_label_id") + " IN " + LabelIn(filter, parameters);
    case Field::kName:
      return TextMatch(column("pc.name"), filter, parameters);
    case Field::kSerial:
      // The true says the serial column is already in lower case, so just the bound value is
      // lowered.
      return column("pc.id") + " IN (SELECT serial.pc_id FROM pc_serial serial WHERE " +
             TextMatch("serial.serial", filter, parameters, true) + ")";
    case Field::kMemory:
      return Compare(column("pc.latest_memory_mb"), filter, parameters);
    case Field::kMhz:
      return Compare(column("pc.latest_mhz"), filter, parameters);
    case Field::kDisks:
      return Compare(column("pc.latest_disks"), filter, parameters);
    case Field::kCards:
      return Compare(column("pc.latest_cards"), filter, parameters);
  }
  return "1=0";
}

std::string ToSql(const std::vector<Filter>& filters, std::vector<Parameter>& parameters,
                  Lookup lookup) {
  if (filters.empty()) return "1=1";
  std::string sql;
  for (const Filter& filter : filters) {
    if (!sql.empty()) sql += " AND ";
    // Each filter keeps its own subquery, so pci=10B7 and pci=8086 together hold for a PC with one
    // device of each.
    sql += "(" + ToSql(filter, parameters, lookup) + ")";
  }
  return sql;
}

// Here the conditions all fall on the same device row, unlike in ToSql: pci=10B7 with card~3Com
// asks for one device that meets both. An empty list throws instead of matching every device.
std::string DeviceSql(const std::vector<Filter>& filters, std::vector<Parameter>& parameters) {
  if (filters.empty()) throw FilterError("which device? give pci= or card~ filters");
  std::string sql;
  for (const Filter& filter : filters) {
    if (!sql.empty()) sql += " AND ";
    if (filter.field == Field::kPci) {
      sql += "(" + PciMatch(filter, parameters) + ")";
    } else if (filter.field == Field::kCard) {
      sql +=
          "(device.origin <> 'listing' AND device.label_id IN " + LabelIn(filter, parameters) + ")";
    } else {
      throw FilterError(std::string("a device is found by pci= and card~, not by ") +
                        InfoOf(filter.field).name);
    }
  }
  return sql;
}

}  // namespace fleet::query
