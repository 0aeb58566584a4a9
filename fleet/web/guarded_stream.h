// The connection as the HTTP library reads and writes it, with the limits
// of ConnectionLimits kept by the socket itself: every read waits at most
// until the request's deadline, and a request's bytes beyond its budget
// are refused. The library parses; this only counts bytes and time.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

#include "fleet/web/limits.h"

namespace fleet::web {

class GuardedStream : public httplib::Stream {
 public:
  enum class Failure { kNone, kDeadline, kTooLarge, kClosed, kStopping };

  GuardedStream(int socket, const ConnectionLimits& limits, const std::atomic<bool>& stopping);

  // Waits until the next request starts arriving (false when the client
  // closed, stayed idle past the keep-alive time, or the server stops), and
  // starts that request's clock and byte budget.
  bool AwaitRequest(bool first);
  // Why the last read failed, and whether anything of the current
  // request's response was written.
  Failure failure() const { return failure_; }
  bool responded() const { return written_ > 0; }
  std::chrono::steady_clock::time_point requestStart() const { return start_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Waits for the socket to become readable until the deadline, in short
  // slices so that a stop is seen; false with failure_ set otherwise.
  bool WaitReadable();

  int socket_;
  const ConnectionLimits& limits_;
  const std::atomic<bool>& stopping_;
  char buffer_[4096] = {};
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
  std::size_t budget_ = 0;
  std::size_t written_ = 0;
  Failure failure_ = Failure::kNone;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace fleet::web
