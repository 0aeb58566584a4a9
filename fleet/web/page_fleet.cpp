// The pages across the fleet: the holders of a device, the latest changes;
// and the login and error pages.
#include "fleet/web/escape.h"
#include "fleet/web/html.h"
#include "fleet/web/pages.h"

namespace fleet::web {
namespace {

// Returns HTML already escaped, so callers join it as it is. A run without a reported text gives
// just its number, and a null run gives "run " with nothing after it.
std::string RunCell(const nlohmann::json& run) {
  std::string text = "run " + JsonText(Member(run, "number"));
  std::string reported = StringMember(run, "reported_text");
  if (!reported.empty()) text += "<br><small>" + Text(reported) + "</small>";
  return text;
}

}  // namespace

// Builds the page in stages and returns early: the form, hint and error come first, then the page
// ends if there was no search or no holder. The search text is written back into the box, so the
// user can correct it after an error.
std::string RenderDevice(const nlohmann::json& holders, const std::string& search,
                         const std::string& error) {
  std::string html =
      "<h1>Devices</h1>\n<form class=\"search\" method=\"get\" action=\"/device\" "
      "role=\"search\"><label for=\"q\">Device</label> <input id=\"q\" name=\"q\" "
      "type=\"search\" maxlength=\"1024\" placeholder=\"pci=10B7:9050 or card~3Com\" value=\"" +
      Text(search) + "\"> <button type=\"submit\">Find</button></form>\n";
  html +=
      "<p class=\"hint\">Every PC that holds or held a PCI device (pci=VENDOR:DEVICE) or a "
      "card by name (card~TEXT), and since when.</p>\n";
  if (!error.empty()) html += "<p class=\"error\" role=\"alert\">" + Text(error) + "</p>\n";
  // An empty search is the page as first opened: no count is shown, since nothing was asked.
  if (search.empty()) return Page("Devices", html);
  if (!holders.is_array() || holders.empty()) {
    html += "<p id=\"count\">No PC holds it.</p>\n";
    return Page("Devices", html);
  }
  html += "<p id=\"count\">" + std::to_string(holders.size()) +
          (holders.size() == 1 ? " PC" : " PCs") + "</p>\n";
  html +=
      "<div class=\"scroll\"><table class=\"rows\" id=\"holders\"><thead><tr><th>PC</th>"
      "<th>Device</th><th>IDs</th><th>Since</th><th>Last seen</th><th>Now</th></tr></thead>"
      "<tbody>\n";
  for (const auto& holder : holders) {
    std::string pc = StringMember(holder, "pc");
    std::string vendor = StringMember(holder, "vendor_id");
    std::string device = StringMember(holder, "device_id");
    // Compared with true rather than read as a bool, so a missing or non-boolean member counts as
    // not current instead of throwing.
    bool current = Member(holder, "current") == true;
    html += current ? "<tr>" : "<tr class=\"gone\">";
    // The vendor decides whether IDs are shown: 10B7 and 9050 give 10B7:9050, while an empty
    // vendor gives an empty cell rather than a lone colon.
    std::string ids =
        vendor.empty() ? std::string() : std::string(vendor).append(":").append(device);
    html += "<td>" + Link(PcPath(pc), pc) + "</td><td>" + JsonText(Member(holder, "text")) +
            "</td><td>" + Text(ids) + "</td><td>" + RunCell(Member(holder, "first_seen")) +
            "</td><td>" + RunCell(Member(holder, "last_seen")) + "</td><td>" +
            (current ? "holds it" : "removed") + "</td></tr>\n";
  }
  html += "</tbody></table></div>\n";
  return Page("Devices", html);
}

// Each entry names the PC, links to the page comparing its two runs and lists the single
// differences. Member returns null for anything that is not an object, so an entry lacking its
// diff or runs still renders, with empty texts.
std::string RenderChanges(const nlohmann::json& changes) {
  std::string html = "<h1>Latest changes</h1>\n";
  if (!changes.is_array() || changes.empty()) {
    html += "<p id=\"count\">No PC has changed between its runs.</p>\n";
    return Page("Changes", html);
  }
  html += "<ol class=\"changes\" id=\"changes\">\n";
  for (const auto& change : changes) {
    std::string pc = StringMember(change, "pc");
    // These references point into changes, which outlives the loop, or to Member's static null, so
    // nothing is copied.
    const nlohmann::json& diff = Member(change, "diff");
    const nlohmann::json& from = Member(diff, "from");
    const nlohmann::json& to = Member(diff, "to");
    std::string fromNumber = JsonText(Member(from, "number"));
    std::string toNumber = JsonText(Member(to, "number"));
    html += "<li><h2>" + Link(PcPath(pc), pc) + " <small>" +
            Text(StringMember(to, "reported_text")) + "</small></h2>";
    // For runs 3 and 5 the path is the PC's path followed by /diff?from=3&to=5. It is kept as a
    // plain URL here because Link does the HTML escaping.
    std::string diffPath =
        PcPath(pc, std::string("/diff?from=").append(fromNumber).append("&to=").append(toNumber));
    std::string runs =
        std::string("run ").append(fromNumber).append(" \xE2\x86\x92 run ").append(toNumber);
    html += "<p>" + Link(diffPath, runs) + "</p><ul class=\"diff\">";
    const nlohmann::json& items = Member(diff, "changes");
    if (items.is_array())
      for (const auto& item : items) {
        std::string kind = StringMember(item, "kind");
        // The kind serves twice, as the class that the style sheet can select on and as the first
        // word of the line. The section name goes through Label, so ide_drive reads as "ide
        // drive".
        html += "<li class=\"" + Text(kind) + "\">" + Text(kind) + " " +
                Text(Label(StringMember(item, "section"))) + ": " + JsonText(Member(item, "item"));
        std::string before = StringMember(item, "before");
        std::string after = StringMember(item, "after");
        // Other kinds show the item alone; before and after are printed only where a value was
        // replaced by another.
        if (kind == "changed")
          html += " <del>" + Text(before) + "</del> \xE2\x86\x92 <ins>" + Text(after) + "</ins>";
        html += "</li>";
      }
    html += "</ul></li>\n";
  }
  html += "</ol>\n";
  return Page("Changes", html);
}

// The next value travels as a hidden field, so the post to /login carries it along with the token.
// After a refusal the form comes back with an empty token box, since the typed token is not passed
// in here.
std::string RenderLogin(const std::string& next, bool refused) {
  std::string html = "<h1>Sign in</h1>\n";
  if (refused) html += "<p class=\"error\" role=\"alert\">That token is not the one.</p>\n";
  html +=
      "<form method=\"post\" action=\"/login\" class=\"login\"><label for=\"token\">Token"
      "</label> <input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"off\" "
      "required> <input type=\"hidden\" name=\"next\" value=\"" +
      Text(next) + "\"> <button type=\"submit\">Sign in</button></form>\n";
  html += "<p class=\"hint\">The token is the one in the server's token file.</p>\n";
  return Page("Sign in", html);
}

// This gives only the body: the status appears in the title and heading, and the caller has to set
// it on the response as well. The message may be any text, as it is escaped here.
std::string RenderError(int status, const std::string& message) {
  return Page("Error " + std::to_string(status),
              "<h1>Error " + std::to_string(status) + "</h1>\n<p class=\"error\" role=\"alert\">" +
                  Text(message) + "</p>\n<p>" + Link("/pcs", "Back to the PCs") + "</p>\n");
}

}  // namespace fleet::web
