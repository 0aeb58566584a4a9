/*
 * Supplies sample reports, store locations and the shared steps of the fleet store's tests. The
 * reports are read once and then looked up by profile name. SetUp opens a new store on the backend
 * under test, and Add and Find work through that store, so a test that resets store_ must fill it
 * again before calling them.
 */
#include "tests/fleet/store_fixture.h"

#include <filesystem>

#include "bench/fleet/synthetic_fleet.h"
#include "fleet/record/record.h"
#include "tests/support/private_postgres.h"

namespace fleet_testing {

const std::vector<ProfileReport>& ProfileReports() {
  static const std::vector<ProfileReport> kReports = [] {
    std::vector<ProfileReport> reports;
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(HMPC_SOURCE_DIR) + "/tests/e2e/expected"))
      files.push_back(entry.path());
    // Directory order is unspecified. Names and bytes are paired by index below, so this order
    // must match that of fleet_fixtures::ProfileReports.
    std::sort(files.begin(), files.end());
    std::vector<std::string> bytes = fleet_fixtures::ProfileReports(HMPC_SOURCE_DIR);
    for (std::size_t i = 0; i < files.size(); ++i)
      reports.push_back({files[i].stem().string(), bytes[i]});
    return reports;
  }();
  return kReports;
}

const std::string& ReportOf(const std::string& profile) {
  for (const ProfileReport& report : ProfileReports())
    if (report.profile == profile) return report.bytes;
  // A mistyped profile name stops the test here with a message.
  throw std::runtime_error("no report of profile " + profile);
}

std::string NewStoreLocation(const std::string& backend, const testing_support::TempFolder& temp) {
  if (backend == "sqlite") return (temp.path() / "fleet.sqlite").string();
  std::string why = testing_support::PrivatePostgres::Unavailable();
  if (!why.empty()) return "";
  return testing_support::PrivatePostgres::Shared().NewDatabase();
}

void FleetStoreTest::SetUp() {
  // The skip returns from this function only and leaves store_ null, so a derived SetUp must check
  // IsSkipped before it adds anything.
  if (GetParam() == "postgresql" && !testing_support::PrivatePostgres::Unavailable().empty())
    GTEST_SKIP() << "no PostgreSQL server here: "
                 << testing_support::PrivatePostgres::Unavailable();
  location_ = NewStoreLocation(GetParam(), temp_);
  store_ = fleet::Store::Open(location_);
}

fleet::AddResult FleetStoreTest::Add(const std::string& raw, const std::string& name,
                                     const std::string& folder, const std::string& listing) {
  fleet::AddRequest request;
  request.raw = raw;
  request.record = fleet::ParseReport(raw, "HMINFO.TXT");
  request.source = "HMINFO.TXT";
  request.name = name;
  request.folderName = folder;
  request.pciListing = listing;
  return store_->Add(request);
}

std::vector<std::string> FleetStoreTest::Find(const std::vector<std::string>& filters) {
  fleet::ListQuery query;
  query.filters = fleet::query::ParseFilters(filters);
  std::vector<std::string> names;
  for (const fleet::PcSummary& pc : store_->ListPcs(query).pcs) names.push_back(pc.name);
  return names;
}

// GoogleTest allows only letters, digits and underscores in these names, which a new backend name
// must respect.
std::string BackendName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace fleet_testing
