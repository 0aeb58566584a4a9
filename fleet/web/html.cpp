/*
 * Turns plain text and JSON values into escaped HTML and puts finished content into the page
 * frame. RenderValue picks a form by the value's type and hands objects and lists of objects to
 * ObjectTable and RowsTable, which call it back for their cells, so nested values render
 * recursively. Escaping happens at the ends of that recursion, in Text and JsonText, so their
 * results are joined as they are and not escaped again. Label, PcPath and StringMember return
 * plain text that still needs it.
 */
#include "fleet/web/html.h"

#include <set>
#include <vector>

#include "fleet/web/escape.h"

namespace fleet::web {

std::string Page(std::string_view title, std::string_view content) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += Text(title);
  html +=
      " \xE2\x80\x93 fleet</title>\n"
      "<link rel=\"stylesheet\" href=\"/static/style.css\">\n"
      "<script src=\"/static/app.js\" defer></script>\n</head>\n<body>\n"
      "<header><nav><a class=\"home\" href=\"/pcs\">Fleet</a> <a href=\"/pcs\">PCs</a> "
      "<a href=\"/changes\">Changes</a> <a href=\"/device\">Devices</a></nav></header>\n"
      "<main>\n";
  // The content goes in unescaped, so the caller must have escaped every value in it; the title is
  // escaped above.
  html += content;
  html += "</main>\n</body>\n</html>\n";
  return html;
}

std::string Text(std::string_view text) { return EscapeHtml(text); }

std::string JsonText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return EscapeHtml(value.get_ref<const std::string&>());
  // dump() writes JSON syntax, so strings are taken out before it or they would show their quotes;
  // the number 64 comes out as 64.
  return EscapeHtml(value.dump());
}

std::string Link(std::string_view href, std::string_view text) {
  // Escaping the href covers the ampersands between query parameters too, so callers pass the
  // plain URL.
  return "<a href=\"" + EscapeHtml(href) + "\">" + EscapeHtml(text) + "</a>";
}

std::string PcPath(std::string_view name, std::string_view rest) {
  // The rest is appended as it stands: query values in it must already be encoded.
  return "/pc/" + EncodeUrlComponent(name) + std::string(rest);
}

const nlohmann::json& Member(const nlohmann::json& object, const char* name) {
  // Static, so that the reference returned for a missing member stays valid; one to a found member
  // lives only as long as the object.
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(name);
  return found == object.end() ? kNull : *found;
}

std::string StringMember(const nlohmann::json& object, const char* name) {
  const nlohmann::json& value = Member(object, name);
  return value.is_string() ? value.get<std::string>() : "";
}

std::string Label(std::string_view member) {
  std::string label(member);
  for (char& c : label)
    if (c == '_') c = ' ';
  return label;
}

namespace {

bool IsScalar(const nlohmann::json& value) { return !value.is_array() && !value.is_object(); }

std::string ObjectTable(const nlohmann::json& object) {
  std::string html = "<table class=\"members\">";
  for (const auto& [key, member] : object.items()) {
    html += "<tr><th>" + Text(Label(key)) + "</th><td>" + RenderValue(member) + "</td></tr>";
  }
  return html + "</table>";
}

std::string RowsTable(const nlohmann::json& rows) {
  // Columns in the order members first appear.
  std::vector<std::string> columns;
  std::set<std::string> seen;
  // The set tells whether a key is new, the vector keeps the order: a row with a and c, then one
  // with b and c, give the columns a, c, b.
  for (const auto& row : rows)
    for (const auto& [key, member] : row.items())
      if (seen.insert(key).second) columns.push_back(key);
  std::string html = "<table class=\"rows\"><thead><tr>";
  for (const auto& column : columns) html += "<th>" + Text(Label(column)) + "</th>";
  html += "</tr></thead><tbody>";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const auto& column : columns) {
      html += "<td>";
      // On a const value operator[] needs the key to exist. A row without it still gets its empty
      // cell, which keeps the later cells under their headings.
      if (row.contains(column)) html += RenderValue(row[column]);
      html += "</td>";
    }
    html += "</tr>";
  }
  return html + "</tbody></table>";
}

}  // namespace

std::string RenderValue(const nlohmann::json& value) {
  // Before the scalar test, since JsonText would write true and false.
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (IsScalar(value)) return JsonText(value);
  if (value.is_object()) return ObjectTable(value);
  // An empty array would leave both flags below true and come out as a table without columns.
  if (value.empty()) return "";
  bool allObjects = true, allScalars = true;
  for (const auto& item : value) {
    allObjects = allObjects && item.is_object();
    allScalars = allScalars && IsScalar(item);
  }
  if (allObjects) return RowsTable(value);
  std::string html = allScalars ? "<ul class=\"inline\">" : "<ul>";
  for (const auto& item : value) html += "<li>" + RenderValue(item) + "</li>";
  return html + "</ul>";
}

}  // namespace fleet::web
