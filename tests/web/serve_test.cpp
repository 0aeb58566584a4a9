// hmpc fleet serve as a user starts it: the addresses and token files it
// refuses at start, the startup line, one log line per request, and a
// clean stop on SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/case_printer.h"
#include "tests/web/running_server.h"
#include "tests/web/serve_process.h"
#include "tests/web/test_fleet.h"

namespace {

using testing_support::PrintTo;
using web_testing::ServeProcess;
using web_testing::TestFleet;

struct RefusedStart {
  const char* name;
  std::vector<std::string> arguments;  // after --db STORE
  int exitCode;
  const char* message;
};

class RefusedStarts : public testing::TestWithParam<RefusedStart> {};

TEST_P(RefusedStarts, EndAtOnceWithAMessage) {
  const RefusedStart& c = GetParam();
  TestFleet fleet;
  testing_support::TempFolder files;
  files.Write("short-token", "abc\n");
  std::vector<std::string> arguments = {"serve", "--db", fleet.location()};
  for (const std::string& argument : c.arguments)
    arguments.push_back(argument == "SHORT" ? (files.path() / "short-token").string() : argument);
  ServeProcess serve(arguments);
  EXPECT_EQ(serve.port(), -1) << serve.log();
  EXPECT_EQ(serve.Wait(), c.exitCode) << serve.log();
  const std::string& log = serve.log();
  // On the first line, which names the command.
  EXPECT_LT(log.find(c.message), log.find('\n')) << log;
  EXPECT_EQ(log.rfind("hmpc", 0), 0U) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedStarts,
    testing::Values(
        RefusedStart{"EveryAddressWithoutToken",
                     {"--listen", "0.0.0.0:8080"},
                     64,
                     "0.0.0.0 is reachable from other machines: give --token-file FILE"},
        RefusedStart{"LanAddressWithoutToken",
                     {"--listen", "192.168.1.5:8080"},
                     64,
                     "192.168.1.5 is reachable from other machines"},
        RefusedStart{"Ipv6AnyWithoutToken",
                     {"--listen", "[::]:8080"},
                     64,
                     ":: is reachable from other machines"},
        RefusedStart{"NotAnAddress", {"--listen", "8080"}, 64, "is not ADDR:PORT"},
        RefusedStart{
            "HostName", {"--listen", "fleet.example:80"}, 64, "is not an IPv4 or IPv6 address"},
        RefusedStart{"MissingTokenFile",
                     {"--token-file", "/nonexistent/token"},
                     78,
                     "cannot read the token file /nonexistent/token"},
        RefusedStart{"ShortToken", {"--token-file", "SHORT"}, 78, "shorter than 16 characters"},
        RefusedStart{"StrayArgument", {"extra"}, 64, "unexpected argument 'extra'"}),
    testing_support::CaseName());

struct StopCase {
  const char* name;
  int signal;
  const char* said;
};

class Stops : public testing::TestWithParam<StopCase> {};

TEST_P(Stops, OnTheSignalWithExitZero) {
  TestFleet fleet;
  ServeProcess serve({"serve", "--db", fleet.location(), "--listen", "127.0.0.1:0"});
  ASSERT_GT(serve.port(), 0) << serve.log();
  EXPECT_NE(serve.log().find("hmpc fleet serve: " + fleet.location()), std::string::npos)
      << serve.log();
  EXPECT_EQ(web_testing::Get(serve.port(), "/pcs?q=cpu~486").status, 200);
  EXPECT_EQ(web_testing::Get(serve.port(), "/pc/nobody.json").status, 404);
  serve.Signal(GetParam().signal);
  EXPECT_EQ(serve.Wait(), 0) << serve.log();
  const std::string& log = serve.log();
  EXPECT_NE(log.find("127.0.0.1 GET /pcs?q=cpu~486 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1 GET /pc/nobody.json 404 "), std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().said), std::string::npos) << log;
  EXPECT_NE(log.find("hmpc fleet serve: stopped\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, Stops,
                         testing::Values(StopCase{"Interrupt", SIGINT, "SIGINT, stopping"},
                                         StopCase{"Terminate", SIGTERM, "SIGTERM, stopping"}),
                         testing_support::CaseName());

TEST(Serve, WithATokenFileOnLoopbackAsksForIt) {
  TestFleet fleet;
  testing_support::TempFolder files;
  auto token = files.Write("token", "0123456789abcdef-serve\n");
  ServeProcess serve({"serve", "--db", fleet.location(), "--listen", "127.0.0.1:0", "--token-file",
                      token.string()});
  ASSERT_GT(serve.port(), 0) << serve.log();
  EXPECT_NE(serve.log().find("(token required)"), std::string::npos);
  EXPECT_EQ(web_testing::Get(serve.port(), "/pcs.json").status, 401);
  EXPECT_EQ(web_testing::Get(serve.port(), "/pcs.json",
                             "Authorization: Bearer 0123456789abcdef-serve\r\n")
                .status,
            200);
}

}  // namespace
