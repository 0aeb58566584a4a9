#include "fleet/web/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "fleet/web/escape.h"
#include "fleet/web/guarded_stream.h"

namespace fleet::web {
namespace {

// The stream of the connection this worker thread serves: the logger
// takes the request's start from it.
thread_local const GuardedStream* currentStream = nullptr;

// A request target in the log is cut at this.
constexpr std::size_t kLoggedTargetBytes = 200;

// What is sent when a client ran out of time or bytes before the library
// could read a request to answer. The library answers everything else.
void AnswerFailure(GuardedStream& stream) {
  const char* answer = stream.failure() == GuardedStream::Failure::kDeadline
                           ? "HTTP/1.1 408 Request Timeout\r\n"
                           : "HTTP/1.1 400 Bad Request\r\n";
  std::string text = std::string(answer) +
                     "Connection: close\r\nContent-Length: 0\r\n"
                     "X-Content-Type-Options: nosniff\r\n\r\n";
  stream.write(text.data(), text.size());
}

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits, std::FILE* log)
    : limits_(limits), log_(log) {
  std::size_t threads = limits_.threads;
  new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  set_payload_max_length(limits_.maxBodyBytes);
  set_keep_alive_max_count(limits_.keepAliveRequests);
  set_tcp_nodelay(true);
  set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    LogRequest(request, response.status);
  });
}

int GuardedServer::Bind(const std::string& host, int port) {
  if (port == 0) return bind_to_any_port(host);
  return bind_to_port(host, port) ? port : -1;
}

bool GuardedServer::Serve() { return listen_after_bind(); }

void GuardedServer::Stop() {
  stopping_ = true;
  stop();
}

void GuardedServer::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex_);
  std::fprintf(log_, "%s\n", line.c_str());
  std::fflush(log_);
}

void GuardedServer::LogRequest(const httplib::Request& request, int status) {
  double milliseconds = 0;
  if (currentStream != nullptr)
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             currentStream->requestStart())
                       .count();
  std::string target = request.target.size() > kLoggedTargetBytes
                           ? request.target.substr(0, kLoggedTargetBytes) + "..."
                           : request.target;
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.1f ms", milliseconds);
  Log(EscapeForLog(request.remote_addr) + " " + EscapeForLog(request.method) + " " +
      EscapeForLog(target) + " " + std::to_string(status) + " " + timing);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  GuardedStream stream(sock, limits_, stopping_);
  currentStream = &stream;
  bool served = false;
  for (std::size_t count = limits_.keepAliveRequests; count > 0; --count) {
    if (!stream.AwaitRequest(count == limits_.keepAliveRequests)) break;
    bool closed = false;
    served = process_request(stream, count == 1 || stopping_, closed, nullptr);
    if (!served) {
      if (!stream.responded() && stream.failure() != GuardedStream::Failure::kClosed &&
          stream.failure() != GuardedStream::Failure::kNone) {
        AnswerFailure(stream);
        httplib::Request unread;
        stream.get_remote_ip_and_port(unread.remote_addr, unread.remote_port);
        unread.method = "-";
        unread.target = "-";
        LogRequest(unread, stream.failure() == GuardedStream::Failure::kDeadline ? 408 : 400);
      }
      break;
    }
    if (closed || stopping_) break;
  }
  currentStream = nullptr;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace fleet::web
