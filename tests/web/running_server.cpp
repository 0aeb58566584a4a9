#include "tests/web/running_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace web_testing {

RunningServer::RunningServer(const fleet::web::ConnectionLimits& limits,
                             const std::function<void(fleet::web::GuardedServer&)>& setup,
                             const std::string& logFile) {
  log_ = logFile.empty() ? open_memstream(&logText_, &logSize_) : std::fopen(logFile.c_str(), "w");
  if (log_ == nullptr) throw std::runtime_error("cannot open the server's log");
  server_ = std::make_unique<fleet::web::GuardedServer>(limits, log_);
  setup(*server_);
  port_ = server_->Bind("127.0.0.1", 0);
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->Serve(); });
  // Serve() accepts once it runs; a connection made before waits in the
  // listen queue, so nothing more is needed here.
}

std::string RunningServer::StopAndLog() {
  if (!stopped_) {
    server_->Stop();
    thread_.join();
    stopped_ = true;
  }
  std::fflush(log_);
  return logText_ == nullptr ? std::string() : std::string(logText_, logSize_);
}

RunningServer::~RunningServer() {
  StopAndLog();
  std::fclose(log_);
  std::free(logText_);
}

RawReply Exchange(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause,
                  std::chrono::milliseconds wait) {
  RawReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  bool first = true;
  for (const std::string& piece : pieces) {
    if (!first && pause.count() > 0) std::this_thread::sleep_for(pause);
    first = false;
    std::size_t sent = 0;
    while (sent < piece.size()) {
      ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (sent < piece.size()) break;  // the server closed
  }
  auto until = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.text.rfind("HTTP/1.", 0) == 0 && reply.text.size() >= 12)
    reply.status = std::stoi(reply.text.substr(9, 3));
  return reply;
}

RawReply Get(int port, const std::string& path, const std::string& headers) {
  return Exchange(port, {"GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                         headers + "\r\n"});
}

}  // namespace web_testing
