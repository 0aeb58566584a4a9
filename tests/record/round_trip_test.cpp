// Every report the tests hold as a record: the reviewed whole reports of
// the profiles, the same reports in the forms an editor or a transfer
// leaves them in, and reports of crafted PCs run here. Each record is
// schema-valid and gives its report's bytes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "fleet/record/record.h"
#include "fleet/record/report_text.h"
#include "tests/e2e/whole_report.h"
#include "tests/record/record_testing.h"
#include "tests/report/report_pc.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using record_testing::ExpectLosslessRecord;
using testing_support::PrintTo;

// The order of a directory listing is not fixed. Sorting makes front(), which several tests use as
// their sample, the same report on each run.
std::vector<fs::path> ReviewedReports() {
  std::vector<fs::path> reports;
  for (const auto& entry :
       fs::directory_iterator(testing_support::SourceDir() / "tests" / "e2e" / "expected"))
    if (entry.path().extension() == ".txt") reports.push_back(entry.path());
  std::sort(reports.begin(), reports.end());
  return reports;
}

// Collects copies of the entries, each with its line number and text, from all sections in report
// order.
std::vector<json> UnparsedLines(const json& record) {
  std::vector<json> unparsed;
  for (const json& section : record["sections"])
    for (const json& line : section["unparsed"]) unparsed.push_back(line);
  return unparsed;
}

// The program's own reports: every line is one the parser knows, and every
// line lies in exactly one section, in order.
void ExpectEveryLineKnown(const json& record, const std::string& name) {
  EXPECT_EQ(UnparsedLines(record), std::vector<json>{}) << name;
  std::size_t next = 3;  // after the title and the time line
  for (const json& section : record["sections"]) {
    // A section may not begin before the line after the previous one's end, so two sections cannot
    // share a line or stand out of order.
    EXPECT_GE(section["line"].get<std::size_t>(), next) << name << ": " << section["kind"];
    next = section["end_line"].get<std::size_t>() + 1;
  }
  // The last section must reach the report's last line: with 100 lines it ends at 100 and next is
  // 101.
  EXPECT_EQ(next, record["lines"].size() + 1) << name << ": lines after the last section";
}

TEST(ReviewedReports, AreLosslessValidAndFullyParsed) {
  const std::vector<fs::path> reports = ReviewedReports();
  // Without this an empty or misplaced folder would leave the loop below with nothing to do, and
  // the test would pass.
  ASSERT_GE(reports.size(), 5u);
  for (const fs::path& report : reports) {
    const json record = ExpectLosslessRecord(testing_support::ReadHostFile(report), report);
    ASSERT_TRUE(record.is_object()) << report;
    ExpectEveryLineKnown(record, report);
    EXPECT_EQ(record["source"]["encoding"], "cp437");
    EXPECT_EQ(record["source"]["line_end"], "crlf");
    EXPECT_NE(record["header"]["iso8601"], nullptr) << report;
    // The counts the sections give match the lines that made them.
    EXPECT_EQ(record_testing::SectionsOf(record, "pci").size(), 5u) << report;
    ASSERT_NE(fleet::FindSection(record, "cpu"), nullptr) << report;
    ASSERT_NE(fleet::FindSection(record, "memory"), nullptr) << report;
  }
}

// The reports HMINFO writes now on each profile of the whole-report tests,
// run as those tests run it.
class ProducedReports : public testing::TestWithParam<whole_report::ProfileCase> {};

TEST_P(ProducedReports, AreLosslessValidAndFullyParsed) {
  const whole_report::Report report = whole_report::RunReport(GetParam());
  // A failed run is reported with the program's output here, before its file is parsed and gives
  // errors that hide the cause.
  ASSERT_EQ(report.exitCode, 0) << report.output;
  const json record = ExpectLosslessRecord(report.file, GetParam().name);
  ASSERT_TRUE(record.is_object());
  ExpectEveryLineKnown(record, GetParam().name);
  // The test sets no clock of its own, so it asks only for a date that could be read, not for a
  // certain one.
  EXPECT_NE(record["header"]["iso8601"], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProducedReports,
                         testing::Values(whole_report::ProfileCase{"default"},
                                         whole_report::ProfileCase{"pc-p2"},
                                         whole_report::ProfileCase{"q35-p3"},
                                         whole_report::ProfileCase{"pc-486"},
                                         whole_report::ProfileCase{"no-smbios", false}),
                         [](const auto& profile) {
                           // googletest allows only letters, digits and underscores in these
                           // names, so "pc-p2" becomes "pcp2". Names that differ only in their
                           // hyphens would clash.
                           std::string name = profile.param.name;
                           std::erase(name, '-');
                           return name;
                         });

// A report as it arrives after an editor, a mail or a transfer: the bytes
// change, the record's fields do not (only its "source" and, for inserted
// lines, the line numbers).
struct FormCase {
  std::string name;
  // Gets the bytes of a reviewed report and must change them; the test stops if they come back the
  // same.
  std::function<std::string(const std::string&)> transform;
  // What the record's source must say of the changed bytes, as must the line end below.
  std::string encoding;
  std::string lineEnd;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, which matters when the new text contains the old
  // one: " Serial: " is replaced below by a text that starts with " Serial: ", and a search from
  // the same place would not end. An empty search text is not allowed for the same reason.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string EveryOtherLineUnix(const std::string& bytes) {
  std::string out;
  int line = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The count goes up only at a CR LF, and at each second one the CR is left out while the LF is
    // copied on the next turn: "a\r\nb\r\n" becomes "a\r\nb\n".
    if (bytes.compare(i, 2, "\r\n") == 0 && ++line % 2 == 0) continue;
    out += bytes[i];
  }
  return out;
}

// Each line without its trailing blanks, as some editors save a file.
std::string TrailingBlanksStripped(const std::string& bytes) {
  std::string out;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line end runs to the end of the text.
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(start, end - start);
    std::string ending;
    // The line end has to come off first, since the blanks stand before it. Its characters are
    // taken from the back and put in at the front, so CR LF keeps its order: "Ports:  \r\n" is
    // split into "Ports:  " and "\r\n" and leaves as "Ports:\r\n".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      ending.insert(ending.begin(), line.back());
      line.pop_back();
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + ending;
    start = end;
  }
  return out;
}

class ReportForms : public testing::TestWithParam<FormCase> {};

TEST_P(ReportForms, KeepTheFieldsAndGiveTheBytesBack) {
  for (const fs::path& report : ReviewedReports()) {
    const std::string original = testing_support::ReadHostFile(report);
    const std::string changed = GetParam().transform(original);
    // A form that leaves a report as it was would only repeat the test of the reviewed reports.
    ASSERT_NE(changed, original) << report;
    const json record = ExpectLosslessRecord(changed, report);
    ASSERT_TRUE(record.is_object()) << report;
    EXPECT_EQ(record["source"]["encoding"], GetParam().encoding) << report;
    EXPECT_EQ(record["source"]["line_end"], GetParam().lineEnd) << report;
    // Whole sections are compared, line numbers included. That works because none of the forms
    // adds or removes a line.
    EXPECT_EQ(record["sections"], fleet::ParseReport(original, report)["sections"]) << report;
  }
}

// With the byte order mark the text must be reported as UTF-8. The end-of-file byte belongs to no
// line, yet it must be there again when the bytes are rebuilt. Line ends count as mixed as soon as
// both kinds occur.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReportForms,
    testing::Values(
        FormCase{"UnixLineEnds", [](const std::string& b) { return Replaced(b, "\r\n", "\n"); },
                 "cp437", "lf"},
        FormCase{"MixedLineEnds", EveryOtherLineUnix, "cp437", "mixed"},
        FormCase{"Utf8WithByteOrderMark",
                 [](const std::string& b) { return "\xEF\xBB\xBF" + fleet::Cp437ToUtf8(b); },
                 "utf-8", "crlf"},
        FormCase{"DosEndOfFileByte", [](const std::string& b) { return b + "\x1A"; }, "cp437",
                 "crlf"},
        FormCase{"TrailingBlanksStripped", TrailingBlanksStripped, "cp437", "crlf"},
        FormCase{"ResavedByAnEditor",
                 [](const std::string& b) {
                   // The text is converted to UTF-8 but carries no mark. The case still expects
                   // cp437, unlike the test with graphics and accents below: plain ASCII is the
                   // same bytes in both encodings.
                   return Replaced(TrailingBlanksStripped(fleet::Cp437ToUtf8(b)), "\r\n", "\n");
                 },
                 "cp437", "lf"}),
    testing_support::CaseName());

// Text beyond ASCII in a value: code page 437 bytes as the program wrote
// them, and the same report re-saved as UTF-8, give the same fields.
TEST(ReportForms, GraphicsAndAccentsInCp437AndUtf8) {
  const fs::path report = ReviewedReports().front();
  // Bytes B0, B1 and B2 are shades of grey blocks in code page 437 and 82 is an e with an acute
  // accent. Quotes, a percent sign and a semicolon are added because the value must also pass
  // through JSON text unharmed.
  const std::string cp437 = Replaced(testing_support::ReadHostFile(report),
                                     " Serial: ", " Serial: \xB0\xB1\xB2 Ren\x82 \"100%\"; ");
  const std::string utf8 = fleet::Cp437ToUtf8(cp437);
  const json fromCp437 = ExpectLosslessRecord(cp437, "cp437");
  const json fromUtf8 = ExpectLosslessRecord(utf8, "utf8");
  ASSERT_TRUE(fromCp437.is_object() && fromUtf8.is_object());
  EXPECT_EQ(fromUtf8["source"]["encoding"], "utf-8");
  EXPECT_EQ(fromCp437["sections"], fromUtf8["sections"]);
  const std::string serial = (*fleet::FindSection(fromCp437, "system"))["board"]["serial"];
  // Records hold UTF-8 whatever the report's encoding was, so the four bytes must arrive here as
  // U+2591, U+2592, U+2593 and U+00E9.
  EXPECT_TRUE(serial.starts_with("\u2591\u2592\u2593 Ren\u00E9 \"100%\"; ")) << serial;
}

// Lines the parser does not know stay in their section, in order; a
// report of another version parses as far as its lines match.
TEST(ReportForms, UnknownLinesStayInTheirSection) {
  std::vector<std::string> lines = testing_support::DosTextLines(testing_support::SourceDir() /
                                                                 "tests/e2e/expected/default.txt");
  const auto cpu = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("CPU: "); });
  ASSERT_NE(cpu, lines.end());
  // Worked out, counting from 1, before the lines change: inserting into a vector can make the
  // iterator cpu invalid.
  const std::size_t cpuLine = cpu - lines.begin() + 1;
  lines.insert(cpu + 1, " Microcode: 0x33");
  lines.insert(lines.begin() + 3, "Network Name: LAB-PC-07");
  const json record = ExpectLosslessRecord(record_testing::DosText(lines), "unknown lines");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ((*fleet::FindSection(record, "preamble"))["unparsed"],
            json::parse(R"([{"line": 4, "text": "Network Name: LAB-PC-07"}])"));
  // The new line stood at cpuLine + 1 and the network line above pushed it on, hence cpuLine + 2.
  // json::array makes sure the list is taken as an array and not as an object.
  json expected = json::array({{{"line", cpuLine + 2}, {"text", " Microcode: 0x33"}}});
  EXPECT_EQ((*fleet::FindSection(record, "cpu"))["unparsed"], expected);
  // The unknown line must not end the section or spoil the fields already read from the lines
  // around it.
  EXPECT_EQ((*fleet::FindSection(record, "cpu"))["mhz"], 400);
}

TEST(ReportForms, AnotherVersionParsesAsFarAsItsLinesMatch) {
  std::vector<std::string> lines = testing_support::DosTextLines(testing_support::SourceDir() /
                                                                 "tests/e2e/expected/default.txt");
  // The version matters here: the text lacks the closing heading, and a v2.30 report of 99 lines
  // without it is refused in bad_input_test.cpp.
  lines[0] = "== System Configuration Report - Created by HMInfo v2.10 ==";
  // An older report: no ports and Plug and Play sections, a network line,
  // and it stops after the video section.
  std::erase_if(lines, [](const std::string& l) { return l.find("Ports: ") != std::string::npos; });
  // Cuts before the heading, which must match a whole line. If no line did, find would give the
  // end and nothing would be cut.
  lines.resize(std::find(lines.begin(), lines.end(), "Sound & Multimedia:") - lines.begin());
  lines.push_back("Network: NE2000 compatible at 300h");
  const json record = ExpectLosslessRecord(record_testing::DosText(lines), "v2.10");
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["header"]["version"], "2.10");
  // A section whose lines are gone is absent from the record and not present as an empty one.
  EXPECT_EQ(fleet::FindSection(record, "ports"), nullptr);
  EXPECT_EQ((*fleet::FindSection(record, "memory"))["mb"], 128);
  const std::vector<json> unparsed = UnparsedLines(record);
  // Must hold before the first element is read. It also shows that the older title and the missing
  // sections leave no known line unparsed.
  ASSERT_EQ(unparsed.size(), 1u);
  EXPECT_EQ(unparsed[0]["text"], "Network: NE2000 compatible at 300h");
}

// The schema check itself finds faults: a record changed against its
// schema is refused.
TEST(Schema, RefusesRecordsThatBreakIt) {
  const json good =
      fleet::ParseReport(testing_support::ReadHostFile(ReviewedReports().front()), "r");
  // The record has to be valid before it is broken, or each break would seem to be found for a
  // fault that was there already.
  ASSERT_EQ(record_testing::SchemaErrors(good), std::vector<std::string>{});
  // Each change breaks one rule: a missing member, another schema version, an unknown encoding, a
  // date that is not ISO 8601, an unknown kind, an extra member, a negative size, and an address
  // not written like "03F8".
  const std::vector<std::function<void(json&)>> breaks = {
      [](json& r) { r.erase("lines"); },
      [](json& r) { r["schema_version"] = 2; },
      [](json& r) { r["source"]["encoding"] = "latin-1"; },
      [](json& r) { r["header"]["iso8601"] = "15 June 1999"; },
      [](json& r) { r["sections"][0]["kind"] = "keyboard"; },
      [](json& r) { r["sections"][0]["board"]["colour"] = "beige"; },
      [](json& r) {
        // Looks for the section by its kind, since its place differs between reports. The sample
        // must have one, or the record stays valid and the check below fails.
        for (json& s : r["sections"])
          if (s["kind"] == "memory") s["mb"] = -1;
      },
      [](json& r) {
        for (json& s : r["sections"])
          if (s["kind"] == "ports") s["serial"]["ports"][0]["address"] = "3f8";
      },
  };
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    // A fresh copy for each break, so that a fault cannot be covered by one made before it.
    json broken = good;
    breaks[i](broken);
    EXPECT_NE(record_testing::SchemaErrors(broken), std::vector<std::string>{}) << "break " << i;
  }
}

// Takes "line" out of objects at any depth, lists included, but leaves "end_line". The value is a
// copy, so the record itself stays as it was.
json WithoutLineNumbers(json value) {
  if (value.is_object()) value.erase("line");
  if (value.is_structured())
    for (json& member : value) member = WithoutLineNumbers(member);
  return value;
}

TEST(ReportBytes, RefusesWhatIsNoReportRecord) {
  const json good =
      fleet::ParseReport(testing_support::ReadHostFile(ReviewedReports().front()), "r");
  // These records are wrong in the parts the bytes are rebuilt from: the source, a line that is
  // not a string, the line end, a character the encoding lacks, and a list of one line end for a
  // report of many lines.
  const std::vector<std::function<void(json&)>> breaks = {
      [](json& r) { r.erase("source"); },
      [](json& r) { r["lines"][3] = 7; },
      [](json& r) { r["source"]["line_end"] = nullptr; },
      [](json& r) { r["lines"][3] = "\u20AC"; },  // not in code page 437
      [](json& r) { r["source"]["line_ends"] = json::array({"crlf"}); },
  };
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    json broken = good;
    breaks[i](broken);
    // The error is invalid_argument and not RecordError: the fault lies in the record handed over,
    // not in a report.
    EXPECT_THROW(fleet::ReportBytes(broken), std::invalid_argument) << "break " << i;
  }
}

// Crafted PCs run here: their reports hold the rarer line forms (no PCI
// bus, a failed memory call, an Overdrive without clock, several CD-ROM
// letters, a SCSI probe without its manager, many applications).
struct CraftedPc {
  std::string name;
  // Handed to ReportPc as it is; the cases below give the profile texts that follow the test.
  std::string profile;
  std::vector<std::string> applications;  // INI names, each with a program file
  std::string kind;                       // a section to check
  std::string fields;                     // a few of its fields, as JSON
};

class CraftedReports : public testing::TestWithParam<CraftedPc> {};

TEST_P(CraftedReports, AreLosslessValidAndFullyParsed) {
  const CraftedPc& c = GetParam();
  report_testing::ReportPc pc(c.profile);
  std::string ini;
  // Each application gets a program file of its own, so the INI line for the first reads
  // "APP=APP0.EXE,Word Processor 97" and APP0.EXE is written beside it.
  for (std::size_t i = 0; i < c.applications.size(); ++i) {
    const std::string file = "APP" + std::to_string(i) + ".EXE";
    ini += "APP=" + file + "," + c.applications[i] + "\r\n";
    pc.WriteFile("Program Files/" + file, "MZ");
  }
  pc.WriteIni(ini);
  // Date and time must be set before the run to show up in the report. An hour below ten is
  // chosen, so the blank before it in the time line is covered as well.
  pc.dos().PinDate(2000, 12, 7);
  pc.dos().PinTime(9, 5, 7);
  pc.SetParameters({"R.TXT", "/NOVIEW"});
  ASSERT_EQ(pc.Run(), 0);
  const std::optional<std::string> bytes = pc.ReadFile("R.TXT");
  // The program may end with code 0 and still leave no file, so this is checked before the bytes
  // are used.
  ASSERT_TRUE(bytes.has_value());
  const json record = ExpectLosslessRecord(*bytes, c.name);
  ASSERT_TRUE(record.is_object());
  ExpectEveryLineKnown(record, c.name);
  EXPECT_EQ(record["header"]["iso8601"], "2000-12-07T09:05:07");
  const json* section = fleet::FindSection(record, c.kind);
  ASSERT_NE(section, nullptr) << c.kind;
  // Compared without line numbers: what the board tool lists before them
  // depends on where the run finds it.
  const json fields = WithoutLineNumbers(*section);
  const json expected = json::parse(c.fields);
  // Goes through the members the case lists; whatever else the section holds is not compared.
  for (const auto& [member, value] : expected.items())
    EXPECT_EQ(fields[member], value) << member << " in " << section->dump();
}

// A PC with little to find. The four port addresses come back in the report as four digits, so
// 0x3F8 is expected as "03F8", and three CD-ROM drives from letter E as one letter and a count.
constexpr char kBare[] = R"(
[cmos]
set = [0x10, 0x34]
[memory]
extended_kb = 64512
[bios_data_area]
hard_disks = 1
serial_ports = [0x3F8, 0x2F8, 0x3E8, 0x2E8]
[cdrom]
drives = 3
first_letter = "E"
)";

// CMOS byte 0x10 holds the floppy types, drive A in the upper four bits and B in the lower: 0x05
// means no A and a 2.88M drive as B. The processor's type 1 is expected as "overdrive". The disk's
// model, serial and firmware fill their ATA fields of 40, 20 and 8 characters to the last one,
// which tests values without padding.
constexpr char kOddCpuAndMemory[] = R"(
[cmos]
set = [0x10, 0x05]
[memory]
extended_kb = 70000
e801_fails = true
[cpu]
vendor = "AuthenticAMD"
family = 5
model = 8
stepping = 12
type = 1
[[ide]]
channel = "secondary"
position = "slave"
model = "A DRIVE WITH A FORTY CHARACTER MODEL NAM"
serial = "S1234567890123456789"
firmware = "FW000001"
cylinders = 16383
heads = 16
sectors_per_track = 63
sectors = 80000000
)";

// Model and serial again take the full 40 and 20 characters, so the device's entry is too long for
// one line. The parser has to join the two lines, and the serial comes back under "other". No
// position is given, and the case expects the device as Primary Master.
constexpr char kNoIdentification[] = R"(
[cpu]
kind = "486"
[[ide]]
channel = "primary"
type = "atapi"
model = "A PACKET DEVICE WITH A LONG MODEL NAME O"
serial = "OTHER TEXT 123456789"
firmware = "1.0"
)";

// Cases that share a profile each run the PC again and look at one section, so a failure names the
// section at fault. The application names hold blanks, dots and hyphens, and the list must still
// split into the seven names in the order of the INI lines.
INSTANTIATE_TEST_SUITE_P(
    Pcs, CraftedReports,
    testing::Values(
        CraftedPc{"Bare",
                  kBare,
                  {},
                  "atapi",
                  R"j({"none_identified": true, "cdrom": {"letter": "E", "count": 3}})j"},
        CraftedPc{"BarePorts",
                  kBare,
                  {},
                  "ports",
                  R"j({"serial": {"count": 4, "ports": [{"number": 1, "address": "03F8"},
                        {"number": 2, "address": "02F8"}, {"number": 3, "address": "03E8"},
                        {"number": 4, "address": "02E8"}]}})j"},
        CraftedPc{"BareScsiWithoutManager", kBare, {}, "scsi", R"j({"status": "no_driver"})j"},
        CraftedPc{"BarePnp", kBare, {}, "pnp", R"j({"pnp_bios": false, "none": true})j"},
        CraftedPc{"ManyApplications",
                  kBare,
                  {"Word Processor 97", "Spreadsheet 97", "Drawing Program", "Mail Reader 4.0",
                   "Web Browser 3.02", "Anti-Virus 2000", "Zip Archiver 6.3"},
                  "applications",
                  R"j({"applications": ["Word Processor 97", "Spreadsheet 97", "Drawing Program",
                        "Mail Reader 4.0", "Web Browser 3.02", "Anti-Virus 2000",
                        "Zip Archiver 6.3"]})j"},
        CraftedPc{
            "FloppyBOnly", kOddCpuAndMemory, {}, "floppies", R"j({"a": "None", "b": "2.88M"})j"},
        CraftedPc{"MemoryCallFailed", kOddCpuAndMemory, {}, "memory", R"j({"error": true})j"},
        CraftedPc{"OverdriveWithoutClock",
                  kOddCpuAndMemory,
                  {},
                  "cpu",
                  R"j({"name": "K6-2", "processor_type": "overdrive", "model": 8,
                       "stepping": 12, "vendor": "AuthenticAMD", "cut": false})j"},
        CraftedPc{"LargeIdeDrive",
                  kOddCpuAndMemory,
                  {},
                  "ide_drive",
                  R"j({"number": 1, "cylinders": 16383, "serial": "S1234567890123456789",
                       "model": "A DRIVE WITH A FORTY CHARACTER MODEL NAM"})j"},
        CraftedPc{
            "NoIdentificationInstruction", kNoIdentification, {}, "cpu", R"j({"cut": false})j"},
        CraftedPc{"AtapiOverTwoLines",
                  kNoIdentification,
                  {},
                  "atapi",
                  R"j({"devices": [{"port": "Primary Master", "firmware": "1.0",
                        "model": "A PACKET DEVICE WITH A LONG MODEL NAME O",
                        "other": "OTHER TEXT 123456789"}]})j"}),
    testing_support::CaseName());

}  // namespace
