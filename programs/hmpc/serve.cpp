// hmpc fleet serve: the store's read-only web view (fleet/web) on an
// address of this machine, until SIGINT or SIGTERM.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

#include "fleet/web/access.h"
#include "fleet/web/http_server.h"
#include "fleet/web/site.h"
#include "fleet/web/store_pool.h"
#include "programs/hmpc/fleet.h"
#include "programs/hmpc/hmpc.h"

namespace hmpc {
namespace {

namespace web = fleet::web;

// Waits for SIGINT or SIGTERM (blocked in every thread, so only this one
// takes them) and stops the server; ends by itself once `done` is set.
void WatchSignals(web::GuardedServer& server, const sigset_t& signals,
                  const std::atomic<bool>& done) {
  const timespec slice{0, 200'000'000};
  while (!done) {
    int signal = sigtimedwait(&signals, nullptr, &slice);
    if (signal == SIGINT || signal == SIGTERM) {
      server.Log(std::string("hmpc fleet serve: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                 ", stopping after the requests under way");
      server.Stop();
      return;
    }
  }
}

std::string Url(const web::ListenAddress& address, int port) {
  std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace

int FleetServe(const FleetArgs& args, std::FILE* /*out*/) {
  if (!args.operands.empty())
    return UsageError("fleet serve: unexpected argument '" + args.operands.front() + "'");
  web::ListenAddress address;
  try {
    address = web::ParseListenAddress(args.Value("--listen").value_or(web::kDefaultListen));
  } catch (const web::AccessError& error) {
    return UsageError(std::string("fleet serve: --listen ") + error.what());
  }
  std::optional<std::string> token;
  if (auto file = args.Value("--token-file")) {
    try {
      token = web::ReadTokenFile(*file);
    } catch (const web::AccessError& error) {
      return FleetError("serve", error.what(), kExitProfile);
    }
  }
  if (!address.loopback && !token)
    return UsageError("fleet serve: " + address.host +
                      " is reachable from other machines: give --token-file FILE with the "
                      "token its readers must show");

  web::StorePool stores(FleetLocation(args));
  web::GuardedServer server(web::ConnectionLimits{}, stderr);
  web::FleetSite site(server, stores, token);

  // The signals go to the watcher alone; the server's threads, started
  // after this, inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  int port = server.Bind(address.host, address.port);
  if (port < 0)
    return FleetError("serve",
                      "cannot listen on " + Url(address, address.port) +
                          " (the port is taken, or the address is not one of this machine)",
                      fleet::kExitUnavailable);
  server.Log("hmpc fleet serve: " + stores.Describe() + " at " + Url(address, port) +
             (token ? " (token required)" : ""));
  std::atomic<bool> done{false};
  std::thread watcher(WatchSignals, std::ref(server), std::cref(signals), std::cref(done));
  bool served = server.Serve();
  done = true;
  watcher.join();
  server.Log("hmpc fleet serve: stopped");
  return served || server.stopping() ? 0 : fleet::kExitUnavailable;
}

}  // namespace hmpc
