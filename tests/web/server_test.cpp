// The server's own limits, over real loopback connections: a client that
// is slow, sends too many or too large headers, announces a huge body, or
// asks for a path with .. or a NUL byte gets an error status and its
// connection closed, while another client is answered as usual; a stop
// lets the request under way finish; every request is one log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "tests/web/running_server.h"

namespace {

using fleet::web::ConnectionLimits;
using fleet::web::GuardedServer;
using testing_support::PrintTo;
using web_testing::Exchange;
using web_testing::Get;
using web_testing::RunningServer;

ConnectionLimits TestLimits() {
  ConnectionLimits limits;
  limits.requestTime = std::chrono::milliseconds(1500);
  limits.readTimeout = std::chrono::milliseconds(1000);
  limits.keepAliveTimeout = std::chrono::milliseconds(500);
  limits.threads = 8;
  return limits;
}

void Hello(GuardedServer& server) {
  server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("hi", "text/plain");
  });
  server.Get("/fail", [](const httplib::Request&, httplib::Response&) {
    throw std::runtime_error("secret detail");
  });
  server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    response.set_content("done", "text/plain");
  });
}

class Server : public testing::Test {
 protected:
  RunningServer running_{TestLimits(), Hello};
};

TEST_F(Server, AnswersAndLogsOneLinePerRequest) {
  auto reply = Get(running_.port(), "/hello");
  EXPECT_EQ(reply.status, 200) << reply.text;
  EXPECT_NE(reply.text.find("\r\n\r\nhi"), std::string::npos) << reply.text;
  EXPECT_EQ(Get(running_.port(), "/nothing").status, 404);
  std::string log = running_.StopAndLog();
  EXPECT_NE(log.find("127.0.0.1 GET /hello 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1 GET /nothing 404 "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms\n"), std::string::npos) << log;
}

struct BadRequest {
  const char* name;
  std::string request;
  int status;
};

std::string ManyHeaders(int count, std::size_t valueBytes) {
  std::string request = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < count; ++i)
    request += "X-Field-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
  return request + "\r\n";
}

class BadRequests : public testing::TestWithParam<BadRequest> {};

TEST_P(BadRequests, GetAnErrorStatusAndCostTheOthersNothing) {
  RunningServer running(TestLimits(), Hello);
  auto reply = Exchange(running.port(), {GetParam().request});
  EXPECT_EQ(reply.status, GetParam().status) << reply.text.substr(0, 300);
  EXPECT_EQ(Get(running.port(), "/hello").status, 200);
  std::string log = running.StopAndLog();
  EXPECT_NE(log.find(" " + std::to_string(GetParam().status) + " "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, BadRequests,
    testing::Values(
        BadRequest{"TenThousandHeaders", ManyHeaders(10000, 8), 400},
        BadRequest{"HundredHeaders", ManyHeaders(100, 4), 431},
        BadRequest{"HugeHeader", ManyHeaders(1, 40000), 400},
        BadRequest{"GigabyteBody",
                   "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n", 413},
        BadRequest{"ChunkedBody",
                   "POST /hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "40000000\r\n",
                   411},
        BadRequest{"DotDot", "GET /static/../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadRequest{"EncodedDotDot", "GET /static/%2e%2E/x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadRequest{"Nul", "GET /hello%00.css HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadRequest{"BadEscape", "GET /hello%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        BadRequest{"LongAddress", "GET /hello?q=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
                   414}),
    testing_support::CaseName());

TEST_F(Server, AnswersAFailedHandlerWithA500AndLogsWhy) {
  auto reply = Get(running_.port(), "/fail");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.text.find("secret detail"), std::string::npos) << reply.text;
  EXPECT_EQ(Get(running_.port(), "/hello").status, 200);
  EXPECT_NE(running_.StopAndLog().find("internal error: secret detail\n"), std::string::npos);
}

TEST_F(Server, CutsOffAClientThatSendsAByteAtATimeWhileOthersAreAnswered) {
  std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: 1\r\n\r\n";
  std::vector<std::string> bytes;
  for (char c : request) bytes.emplace_back(1, c);
  auto slow = std::async(std::launch::async, [&] {
    return Exchange(running_.port(), bytes, std::chrono::milliseconds(150));
  });
  // While the slow client is still sending, others are served.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(running_.port(), "/hello").status, 200);
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the slow client was done before the others were answered";
  auto reply = slow.get();
  EXPECT_EQ(reply.status, 408) << reply.text;
  EXPECT_NE(running_.StopAndLog().find(" 408 "), std::string::npos);
}

TEST_F(Server, ClosesAConnectionThatSendsNothing) {
  auto reply = Exchange(running_.port(), {}, std::chrono::milliseconds(0), std::chrono::seconds(8));
  EXPECT_EQ(reply.text, "");
  EXPECT_EQ(Get(running_.port(), "/hello").status, 200);
}

TEST_F(Server, KeepsAConnectionForSeveralRequests) {
  std::string one = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  auto reply = Exchange(running_.port(),
                        {one, one,
                         one + "GET /hello HTTP/1.1\r\nHost: x\r\n"
                               "Connection: close\r\n\r\n"},
                        std::chrono::milliseconds(50));
  std::size_t answers = 0;
  for (std::size_t at = reply.text.find("HTTP/1.1 200"); at != std::string::npos;
       at = reply.text.find("HTTP/1.1 200", at + 1))
    ++answers;
  EXPECT_EQ(answers, 4U) << reply.text;
}

TEST_F(Server, QueuesACrowdOfConnectionsInsteadOfDroppingThem) {
  if (!std::filesystem::exists("/usr/bin/ss")) GTEST_SKIP() << "ss (iproute2) is not installed";
  // ss shows a listening socket's queue length in its third column.
  auto listing =
      testing_support::RunCommand("ss -ltnH 'sport = :" + std::to_string(running_.port()) + "'");
  std::istringstream columns(listing.output);
  std::string state, waiting, queue;
  columns >> state >> waiting >> queue;
  EXPECT_EQ(state, "LISTEN") << listing.output;
  EXPECT_EQ(queue, "1024") << listing.output;
}

TEST_F(Server, StopLetsTheRequestUnderWayFinish) {
  auto slow = std::async(std::launch::async, [&] { return Get(running_.port(), "/slow"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  running_.StopAndLog();
  auto reply = slow.get();
  EXPECT_EQ(reply.status, 200) << reply.text;
  EXPECT_NE(reply.text.find("done"), std::string::npos);
  EXPECT_EQ(Get(running_.port(), "/hello").status, 0) << "a stopped server still answered";
}

}  // namespace
