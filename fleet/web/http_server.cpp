#include "fleet/web/http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "fleet/web/escape.h"
#include "fleet/web/guarded_stream.h"
#include "fleet/web/route.h"

namespace fleet::web {
namespace {

// The stream of the connection this worker thread serves: the logger
// takes the request's start from it, and leaves the status it logged.
thread_local const GuardedStream* currentStream = nullptr;
thread_local int lastStatus = 0;

// Answers after which the rest of what the client sent is not read as a
// next request: the connection closes.
bool EndsConnection(int status) {
  return status == 400 || status == 408 || (status >= 411 && status <= 431);
}

// Closes a connection whose client may still be sending: the answer is
// sent first, then what arrives is read and dropped for a moment, so that
// the close does not reset the connection before the client read it.
void CloseLingering(int socket) {
  ::shutdown(socket, SHUT_WR);
  char sink[4096];
  std::size_t dropped = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (dropped < (1U << 20) && std::chrono::steady_clock::now() < until) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    ssize_t got = ::recv(socket, sink, sizeof sink, 0);
    if (got <= 0) break;
    dropped += static_cast<std::size_t>(got);
  }
}

// Connections waiting to be accepted.
constexpr int kListenQueue = 1024;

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
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (request.headers.size() > limits_.maxHeaders) {
      response.status = 431;
      return HandlerResponse::Handled;
    }
    if (!ParseRoute(request.target)) {
      response.status = 400;
      return HandlerResponse::Handled;
    }
    // A body is refused before it is read: the library would read it whole.
    if (request.has_header("Transfer-Encoding")) {
      response.status = 411;
      return HandlerResponse::Handled;
    }
    if (request.get_header_value<std::uint64_t>("Content-Length") > limits_.maxBodyBytes) {
      response.status = 413;
      return HandlerResponse::Handled;
    }
    return admission_ ? admission_(request, response) : HandlerResponse::Unhandled;
  });
  // A handler's failure is logged here and answered with a bare 500; the
  // library would otherwise put the exception's text in a header.
  set_exception_handler(
      [this](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(std::move(failure));
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        Log("internal error: " + EscapeForLog(what));
        response.status = 500;
        response.set_content("internal error\n", "text/plain; charset=utf-8");
      });
  set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    LogRequest(request, response.status);
  });
}

int GuardedServer::Bind(const std::string& host, int port) {
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // The library listens with a queue of 5: a crowd of clients connecting
  // at once would see its connections dropped and retried a second later.
  if (bound > 0) ::listen(svr_sock_, kListenQueue);
  return bound;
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
  lastStatus = status;
  Log(EscapeForLog(request.remote_addr) + " " + EscapeForLog(request.method) + " " +
      EscapeForLog(target) + " " + std::to_string(status) + " " + timing);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  GuardedStream stream(sock, limits_, stopping_);
  currentStream = &stream;
  bool served = false;
  bool linger = false;
  for (std::size_t count = limits_.keepAliveRequests; count > 0; --count) {
    if (!stream.AwaitRequest(count == limits_.keepAliveRequests)) break;
    bool closed = false;
    lastStatus = 0;
    served = process_request(stream, count == 1 || stopping_, closed, nullptr);
    if (EndsConnection(lastStatus)) {
      linger = true;
      break;
    }
    if (!served) {
      linger = true;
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
  if (linger) CloseLingering(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace fleet::web
