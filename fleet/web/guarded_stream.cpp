/*
 * Carries an HTTP connection over a socket while holding each request to a deadline and a byte
 * budget. AwaitRequest must come before the reads of each request, since it sets the deadline and
 * budget that read then uses up. Reads go through one buffer that outlives a request, so bytes of
 * the next one that arrived early are kept. The limits and the stop flag are held by reference and
 * must outlive the stream.
 */
#include "fleet/web/guarded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fleet::web {
namespace {

using Clock = std::chrono::steady_clock;

// A stop is noticed within this while a connection waits.
constexpr std::chrono::milliseconds kSlice{100};

// A negative wait is raised to 0 because poll takes a negative timeout as "forever". True also
// covers a hang-up or socket error, so it means the next call has something to report, not that it
// will succeed.
bool Poll(int socket, short events, std::chrono::milliseconds wait) {
  pollfd entry{socket, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(wait.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// For any other address family `ip` becomes empty and `port` keeps its value.
void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

GuardedStream::GuardedStream(int socket, const ConnectionLimits& limits,
                             const std::atomic<bool>& stopping)
    : socket_(socket), limits_(limits), stopping_(stopping) {}

bool GuardedStream::AwaitRequest(bool first) {
  written_ = 0;
  failure_ = Failure::kNone;
  // With bytes left over from the previous read, the next request has already begun; polling the
  // socket could miss that and wait for nothing.
  if (bufferStart_ == bufferEnd_) {
    // The first request of a connection has its whole deadline from the
    // accept; a later one may idle for the keep-alive time before it.
    auto idleUntil = Clock::now() + (first ? limits_.requestTime : limits_.keepAliveTimeout);
    for (;;) {
      if (stopping_) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idleUntil - Clock::now());
      if (left.count() <= 0) return false;
      if (Poll(socket_, POLLIN, std::min(left, kSlice))) break;
    }
  }
  // The clock starts once input is there, so idle time before a request is not charged to it.
  start_ = Clock::now();
  deadline_ = start_ + limits_.requestTime;
  // Head and body draw on one shared sum; there is no separate count for each here.
  budget_ = limits_.maxHeadBytes + limits_.maxBodyBytes;
  return true;
}

bool GuardedStream::WaitReadable() {
  // This limit starts afresh at each call, while deadline_ stays fixed for the request. A client
  // sending a byte now and then passes the first but still runs into the second.
  auto silentUntil = Clock::now() + limits_.readTimeout;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline_) {
      failure_ = Failure::kDeadline;
      return false;
    }
    if (now >= silentUntil) {
      failure_ = Failure::kDeadline;
      return false;
    }
    auto until = std::min(deadline_, silentUntil);
    // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin; the
    // extra millisecond prevents that.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                std::chrono::milliseconds(1);
    if (Poll(socket_, POLLIN, std::min(left, kSlice))) return true;
    // A request half sent when the server stops is not waited for.
    if (stopping_) {
      failure_ = Failure::kStopping;
      return false;
    }
  }
}

bool GuardedStream::is_readable() const {
  return bufferStart_ < bufferEnd_ || Poll(socket_, POLLIN, std::chrono::milliseconds(0));
}

bool GuardedStream::is_writable() const { return Poll(socket_, POLLOUT, limits_.writeTimeout); }

ssize_t GuardedStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (budget_ == 0) {
    failure_ = Failure::kTooLarge;
    return -1;
  }
  if (bufferStart_ == bufferEnd_) {
    if (!WaitReadable()) return -1;
    ssize_t got = 0;
    do {
      got = ::recv(socket_, buffer_, sizeof buffer_, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // An orderly close returns 0 and a socket error -1, but both are recorded as kClosed.
      failure_ = Failure::kClosed;
      return got < 0 ? -1 : 0;
    }
    bufferStart_ = 0;
    bufferEnd_ = static_cast<std::size_t>(got);
  }
  // All three values are above zero here, so a read makes progress. With size 4096, 300 bytes
  // buffered and 100 of budget, 100 are handed over and 200 stay in the buffer.
  std::size_t count = std::min({size, bufferEnd_ - bufferStart_, budget_});
  std::memcpy(ptr, buffer_ + bufferStart_, count);
  bufferStart_ += count;
  budget_ -= count;
  return static_cast<ssize_t>(count);
}

ssize_t GuardedStream::write(const char* ptr, size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // The timeout covers each wait for room, not the whole write, and starts again after every
    // partial send.
    if (!Poll(socket_, POLLOUT, limits_.writeTimeout)) return -1;
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // by default ends the process.
    ssize_t sent = ::send(socket_, ptr + done, size - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return -1;
    done += static_cast<std::size_t>(sent);
  }
  written_ += done;
  return static_cast<ssize_t>(done);
}

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // When the lookup fails, `ip` and `port` are left as the caller set them.
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

}  // namespace fleet::web
