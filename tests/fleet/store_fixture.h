// A fleet store of the test's own, on each backend: a SQLite file in the
// test's temporary folder, or a fresh database on the test's private
// PostgreSQL server. Store tests are parameterised by the backend's name.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fleet/store/store.h"
#include "tests/support/test_machine.h"

namespace fleet_testing {

// The reports of the shipped profiles (tests/e2e/expected), by profile name.
struct ProfileReport {
  std::string profile;
  std::string bytes;
};
const std::vector<ProfileReport>& ProfileReports();
const std::string& ReportOf(const std::string& profile);

// A new, empty store's location on `backend` ("sqlite", "postgresql");
// empty after GTEST_SKIP when the backend cannot run here.
std::string NewStoreLocation(const std::string& backend, const testing_support::TempFolder& temp);

class FleetStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;

  // Records `raw` (its record made by fleet/record).
  fleet::AddResult Add(const std::string& raw, const std::string& name = "",
                       const std::string& folder = "", const std::string& listing = "");
  // The names of the PCs the filters find, in name order.
  std::vector<std::string> Find(const std::vector<std::string>& filters);

  testing_support::TempFolder temp_;
  std::string location_;
  std::unique_ptr<fleet::Store> store_;
};

// Test names from the backend.
std::string BackendName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace fleet_testing
