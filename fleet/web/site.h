// The fleet's web view on a GuardedServer: the pages and their JSON at
// the same addresses, the static files, the token check and the headers
// of every answer. Read-only: no request reaches a writing call of the
// store.
//
//   /pcs?q=FILTERS&sort=COLUMN&order=asc|desc&page=N   the PCs
//   /pc/NAME?run=N                                     a PC, its history
//   /pc/NAME/diff?from=N&to=M                          two runs compared
//   /device?q=pci=10B7:9050                            who holds a device
//   /changes?limit=N                                   the latest changes
//   /login                                             the token's form
// Each page as JSON with "Accept: application/json" or ".json" after its
// path (/pcs.json, /pc/NAME.json, /pc/NAME/diff.json).
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "fleet/web/http_server.h"
#include "fleet/web/page_cache.h"
#include "fleet/web/route.h"
#include "fleet/web/store_pool.h"

namespace fleet::web {

class FleetSite {
 public:
  // Registers its handlers on `server`. With a token, every page needs it
  // (the login page and the static files excepted) and no page is cached
  // by a browser. The server itself keeps each page's answer for
  // `pageLifetime` (0: not at all), so a page may be that much behind.
  static constexpr std::chrono::milliseconds kPageLifetime{1000};
  FleetSite(GuardedServer& server, StorePool& stores, std::optional<std::string> token,
            std::chrono::milliseconds pageLifetime = kPageLifetime);

 private:
  httplib::Server::HandlerResponse Admit(const httplib::Request& request,
                                         httplib::Response& response);
  void Serve(const httplib::Request& request, httplib::Response& response);
  // The answer of a page, made anew.
  void Produce(const httplib::Request& request, httplib::Response& response, const Route& route,
               bool asJson);
  void ListPage(const httplib::Request& request, httplib::Response& response, bool asJson);
  void PcPage(const std::string& name, const httplib::Request& request, httplib::Response& response,
              bool asJson);
  void Login(const httplib::Request& request, httplib::Response& response);
  void Finish(const httplib::Request& request, httplib::Response& response);

  GuardedServer& server_;
  StorePool& stores_;
  std::optional<std::string> token_;
  PageCache pages_;
};

}  // namespace fleet::web
