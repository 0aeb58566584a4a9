// hmpc record: report files (HMINFO.TXT) printed as JSON records
// (fleet/record): one file as a JSON document, several as JSON Lines.
#include "fleet/record/record.h"

#include <cstdio>

#include "programs/hmpc/hmpc.h"

namespace hmpc {

namespace {
constexpr int kExitDataError = 65;  // a file is not a report
constexpr int kExitNoInput = 66;    // a file cannot be opened or read
}  // namespace

int RunRecord(const std::vector<std::string>& arguments, std::FILE* out) {
  std::vector<std::string> files;
  bool jsonLines = false, optionsDone = false;
  for (const std::string& argument : arguments) {
    if (!optionsDone && argument == "--") {
      optionsDone = true;
    } else if (!optionsDone && (argument == "-l" || argument == "--json-lines")) {
      jsonLines = true;
    } else if (!optionsDone && argument.size() > 1 && argument.starts_with('-')) {
      return UsageError("record: unrecognized option '" + argument + "'");
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return UsageError("record: no report file given");
  jsonLines = jsonLines || files.size() > 1;
  bool dataError = false, inputError = false;
  for (const std::string& file : files) {
    try {
      const nlohmann::json record = fleet::ReadReportFile(file);
      const std::string text = jsonLines ? record.dump() : record.dump(2);
      std::fprintf(out, "%s\n", text.c_str());
    } catch (const fleet::RecordError& error) {
      std::fprintf(stderr, "hmpc: %s\n", error.what());
      (error.kind() == fleet::RecordError::Kind::Unreadable ? inputError : dataError) = true;
    }
  }
  return dataError ? kExitDataError : inputError ? kExitNoInput : 0;
}

}  // namespace hmpc
