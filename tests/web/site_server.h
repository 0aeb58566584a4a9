// The fleet's web view over a TestFleet, on a free loopback port: the
// pages as a browser or a script reads them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fleet/web/site.h"
#include "fleet/web/store_pool.h"
#include "tests/web/running_server.h"
#include "tests/web/test_fleet.h"

namespace web_testing {

class SiteServer {
 public:
  explicit SiteServer(
      std::optional<std::string> token = std::nullopt, const std::string& backend = "sqlite",
      std::chrono::milliseconds pageLifetime = fleet::web::FleetSite::kPageLifetime);
  int port() const { return running_->port(); }
  const TestFleet& fleet() const { return fleet_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::string StopAndLog() { return running_->StopAndLog(); }

 private:
  TestFleet fleet_;
  fleet::web::StorePool stores_;
  std::unique_ptr<fleet::web::FleetSite> site_;
  std::unique_ptr<RunningServer> running_;
};

// The body of an answer (after the blank line of its head).
std::string Body(const RawReply& reply);
// The value of a header of an answer, "" when it has none.
std::string Header(const RawReply& reply, const std::string& name);

}  // namespace web_testing
