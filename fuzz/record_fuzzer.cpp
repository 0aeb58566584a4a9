// libFuzzer target: report bytes as a record. Any input either is refused
// with a RecordError or gives a record whose bytes, also after a trip
// through its JSON text, are the input again.
#include <cstdlib>
#include <string>

#include "fleet/record/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json record;
  try {
    record = fleet::ParseReport(bytes, "fuzz.txt");
  } catch (const fleet::RecordError&) {
    return 0;
  }
  if (fleet::ReportBytes(record) != bytes) std::abort();
  if (fleet::ReportBytes(nlohmann::json::parse(record.dump())) != bytes) std::abort();
  return 0;
}
