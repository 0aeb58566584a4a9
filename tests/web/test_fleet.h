// A small fleet in a SQLite store of the test's own, made of the reports
// the tests hold: the shipped profiles' reports, a second run of the
// default PC with its memory doubled and its network card taken out, and
// a hostile report whose texts hold markup, script links, control
// characters and code page 437 graphics.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_machine.h"

namespace web_testing {

// What the hostile report puts where the pages show it.
inline constexpr const char* kHostileSerial = "<script>document.title='pwned'</script>";
inline constexpr const char* kHostileCard =
    "\"><img src=x onerror=\"document.body.dataset.pwned=1\">";
inline constexpr const char* kHostileApp = "javascript:document.body.dataset.pwned=2";
inline constexpr const char* kDefaultPc = "NC98-114052";  // the default profile's board serial
inline constexpr const char* kRemovedCard = "Realtek RTL8139 Fast Ethernet";

class TestFleet {
 public:
  // On "sqlite" (a file in a folder of the test's own) or "postgresql" (a
  // fresh database on the test's private server).
  explicit TestFleet(const std::string& backend = "sqlite");
  // The store's location, for Store::Open and --db.
  const std::string& location() const { return location_; }

 private:
  void Add(const std::string& file, const std::string& bytes);
  testing_support::TempFolder folder_;
  std::string location_;
};

// Why `backend` cannot run here ("" when it can): PostgreSQL's server
// binaries missing.
std::string BackendUnavailable(const std::string& backend);

// The default profile's report (the whole-report comparison's file).
std::string DefaultReport();

}  // namespace web_testing
