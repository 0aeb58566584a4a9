// The HTTP server of the fleet's web view: Debian's cpp-httplib parses and
// answers, each connection read through a GuardedStream so that a slow or
// oversized client is cut off at the limits; the security headers on
// every answer, one log line per request, and a stop that lets the
// requests under way finish.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "fleet/web/limits.h"

namespace fleet::web {

class GuardedServer : public httplib::Server {
 public:
  // `log` gets the request lines (stderr in hmpc fleet serve).
  GuardedServer(const ConnectionLimits& limits, std::FILE* log);

  const ConnectionLimits& limits() const { return limits_; }

  // Binds to the address (an IPv4 or IPv6 literal, or "localhost"); port 0
  // takes a free one. Returns the port, or -1 when it cannot bind.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when it could not start.
  bool Serve();
  // From any thread or a signal's watcher: no new connections, idle ones
  // closed, requests under way answered; Serve() returns after them.
  void Stop();
  bool stopping() const { return stopping_; }

  // What decides on a request that passed the server's own checks (header
  // count, a path that ParseRoute takes); Handled ends it there.
  void SetAdmission(HandlerWithResponse admission) { admission_ = std::move(admission); }

  // One line on the log, whole.
  void Log(const std::string& line);

 private:
  bool process_and_close_socket(socket_t sock) override;
  void LogRequest(const httplib::Request& request, int status);

  ConnectionLimits limits_;
  std::FILE* log_;
  std::mutex logMutex_;
  std::atomic<bool> stopping_{false};
  HandlerWithResponse admission_;
};

}  // namespace fleet::web
