#include "tests/web/site_server.h"

#include <cctype>

namespace web_testing {

SiteServer::SiteServer(std::optional<std::string> token, const std::string& backend,
                       std::chrono::milliseconds pageLifetime)
    : fleet_(backend), stores_(fleet_.location()) {
  running_ = std::make_unique<RunningServer>(
      fleet::web::ConnectionLimits{}, [&](fleet::web::GuardedServer& server) {
        site_ = std::make_unique<fleet::web::FleetSite>(server, stores_, token, pageLifetime);
      });
}

std::string Body(const RawReply& reply) {
  auto end = reply.text.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.text.substr(end + 4);
}

std::string Header(const RawReply& reply, const std::string& name) {
  std::string head = reply.text.substr(0, reply.text.find("\r\n\r\n"));
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string wanted = "\r\n";
  for (char c : name) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  wanted += ": ";
  auto at = lower.find(wanted);
  if (at == std::string::npos) return "";
  auto start = at + wanted.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace web_testing
