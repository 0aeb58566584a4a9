// Text from reports and from requests, made safe for the page it goes into.
// Report text is outside input: a card name may hold "<script>", a serial a
// quote, an application name control characters. Everything a page shows
// passes through EscapeHtml, in text and in attribute values alike.
#pragma once

#include <string>
#include <string_view>

namespace fleet::web {

// UTF-8 text as HTML text or a quoted attribute value: & < > " ' as
// entities; control characters other than tab and line feed as their
// visible Unicode pictures (U+2400 + code, U+2421 for DEL), so that what a
// report holds is shown rather than swallowed; bytes that are not UTF-8 as
// U+FFFD. Everything else (code page 437 graphics already in their Unicode
// forms) passes unchanged.
std::string EscapeHtml(std::string_view text);

// A value as one URL path segment or query value: every byte but letters,
// digits, - _ ~ as %XX. The dot too, so that a segment is never "." or ".."
// and a literal ".json" at the end of a path is always the server's own
// suffix. A link built from report text stays a path of this server.
std::string EncodeUrlComponent(std::string_view text);

// One line of the request log: printable ASCII kept, every other byte as
// \xNN, so that a request cannot forge or break log lines.
std::string EscapeForLog(std::string_view text);

}  // namespace fleet::web
