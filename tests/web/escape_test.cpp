// The one escaping of report text for pages, over hostile strings: markup,
// attribute breaks, script links, control characters, code page 437
// graphics and bytes that are not UTF-8.
#include "fleet/web/escape.h"

#include <gtest/gtest.h>

#include "tests/support/case_printer.h"

namespace {

using fleet::web::EncodeUrlComponent;
using fleet::web::EscapeForLog;
using fleet::web::EscapeHtml;
using testing_support::PrintTo;

// Three escapers are checked against exact expected output: one for HTML text, one for a URL path
// segment and one for a log line. The first two run over tables whose test bodies also check a
// rule that holds for every row, so a new row is held to it even if its expected text is wrong.
// The log escaper has a single test, and no state is shared.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string html;
};

class EscapeHtmlTable : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeHtmlTable, ShowsTheTextAndNothingElse) {
  const EscapeCase& c = GetParam();
  std::string escaped = EscapeHtml(c.text);
  // An ampersand is not in the list below, since the escaped text needs it to start its own
  // entities.
  EXPECT_EQ(escaped, c.html);
  // Nothing that can open a tag, end an attribute or start an entity of
  // the text's own is left.
  for (char forbidden : {'<', '>', '"', '\''})
    EXPECT_EQ(escaped.find(forbidden), std::string::npos) << forbidden;
}

// A control character becomes its Unicode control picture, 0x2400 plus its code: 0x1B gives
// U+241B, written E2 90 9B. Delete gives U+2421, while tab and line feed stay. Each byte that is
// not part of valid UTF-8 gives one U+FFFD, so the cut sequence E2 95 gives two. Literals are
// split after \x01 because a following "b" would be read as another hex digit, and the NUL row
// passes its length, 8, to keep what follows the NUL.
INSTANTIATE_TEST_SUITE_P(
    Hostile, EscapeHtmlTable,
    testing::Values(
        EscapeCase{"Script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        EscapeCase{"AttributeBreak", "\"><img src=x onerror=alert(1)>",
                   "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        EscapeCase{"SingleQuoteBreak", "' onmouseover='x", "&#39; onmouseover=&#39;x"},
        EscapeCase{"ScriptLink", "javascript:alert(document.cookie)",
                   "javascript:alert(document.cookie)"},
        EscapeCase{"Entity", "AT&T &amp; &#60;", "AT&amp;T &amp;amp; &amp;#60;"},
        EscapeCase{"ControlCharacters",
                   "a\x01"
                   "b\x1b[2Jc\x7f"
                   "d\r",
                   "a\xE2\x90\x81"
                   "b\xE2\x90\x9B[2Jc\xE2\x90\xA1"
                   "d\xE2\x90\x8D"},
        EscapeCase{"Nul", std::string("serial\0x", 8), "serial\xE2\x90\x80x"},
        EscapeCase{"TabAndLineFeedKept", "a\tb\nc", "a\tb\nc"},
        EscapeCase{"Cp437GraphicsAsUnicode",
                   "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91 \xC3\xA9",
                   "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91 \xC3\xA9"},
        EscapeCase{"Cp437BytesNotUtf8", "\xB0\xB1\xB2", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeCase{"OverlongSlash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeCase{"CutSequence", "ab\xE2\x95", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        EscapeCase{"Plain", "Matrox MGA-G200 AGP", "Matrox MGA-G200 AGP"}),
    testing_support::CaseName());

struct UrlCase {
  const char* name;
  std::string text;
  std::string encoded;
};

class EncodeUrlTable : public testing::TestWithParam<UrlCase> {};

// Beyond the exact text, no row may leave a slash, colon, dot, question mark or hash that could
// change how the address is split.
TEST_P(EncodeUrlTable, GivesOnePathSegmentOfThisServer) {
  const UrlCase& c = GetParam();
  std::string encoded = EncodeUrlComponent(c.text);
  EXPECT_EQ(encoded, c.encoded);
  EXPECT_EQ(encoded.find_first_of("/:.?#\"<>' "), std::string::npos);
}

// Encoding goes byte by byte with uppercase hex digits, so NUL and 0xFF give "%00%FF". Letters,
// digits, hyphen, underscore and tilde stay. The dot is encoded although URLs allow it bare, which
// keeps ".." and a ".json" ending from appearing literally in the path.
INSTANTIATE_TEST_SUITE_P(
    Hostile, EncodeUrlTable,
    testing::Values(UrlCase{"ScriptLink", "javascript:alert(1)", "javascript%3Aalert%281%29"},
                    UrlCase{"DotDot", "..", "%2E%2E"}, UrlCase{"Slash", "lab/pc 3", "lab%2Fpc%203"},
                    UrlCase{"JsonSuffix", "pc.json", "pc%2Ejson"},
                    UrlCase{"Quote", "\"><x", "%22%3E%3Cx"},
                    UrlCase{"Bytes", std::string("\0\xFF", 2), "%00%FF"},
                    UrlCase{"Unreserved", "PC-12_a~Z9", "PC-12_a~Z9"}),
    testing_support::CaseName());

TEST(EscapeForLog, KeepsEachRequestOnOneLine) {
  EXPECT_EQ(EscapeForLog("/pcs?q=a b"), "/pcs?q=a b");
  // Left raw, the line break would let a request write a second, forged log line.
  EXPECT_EQ(EscapeForLog("/x\r\nGET /forged 200"), "/x\\x0D\\x0AGET /forged 200");
  // The backslash is escaped as well, so a typed "\x0D" cannot be mistaken for an escaped carriage
  // return. Bytes outside ASCII are escaped one at a time.
  EXPECT_EQ(EscapeForLog("a\\b\x1b\xC3\xA9"), "a\\x5Cb\\x1B\\xC3\\xA9");
}

}  // namespace
