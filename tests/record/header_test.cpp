// The header: the title's version, the time and date as written and as
// ISO 8601 where they name a real day and time.
#include <gtest/gtest.h>

#include "fleet/record/record.h"
#include "tests/record/record_testing.h"
#include "tests/support/case_printer.h"

namespace {

using nlohmann::json;
using testing_support::PrintTo;

// The expected header leaves out the title, which the test adds from the title field.
struct HeaderCase {
  std::string name;
  std::string title;
  std::string timeLine;  // the second line
  std::string header;    // the record's header, as JSON
};

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, FromTheFirstTwoLines) {
  const HeaderCase& c = GetParam();
  // An empty body gives the shortest whole report of four lines: title, time line, separator and
  // closing heading. The cases replace the first two.
  std::vector<std::string> lines = record_testing::ReportAround({});
  lines[0] = c.title;
  lines[1] = c.timeLine;
  const json record = record_testing::ExpectLosslessRecord(record_testing::DosText(lines), c.name);
  ASSERT_TRUE(record.is_object());
  json expected = json::parse(c.header);
  expected["title"] = c.title;
  // The whole object is compared, so a member the case does not list fails the test as well.
  EXPECT_EQ(record["header"], expected);
}

constexpr char kTitle[] = "== System Configuration Report - Created by HMInfo v2.30 ==";

// The texts are kept as written even where they name no real time: iso8601 alone turns null, and
// the report is still taken. An hour below ten keeps its blank in time_text but gets a zero in
// iso8601, so " 9:05:07" becomes "09:05:07". The two leap day cases hold the century rule: 2000
// divides by 400 and has a 29 February, 1900 divides by 100 only and has none. A title without a
// version gives a null version and leaves the second line's fields as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, Header,
    testing::Values(
        HeaderCase{"DayAndTime", kTitle, "at 10:20:30 on Tuesday, 15 June 1999",
                   R"j({"version": "2.30", "time_text": "10:20:30",
                        "date_text": "Tuesday, 15 June 1999", "iso8601": "1999-06-15T10:20:30"})j"},
        HeaderCase{"HourWithItsBlank", kTitle, "at  9:05:07 on Thursday, 7 December 2000",
                   R"j({"version": "2.30", "time_text": " 9:05:07",
                        "date_text": "Thursday, 7 December 2000",
                        "iso8601": "2000-12-07T09:05:07"})j"},
        HeaderCase{"Midnight", kTitle, "at  0:00:00 on Saturday, 1 January 2000",
                   R"j({"version": "2.30", "time_text": " 0:00:00",
                        "date_text": "Saturday, 1 January 2000",
                        "iso8601": "2000-01-01T00:00:00"})j"},
        HeaderCase{"LeapDay", kTitle, "at 12:00:00 on Tuesday, 29 February 2000",
                   R"j({"version": "2.30", "time_text": "12:00:00",
                        "date_text": "Tuesday, 29 February 2000",
                        "iso8601": "2000-02-29T12:00:00"})j"},
        HeaderCase{"NoLeapDayIn1900", kTitle, "at 12:00:00 on Thursday, 29 February 1900",
                   R"j({"version": "2.30", "time_text": "12:00:00",
                        "date_text": "Thursday, 29 February 1900", "iso8601": null})j"},
        HeaderCase{"UnknownDayName", kTitle, "at 12:00:00 on Funday, 3 March 2001",
                   R"j({"version": "2.30", "time_text": "12:00:00",
                        "date_text": "Funday, 3 March 2001", "iso8601": null})j"},
        HeaderCase{"ClockBeyondTheDay", kTitle, "at 25:61:00 on Saturday, 3 March 2001",
                   R"j({"version": "2.30", "time_text": "25:61:00",
                        "date_text": "Saturday, 3 March 2001", "iso8601": null})j"},
        HeaderCase{"AnotherVersion", "== System Configuration Report - Created by HMInfo v2.31 ==",
                   "at 10:20:30 on Tuesday, 15 June 1999",
                   R"j({"version": "2.31", "time_text": "10:20:30",
                        "date_text": "Tuesday, 15 June 1999", "iso8601": "1999-06-15T10:20:30"})j"},
        HeaderCase{"TitleWithoutVersion",
                   "== System Configuration Report ==", "at 10:20:30 on Tuesday, 15 June 1999",
                   R"j({"version": null, "time_text": "10:20:30",
                        "date_text": "Tuesday, 15 June 1999",
                        "iso8601": "1999-06-15T10:20:30"})j"}),
    testing_support::CaseName());

// A plain TEST may share the name Header with the class above, because googletest registers the
// parameterized tests under Cases/Header.
TEST(Header, SecondLineOfAnotherFormIsKeptInAPreamble) {
  std::vector<std::string> lines = record_testing::ReportAround({});
  // Without the form "at ... on ..." the line gives no date or time, but it must not be lost:
  // ExpectLosslessRecord still asks for the same bytes.
  lines[1] = "created 1999-06-15";
  const json record = record_testing::ExpectLosslessRecord(record_testing::DosText(lines), "x");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["header"]["date_text"], nullptr);
  EXPECT_EQ(record["header"]["iso8601"], nullptr);
  const json* preamble = fleet::FindSection(record, "preamble");
  // FindSection gives a null pointer when the record has no such section, so this must hold before
  // the pointer is used below.
  ASSERT_NE(preamble, nullptr);
  EXPECT_EQ((*preamble)["line"], 2);
  EXPECT_EQ((*preamble)["unparsed"], json::parse(R"([{"line": 2, "text": "created 1999-06-15"}])"));
}

}  // namespace
