// The list of PCs: a search box, a table sortable by each column, pages.
#include <algorithm>

#include "fleet/web/escape.h"
#include "fleet/web/html.h"
#include "fleet/web/pages.h"

namespace fleet::web {
namespace {

// One entry drives both the heading and the cells of a column, so the two cannot get out of step.
struct Column {
  const char* sort;    // the sort name of the column
  const char* member;  // the summary's JSON member
  const char* title;
  bool number;
};

// The order here is the order on the page. RenderPcList treats the members "name" and "mhz"
// specially by these strings, so renaming one means changing it there too.
constexpr Column kColumns[] = {
    {"name", "name", "Name", false},
    {"last", "last_inventory", "Last inventory", false},
    {"cpu", "cpu", "Processor", false},
    {"mhz", "mhz", "MHz", true},
    {"memory", "memory_mb", "Memory (MB)", true},
    {"disks", "disks", "Disks", true},
    {"cards", "cards", "Cards", true},
    {"runs", "runs", "Runs", true},
};

// Builds the address of a list view with the search kept. Sorting by mhz, descending, page 3,
// without a search gives /pcs?sort=mhz&order=desc&page=3. The result is a plain URL, so callers
// pass it through Text before it goes into an attribute.
std::string ListPath(const ListView& view, const std::string& sort, bool descending,
                     std::int64_t page) {
  std::string path = "/pcs?";
  if (!view.search.empty()) path += "q=" + EncodeUrlComponent(view.search) + "&";
  path += "sort=" + EncodeUrlComponent(sort) + "&order=" + (descending ? "desc" : "asc");
  // The first page is left out, so it has one address however it is reached.
  if (page > 1) path += "&page=" + std::to_string(page);
  return path;
}

std::string SearchForm(const ListView& view) {
  std::string html =
      "<form class=\"search\" method=\"get\" action=\"/pcs\" role=\"search\">"
      "<label for=\"q\">Filters</label> <input id=\"q\" name=\"q\" type=\"search\" "
      "maxlength=\"1024\" placeholder=\"card~3Com memory&lt;64 cpu~&quot;Pentium II&quot;\" "
      "value=\"" +
      Text(view.search) + "\">";
  // Hidden fields carry the sorting over to a new search. The page number is not among them, so a
  // new search starts at the first page.
  html += "<input type=\"hidden\" name=\"sort\" value=\"" + Text(view.sort) + "\">";
  html += "<input type=\"hidden\" name=\"order\" value=\"" +
          std::string(view.descending ? "desc" : "asc") + "\">";
  html += " <button type=\"submit\">Find</button></form>\n";
  html +=
      "<p class=\"hint\">Filters as for <code>hmpc fleet find</code>: pci=10B7:9050 card~3Com "
      "memory&lt;64 mhz&gt;=300 cpu~&quot;Pentium II&quot; bios~Award disk~Quantum app~Office "
      "name~lab serial~X; several must all hold.</p>\n";
  if (!view.error.empty())
    html += "<p class=\"error\" role=\"alert\">" + Text(view.error) + "</p>\n";
  return html;
}

}  // namespace

// view.page counts from 1 and view.perPage must be above 0, as it is a divisor below. The page
// value must be a JSON object, because value() throws on other types; its members may be missing.
std::string RenderPcList(const nlohmann::json& page, const ListView& view) {
  std::string html = "<h1>PCs</h1>\n" + SearchForm(view);
  std::int64_t total = page.value("total", std::int64_t{0});
  const nlohmann::json& pcs = page.contains("pcs") ? page["pcs"] : nlohmann::json::array();
  std::int64_t first = (view.page - 1) * view.perPage;
  html +=
      "<p class=\"count\" id=\"count\">" + std::to_string(total) + (total == 1 ? " PC" : " PCs");
  // A page past the end has a total but no rows, so the range is left out. With 50 per page, page
  // 2 starts after 50, and 20 rows there read 51 to 70.
  if (total > 0 && !pcs.empty())
    html += ", " + std::to_string(first + 1) + "\xE2\x80\x93" +
            std::to_string(first + static_cast<std::int64_t>(pcs.size())) + " shown";
  html += "</p>\n";
  html += "<div class=\"scroll\"><table class=\"pcs\" id=\"pcs\"><thead><tr>";
  for (const Column& column : kColumns) {
    bool current = view.sort == column.sort;
    // The heading of the current column flips its order; another column starts ascending.
    bool nextDescending = current ? !view.descending : false;
    std::string mark = current ? (view.descending ? " \xE2\x96\xBC" : " \xE2\x96\xB2") : "";
    html += "<th";
    if (column.number) html += " class=\"number\"";
    if (current)
      html += std::string(" aria-sort=\"") + (view.descending ? "descending" : "ascending") + "\"";
    // Back to page 1, since a new order puts other PCs on the current page.
    html += "><a href=\"" + Text(ListPath(view, column.sort, nextDescending, 1)) + "\">" +
            column.title + mark + "</a></th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& pc : pcs) {
    html += "<tr>";
    for (const Column& column : kColumns) {
      html += column.number ? "<td class=\"number\">" : "<td>";
      // A missing member becomes null, which JsonText writes as an empty cell; operator[] on a
      // const object needs the key to exist.
      const nlohmann::json& value = pc.contains(column.member) ? pc[column.member] : nullptr;
      std::string_view member = column.member;
      if (member == "name") {
        std::string name = value.is_string() ? value.get<std::string>() : "";
        html += Link(PcPath(name), name);
      } else if (!(member == "mhz" && value == 0)) {
        html += JsonText(value);  // a processor without a clock reading shows none
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n";
  // Rounds up: 101 PCs at 50 a page give (101 + 49) / 50 = 3. The max keeps an empty list at one
  // page, and so without navigation.
  std::int64_t pages = std::max<std::int64_t>(1, (total + view.perPage - 1) / view.perPage);
  if (pages > 1) {
    html += "<nav class=\"pages\" aria-label=\"pages\">";
    if (view.page > 1)
      html += "<a rel=\"prev\" href=\"" +
              Text(ListPath(view, view.sort, view.descending, view.page - 1)) +
              "\">\xE2\x86\x90 Previous</a> ";
    html += "<span>Page " + std::to_string(view.page) + " of " + std::to_string(pages) + "</span>";
    if (view.page < pages)
      html += " <a rel=\"next\" href=\"" +
              Text(ListPath(view, view.sort, view.descending, view.page + 1)) +
              "\">Next \xE2\x86\x92</a>";
    html += "</nav>\n";
  }
  return Page("PCs", html);
}

}  // namespace fleet::web
