// Helpers of the record tests: the shipped schema, reports made of given
// lines, and the checks every record must pass.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace record_testing {

// What validating `record` against share/hmpc/report.schema.json found
// wrong, one text per fault; empty when the record is valid.
std::vector<std::string> SchemaErrors(const nlohmann::json& record);

// The lines joined as the program writes them: each ended by CR LF.
std::string DosText(const std::vector<std::string>& lines);

// A whole report of the program's version around `body`: the title, the
// time and date line and a separator first, the closing heading last.
std::vector<std::string> ReportAround(const std::vector<std::string>& body);

// The record's sections of one kind, in report order.
std::vector<nlohmann::json> SectionsOf(const nlohmann::json& record, const std::string& kind);

// A section without its place in the report (kind, line, end_line) and
// without "unparsed" when it is empty, for comparing its fields alone.
nlohmann::json FieldsOf(nlohmann::json section);

// Expects `bytes` (named `name`) to parse into a schema-valid record whose
// bytes are `bytes` again; returns the record.
nlohmann::json ExpectLosslessRecord(const std::string& bytes, const std::string& name);

}  // namespace record_testing
