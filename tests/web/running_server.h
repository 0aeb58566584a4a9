// A GuardedServer of the test's own on a free loopback port, served from a
// thread and stopped when the object goes; and a client that sends bytes
// as a hostile client would, with pauses, and reads the answer.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fleet/web/http_server.h"

namespace web_testing {

class RunningServer {
 public:
  // `setup` registers the handlers before the server starts. The request
  // log is kept in memory for StopAndLog, or written to `logFile` (a load
  // of millions of requests, whose log would grow the memory measured).
  explicit RunningServer(const fleet::web::ConnectionLimits& limits,
                         const std::function<void(fleet::web::GuardedServer&)>& setup,
                         const std::string& logFile = "");
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  int port() const { return port_; }
  fleet::web::GuardedServer& server() { return *server_; }
  // Stops it and waits for Serve() to return; the log as written (empty
  // when it went to a file).
  std::string StopAndLog();

 private:
  char* logText_ = nullptr;
  std::size_t logSize_ = 0;
  std::FILE* log_ = nullptr;
  std::unique_ptr<fleet::web::GuardedServer> server_;
  std::thread thread_;
  int port_ = -1;
  bool stopped_ = false;
};

struct RawReply {
  int status = 0;    // of the status line, 0 when none came
  std::string text;  // all that came back
};

// Connects to 127.0.0.1:PORT, sends the pieces with `pause` between them
// (stopping when the server closes), then reads until the server closes or
// `wait` passes.
RawReply Exchange(int port, const std::vector<std::string>& pieces,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                  std::chrono::milliseconds wait = std::chrono::milliseconds(10000));

// A GET of PATH with the extra header lines, over its own connection.
RawReply Get(int port, const std::string& path, const std::string& headers = "");

}  // namespace web_testing
