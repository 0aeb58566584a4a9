// The title and the "at TIME on DATE" line, with the date and time as
// ISO 8601 where they hold a real calendar day and clock time.
#include "fleet/record/header.h"

#include <array>
#include <cstdio>

#include "fleet/record/line_cursor.h"

namespace fleet {

namespace {

constexpr std::string_view kTitleStart = "== System Configuration Report";
constexpr std::string_view kVersionMark = "HMInfo v";
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
// The order matters here: CalendarDate takes the index plus one as the month's number.
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// So 2000 is a leap year and 1900 is not.
bool LeapYear(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "Tuesday, 15 June 1999" as year, month and day; the day name must be one
// of the week's.
std::optional<std::array<std::uint64_t, 3>> CalendarDate(std::string_view text) {
  LineCursor cursor(text);
  std::optional<std::string_view> day = cursor.Before(", ");
  bool knownDay = false;
  for (std::string_view name : kDays) knownDay = knownDay || (day && *day == name);
  std::optional<std::uint64_t> dayOfMonth;
  std::optional<std::string_view> monthName;
  if (!knownDay || !(dayOfMonth = cursor.Number()) || !cursor.Skip(" ") ||
      !(monthName = cursor.Before(" ")))
    return std::nullopt;
  std::optional<std::uint64_t> year = WholeNumber(cursor.rest());
  std::uint64_t month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (*monthName == kMonths[i]) month = i + 1;
  // The upper limit keeps the year within the four digits of the ISO form. Refusing month 0, which
  // stands for an unknown name, keeps the table index below in range.
  if (!year || *year > 9999 || month == 0) return std::nullopt;
  constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 28 days in 1999 and 29 in 2000.
  const std::uint64_t last = kDaysIn[month - 1] + (month == 2 && LeapYear(*year) ? 1 : 0);
  if (*dayOfMonth < 1 || *dayOfMonth > last) return std::nullopt;
  return std::array<std::uint64_t, 3>{*year, month, *dayOfMonth};
}

// "10:20:30", or " 9:05:07" with the hour's blank.
std::optional<std::array<std::uint64_t, 3>> ClockTime(std::string_view text) {
  LineCursor cursor(text);
  cursor.Skip(" ");
  std::optional<std::uint64_t> hour = cursor.Number(), minute, second;
  // Five characters must follow the hour's colon, as in "05:07", so "9:5:7" is turned away.
  if (!hour || !cursor.Skip(":") || cursor.rest().size() != 5 || !(minute = cursor.Number()) ||
      !cursor.Skip(":") || !(second = WholeNumber(cursor.rest())))
    return std::nullopt;
  // A leap second written as 60 is refused as well.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return std::array<std::uint64_t, 3>{*hour, *minute, *second};
}

}  // namespace

bool IsTitleLine(std::string_view line) { return line.starts_with(kTitleStart); }

// Needs at least one line, since the title is read without a check. All members start out present,
// as null where nothing has been read, so a reader can tell a missing value without testing for
// the member.
nlohmann::json ParseHeader(const std::vector<std::string>& lines, std::size_t& used) {
  const std::string_view title = lines.front();
  nlohmann::json header = {{"title", std::string(title)},
                           {"version", nullptr},
                           {"date_text", nullptr},
                           {"time_text", nullptr},
                           {"iso8601", nullptr}};
  if (const std::size_t mark = title.find(kVersionMark); mark != std::string_view::npos) {
    std::string_view version = title.substr(mark + kVersionMark.size());
    // The version runs to the next blank: "HMInfo v2.30 ==" gives "2.30". Without a blank, find
    // returns npos and the rest of the title is taken.
    version = version.substr(0, version.find(' '));
    header["version"] = std::string(version);
  }
  // Set before the early returns, so a second line of another form is not counted as used.
  used = 1;
  if (lines.size() < 2) return header;
  LineCursor cursor(lines[1]);
  std::optional<std::string_view> time;
  if (!cursor.Skip("at ") || !(time = cursor.Before(" on "))) return header;
  used = 2;
  // Both texts are stored as written even when they hold no real date or time; in that case only
  // "iso8601" stays null.
  header["time_text"] = std::string(*time);
  header["date_text"] = std::string(cursor.rest());
  const auto date = CalendarDate(cursor.rest());
  const auto clock = ClockTime(*time);
  if (date && clock) {
    char iso[32];
    // "10:20:30" and "Tuesday, 15 June 1999" become "1999-06-15T10:20:30". The ranges checked
    // above limit the result to 19 characters, which fit the buffer with the terminating null. The
    // casts are needed because %u expects unsigned int, not a 64-bit value.
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned((*date)[0]),
                  unsigned((*date)[1]), unsigned((*date)[2]), unsigned((*clock)[0]),
                  unsigned((*clock)[1]), unsigned((*clock)[2]));
    header["iso8601"] = iso;
  }
  return header;
}

}  // namespace fleet
