// The report as a record: parsing a whole report (the work of every report
// a store adds), its JSON text, and the bytes back from the record.
#include "fleet/record/record.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "fleet/record/report_text.h"

namespace {

// Opened as binary so that the parser gets the bytes as stored. If the file cannot be opened the
// result is an empty string, with no error raised here.
std::string ReviewedReport() {
  std::ifstream in(HMPC_SOURCE_DIR "/tests/e2e/expected/default.txt", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The file is read before the loop, so disk time is not measured.
void BM_ParseReport(benchmark::State& state) {
  const std::string bytes = ReviewedReport();
  for (auto _ : state) benchmark::DoNotOptimize(fleet::ParseReport(bytes, "default.txt"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseReport);

void BM_ParseReportResavedAsUtf8(benchmark::State& state) {
  std::string bytes = ReviewedReport();
  // The label is 9 characters long, so the three bytes go in right after it. They lie above 0x7F,
  // which makes the conversion below produce multi-byte characters.
  bytes.replace(bytes.find(" Serial: ") + 9, 0, "\xB0\xB1\xB2");
  bytes = fleet::Cp437ToUtf8(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(fleet::ParseReport(bytes, "default.txt"));
}
BENCHMARK(BM_ParseReportResavedAsUtf8);

void BM_RecordAsJsonText(benchmark::State& state) {
  // Parsed once outside the loop: only dump() is timed.
  const nlohmann::json record = fleet::ParseReport(ReviewedReport(), "default.txt");
  for (auto _ : state) benchmark::DoNotOptimize(record.dump());
}
BENCHMARK(BM_RecordAsJsonText);

void BM_ReportBytesFromRecord(benchmark::State& state) {
  // Parsing is kept out of the loop here too, leaving the way back to bytes.
  const nlohmann::json record = fleet::ParseReport(ReviewedReport(), "default.txt");
  for (auto _ : state) benchmark::DoNotOptimize(fleet::ReportBytes(record));
}
BENCHMARK(BM_ReportBytesFromRecord);

}  // namespace
