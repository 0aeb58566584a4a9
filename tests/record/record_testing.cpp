/*
 * Builds small DOS reports from lines, turns report bytes into records and checks them.
 * ExpectLosslessRecord is the centre: it parses the bytes, rebuilds them from the record and from
 * the record's JSON text, and then asks SchemaErrors for faults. The schema is read once and
 * shared by all later checks. The other functions work on copies and leave the caller's record as
 * it was.
 */
#include "tests/record/record_testing.h"

#include <gtest/gtest.h>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "fleet/record/record.h"
#include "tests/support/test_machine.h"

namespace record_testing {

namespace {

const valijson::Schema& ReportSchema() {
  // Made at the first call and kept until the process ends, so the reference stays good for each
  // caller. A schema file that is not JSON makes parse throw in the first test that needs it.
  static const valijson::Schema* schema = [] {
    auto* parsed = new valijson::Schema;
    const nlohmann::json document = nlohmann::json::parse(testing_support::ReadHostFile(
        testing_support::SourceDir() / "share" / "hmpc" / "report.schema.json"));
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(document);
    parser.populateSchema(adapter, *parsed);
    return parsed;
  }();
  return *schema;
}

}  // namespace

std::vector<std::string> SchemaErrors(const nlohmann::json& record) {
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter adapter(record);
  std::vector<std::string> errors;
  if (validator.validate(ReportSchema(), adapter, &results)) return errors;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    std::string where;
    for (const std::string& part : error.context) where += part;
    errors.push_back(where + ": " + error.description);
  }
  // Callers take an empty list for a valid record, so a failed validation must not return one even
  // when the validator gives no details.
  if (errors.empty()) errors.push_back("invalid");
  return errors;
}

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> ReportAround(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"== System Configuration Report - Created by HMInfo v2.30 ==",
                                    "at 10:20:30 on Tuesday, 15 June 1999", " "};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("Other PCI Cards/Devices:");
  return lines;
}

std::vector<nlohmann::json> SectionsOf(const nlohmann::json& record, const std::string& kind) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& section : record.at("sections"))
    if (section.at("kind") == kind) found.push_back(section);
  return found;
}

nlohmann::json FieldsOf(nlohmann::json section) {
  for (const char* place : {"kind", "line", "end_line"}) section.erase(place);
  // A section without the member counts as one with an empty list, and erasing an absent key does
  // nothing.
  if (section.value("unparsed", nlohmann::json::array()).empty()) section.erase("unparsed");
  return section;
}

nlohmann::json ExpectLosslessRecord(const std::string& bytes, const std::string& name) {
  nlohmann::json record;
  try {
    record = fleet::ParseReport(bytes, name);
  } catch (const fleet::RecordError& error) {
    ADD_FAILURE() << name << ": " << error.what();
    // A null record tells the caller that parsing failed. Tests check is_object() before they look
    // inside, so that one fault is reported once and not followed by errors from reading null.
    return record;
  }
  EXPECT_EQ(fleet::ReportBytes(record), bytes) << name << ": the record's lines give other bytes";
  // The record survives its own JSON text: what a store keeps and reads back.
  EXPECT_EQ(fleet::ReportBytes(nlohmann::json::parse(record.dump())), bytes) << name;
  for (const std::string& error : SchemaErrors(record)) ADD_FAILURE() << name << ": " << error;
  return record;
}

}  // namespace record_testing
