// The fleet's pages over HTTP on a real SQLite store: every page in HTML
// and as JSON (the same members as hmpc fleet ... --json prints), sorting,
// pages, filters, the hostile report shown as text, the headers of every
// answer, read-only methods, and the token rules.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "fleet/web/escape.h"
#include "tests/support/case_printer.h"
#include "tests/web/site_server.h"

namespace {

using nlohmann::json;
using testing_support::PrintTo;
using testing_support::Quoted;
using web_testing::Body;
using web_testing::Get;
using web_testing::Header;
using web_testing::kDefaultPc;
using web_testing::kHostileCard;
using web_testing::kHostileSerial;
using web_testing::SiteServer;

std::string PcPath(const std::string& name, const std::string& rest = "") {
  return "/pc/" + fleet::web::EncodeUrlComponent(name) + rest;
}

// What `hmpc fleet ARGUMENTS --json` prints for the same store.
json FleetJson(const SiteServer& site, const std::string& arguments) {
  auto run = testing_support::RunCommand(Quoted(testing_support::BinDir() / "hmpc") + " fleet " +
                                         arguments + " --json --db " +
                                         Quoted(site.fleet().location()) + " 2>/dev/null");
  EXPECT_EQ(run.exitCode, 0) << arguments << ": " << run.output;
  return json::parse(run.output);
}

json PageJson(const SiteServer& site, const std::string& path, int status = 200) {
  auto reply = Get(site.port(), path);
  EXPECT_EQ(reply.status, status) << path << "\n" << reply.text.substr(0, 500);
  EXPECT_EQ(Header(reply, "Content-Type"), "application/json") << path;
  return json::parse(Body(reply));
}

// One site per backend for the whole program, made when first needed.
class Sites : public testing::Environment {
 public:
  static SiteServer* For(const std::string& backend) {
    auto& site = sites_[backend];
    if (!site) site = std::make_unique<SiteServer>(std::nullopt, backend);
    return site.get();
  }
  void TearDown() override { sites_.clear(); }

 private:
  static std::map<std::string, std::unique_ptr<SiteServer>> sites_;
};
std::map<std::string, std::unique_ptr<SiteServer>> Sites::sites_;
testing::Environment* const kSites = testing::AddGlobalTestEnvironment(new Sites);

// The tests of the pages run on each backend.
template <class Case>
class OnBackends : public testing::TestWithParam<std::tuple<std::string, Case>> {
 protected:
  void SetUp() override {
    std::string why = web_testing::BackendUnavailable(backend());
    if (!why.empty()) GTEST_SKIP() << why;
    site_ = Sites::For(backend());
  }
  const std::string& backend() const { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
  SiteServer* site_ = nullptr;
};

struct NoCase {
  const char* name = "";
};

class Site : public OnBackends<NoCase> {};

const auto kBackends = testing::Values(std::string("sqlite"), std::string("postgresql"));

struct BackendAndCaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<std::tuple<std::string, Case>>& info) const {
    std::string name = std::get<1>(info.param).name;
    return std::get<0>(info.param) + (name.empty() ? "" : "_" + name);
  }
};

struct JsonCase {
  const char* name;
  std::string path;       // the page's .json address
  std::string arguments;  // the same as an hmpc fleet command
};

class PageJsonTable : public OnBackends<JsonCase> {};

TEST_P(PageJsonTable, IsWhatTheCommandPrints) {
  const JsonCase& c = param();
  json page = PageJson(*site_, c.path);
  if (page.is_object()) page.erase("history");
  EXPECT_EQ(page, FleetJson(*site_, c.arguments)) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageJsonTable,
    testing::Combine(
        kBackends,
        testing::Values(
            JsonCase{"List", "/pcs.json?per=500", "list"},
            JsonCase{"ListSorted", "/pcs.json?sort=memory&order=desc",
                     "list --sort memory --reverse"},
            JsonCase{"ListPage", "/pcs.json?per=2&page=2&sort=mhz",
                     "list --sort mhz --limit 2 --offset 2"},
            JsonCase{"Find", "/pcs.json?q=memory%3C100%20cpu~486", "find 'memory<100' cpu~486"},
            JsonCase{"FindQuoted", "/pcs.json?q=cpu~%22Pentium%20II%22",
                     "find 'cpu~\"Pentium II\"'"},
            JsonCase{"Pc", PcPath(kDefaultPc, ".json"), std::string("show --raw ") + kDefaultPc},
            JsonCase{"PcRun", PcPath(kDefaultPc, ".json?run=1"),
                     std::string("show --raw --run 1 ") + kDefaultPc},
            JsonCase{"Diff", PcPath(kDefaultPc, "/diff.json"), std::string("diff ") + kDefaultPc},
            JsonCase{"DiffRuns", PcPath(kDefaultPc, "/diff.json?from=2&to=1"),
                     std::string("diff ") + kDefaultPc + " 2 1"},
            JsonCase{"Device", "/device.json?q=card~Realtek", "find --holders card~Realtek"},
            JsonCase{"Changes", "/changes.json", "changes"})),
    BackendAndCaseName());

TEST_P(Site, PcJsonCarriesTheHistoryAsTheCommandPrintsIt) {
  json page = PageJson(*site_, PcPath(kDefaultPc, ".json"));
  EXPECT_EQ(page["history"], FleetJson(*site_, std::string("history ") + kDefaultPc));
  EXPECT_EQ(page["history"].size(), 2U);
}

TEST_P(Site, AcceptHeaderGivesTheSameJsonAtThePagesAddress) {
  for (std::string path : {std::string("/pcs"), PcPath(kDefaultPc), PcPath(kDefaultPc, "/diff"),
                           std::string("/changes"), std::string("/device?q=card~Realtek")}) {
    auto reply = Get(site_->port(), path, "Accept: application/json\r\n");
    EXPECT_EQ(reply.status, 200) << path;
    std::string suffixed =
        path.find('?') == std::string::npos
            ? path + ".json"
            : path.substr(0, path.find('?')) + ".json" + path.substr(path.find('?'));
    EXPECT_EQ(json::parse(Body(reply)), PageJson(*site_, suffixed)) << path;
  }
}

struct HtmlCase {
  const char* name;
  std::string path;
  std::vector<std::string> shows;  // pieces of HTML the page holds
  int status = 200;
};

class PageHtmlTable : public OnBackends<HtmlCase> {};

TEST_P(PageHtmlTable, ShowsTheStoresData) {
  const HtmlCase& c = param();
  auto reply = Get(site_->port(), c.path);
  EXPECT_EQ(reply.status, c.status) << c.path;
  EXPECT_EQ(Header(reply, "Content-Type"), "text/html; charset=utf-8");
  std::string body = Body(reply);
  EXPECT_EQ(body.rfind("<!DOCTYPE html>", 0), 0U);
  for (const std::string& piece : c.shows)
    EXPECT_NE(body.find(piece), std::string::npos) << piece << " not in " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageHtmlTable,
    testing::Combine(
        kBackends,
        testing::Values(
            HtmlCase{"List",
                     "/pcs",
                     {"<table class=\"pcs\"", ">NC98-114052</a>", ">Pentium III<", "6 PCs"}},
            HtmlCase{"ListFiltered", "/pcs?q=cpu~486", {"1 PC,", ">486<"}},
            HtmlCase{"ListBadFilter", "/pcs?q=colour%3Dblue", {"role=\"alert\"", "colour"}, 400},
            HtmlCase{
                "Pc",
                PcPath(kDefaultPc),
                {"<h1>NC98-114052</h1>", "id=\"history\"", "Memory Size: 256 Mb",
                 "<pre class=\"raw\"",
                 "<a href=\"/device?q=card~%22Adaptec%20AHA-2940UW%22\">Adaptec AHA-2940UW</a>"}},
            HtmlCase{
                "PcFirstRun", PcPath(kDefaultPc, "?run=1"), {"Memory Size: 128 Mb", "Realtek"}},
            HtmlCase{"Diff",
                     PcPath(kDefaultPc, "/diff"),
                     {"<tr class=\"changed\">", "<del>128</del>", "<ins>256</ins>",
                      "<tr class=\"removed\">", "Realtek RTL8139 Fast Ethernet"}},
            HtmlCase{"Device",
                     "/device?q=card~Realtek",
                     {"id=\"holders\"", "<tr class=\"gone\"><td><a href=\"/pc/NC98-114052\">",
                      "10EC:8029", "run 1", ">removed<"}},
            HtmlCase{"DeviceEmpty", "/device", {"<form class=\"search\""}},
            HtmlCase{"Changes", "/changes", {"id=\"changes\"", "run 1 \xE2\x86\x92 run 2"}},
            HtmlCase{"ListSortLinks",
                     "/pcs?sort=memory&order=desc",
                     {"aria-sort=\"descending\"", "href=\"/pcs?sort=memory&amp;order=asc\""}})),
    BackendAndCaseName());

TEST_P(Site, ShowsTheHostileReportAsTextOnly) {
  std::string name = kHostileSerial;
  auto list = Body(Get(site_->port(), "/pcs"));
  auto pc = Body(Get(site_->port(), PcPath(name)));
  ASSERT_NE(pc.find("<h1>&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;</h1>"),
            std::string::npos)
      << pc.substr(0, 2000);
  EXPECT_NE(list.find("href=\"/pc/%3Cscript%3Edocument%2Etitle%3D%27pwned%27%3C%2Fscript%3E\""),
            std::string::npos);
  for (const std::string& page : {list, pc}) {
    // The one script element of every page is the site's own.
    std::size_t scripts = 0;
    for (auto at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1))
      ++scripts;
    EXPECT_EQ(scripts, 1U);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript:"), std::string::npos);
  }
  EXPECT_NE(
      pc.find("&quot;&gt;&lt;img src=x onerror=&quot;document.body.dataset.pwned=1&quot;&gt;"),
      std::string::npos);
  EXPECT_NE(pc.find("javascript:document.body.dataset.pwned=2"), std::string::npos);
  // Code page 437 graphics as Unicode, the control character made visible.
  EXPECT_NE(
      pc.find("Nordlake \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93 "
              "\xE2\x90\x81 Corp."),
      std::string::npos);
}

TEST_P(Site, EveryAnswerCarriesTheSecurityHeaders) {
  for (std::string path : {"/pcs", "/pcs.json", "/static/style.css", "/nowhere", "/pc/none",
                           "/pcs?page=x", "/static/%2e%2e/x"}) {
    auto reply = Get(site_->port(), path);
    std::string policy = Header(reply, "Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << path;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << path;
    EXPECT_EQ(Header(reply, "X-Content-Type-Options"), "nosniff") << path;
  }
  EXPECT_EQ(Header(Get(site_->port(), "/pcs"), "Cache-Control"), "no-cache");
}

struct StatusCase {
  const char* name;
  std::string request;  // a whole request
  int status;
};

class StatusTable : public OnBackends<StatusCase> {};

TEST_P(StatusTable, AnswersWithTheStatus) {
  auto reply = web_testing::Exchange(site_->port(), {param().request});
  EXPECT_EQ(reply.status, param().status) << reply.text.substr(0, 400);
}

std::string Request(const std::string& method, const std::string& path) {
  return method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StatusTable,
    testing::Combine(
        kBackends,
        testing::Values(
            StatusCase{"Root", Request("GET", "/"), 302},
            StatusCase{"Head", Request("HEAD", "/pcs"), 200},
            StatusCase{"StaticScript", Request("GET", "/static/app.js"), 200},
            StatusCase{"UnknownStatic", Request("GET", "/static/passwd"), 404},
            StatusCase{"UnknownPc", Request("GET", "/pc/nobody"), 404},
            StatusCase{"UnknownRun", Request("GET", PcPath(kDefaultPc, "?run=9")), 404},
            StatusCase{"UnknownDiffRun", Request("GET", PcPath(kDefaultPc, "/diff?from=1&to=9")),
                       404},
            StatusCase{"BadRun", Request("GET", PcPath(kDefaultPc, "?run=-1")), 400},
            StatusCase{"UnknownPage", Request("GET", "/admin"), 404},
            StatusCase{"BadSort", Request("GET", "/pcs?sort=price"), 400},
            StatusCase{"BadFilterJson", Request("GET", "/pcs.json?q=memory%3Cmany"), 400},
            StatusCase{"LongFilter", Request("GET", "/pcs?q=" + std::string(2000, 'x')), 400},
            StatusCase{"EightKilobyteFilter", Request("GET", "/pcs?q=" + std::string(8192, 'x')),
                       414},
            StatusCase{"Post", Request("POST", "/pcs"), 405},
            StatusCase{"Put", Request("PUT", PcPath(kDefaultPc)), 405},
            StatusCase{"Delete", Request("DELETE", PcPath(kDefaultPc)), 405},
            StatusCase{"LoginWithoutToken", Request("GET", "/login"), 302})),
    BackendAndCaseName());

INSTANTIATE_TEST_SUITE_P(Backends, Site, testing::Combine(kBackends, testing::Values(NoCase{})),
                         BackendAndCaseName());

TEST(SitePages, AreAtMostTheirLifetimeBehindTheStore) {
  SiteServer site(std::nullopt, "sqlite", std::chrono::milliseconds(500));
  auto total = [&](const std::string& path) {
    return json::parse(Body(Get(site.port(), path)))["total"].get<int>();
  };
  int before = total("/pcs.json");
  testing_support::TempFolder files;
  std::string bytes = web_testing::DefaultReport();
  bytes.replace(bytes.find("NC98-114052"), 11, "EXTRA-00001");  // a PC of its own
  auto report = files.Write("extra.txt", bytes);
  auto add = testing_support::RunCommand(Quoted(testing_support::BinDir() / "hmpc") +
                                         " fleet add --name extra --db " +
                                         Quoted(site.fleet().location()) + " " + Quoted(report));
  ASSERT_EQ(add.exitCode, 0) << add.output;
  EXPECT_EQ(total("/pcs.json"), before) << "kept for its lifetime";
  EXPECT_EQ(total("/pcs.json?per=49"), before + 1) << "another address is another answer";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(total("/pcs.json"), before + 1);
}

// The token: every page needs it, as a bearer header or the login's
// cookie; the login page and the static files do not.
class TokenSite : public testing::Test {
 protected:
  static constexpr const char* kToken = "k3y-0123456789abcdef";
  static void SetUpTestSuite() { site_ = new SiteServer(std::string(kToken)); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  static SiteServer* site_;
};
SiteServer* TokenSite::site_ = nullptr;

TEST_F(TokenSite, RefusesPagesWithoutTheToken) {
  auto page = Get(site_->port(), "/pcs?q=cpu~486");
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(Header(page, "Location"), "/login?next=%2Fpcs%3Fq%3Dcpu~486");
  auto data = Get(site_->port(), "/pcs.json");
  EXPECT_EQ(data.status, 401);
  EXPECT_EQ(Header(data, "WWW-Authenticate"), "Bearer");
  for (std::string offered : {"Authorization: Bearer wrong-0123456789abcd\r\n",
                              "Authorization: Bearer k3y-0123456789abcdeF\r\n",
                              "Authorization: Bearer k3y-0123456789abcde\r\n",
                              "Cookie: hmpc_token=k3y\r\n", "Authorization: Basic azN5\r\n"})
    EXPECT_EQ(Get(site_->port(), "/pcs.json", offered).status, 401) << offered;
  EXPECT_EQ(Get(site_->port(), "/login").status, 200);
  EXPECT_EQ(Get(site_->port(), "/static/style.css").status, 200);
}

TEST_F(TokenSite, TakesItAsABearerHeaderOrACookieAndCachesNothing) {
  for (std::string offered : {std::string("Authorization: Bearer ") + kToken + "\r\n",
                              std::string("Cookie: a=b; hmpc_token=") + kToken + "\r\n"}) {
    auto reply = Get(site_->port(), PcPath(kDefaultPc), offered);
    EXPECT_EQ(reply.status, 200) << offered;
    EXPECT_EQ(Header(reply, "Cache-Control"), "no-store");
  }
  // The server's own memory of that page answers no one without the token.
  EXPECT_EQ(Get(site_->port(), PcPath(kDefaultPc)).status, 303);
  EXPECT_EQ(Get(site_->port(), PcPath(kDefaultPc, ".json")).status, 401);
}

TEST_F(TokenSite, LoginFormSetsTheCookieAndGoesOnlyToPathsOfThisServer) {
  auto post = [&](const std::string& form) {
    return web_testing::Exchange(
        site_->port(), {"POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(form.size()) + "\r\n\r\n" + form});
  };
  auto good = post(std::string("token=") + kToken + "&next=%2Fchanges");
  EXPECT_EQ(good.status, 303);
  EXPECT_EQ(Header(good, "Location"), "/changes");
  std::string cookie = Header(good, "Set-Cookie");
  EXPECT_EQ(cookie.rfind(std::string("hmpc_token=") + kToken + ";", 0), 0U) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  for (std::string elsewhere :
       {"%2F%2Fevil.example%2F", "https%3A%2F%2Fevil.example", "%2F%5Cevil.example"})
    EXPECT_EQ(Header(post(std::string("token=") + kToken + "&next=" + elsewhere), "Location"),
              "/pcs")
        << elsewhere;
  auto wrong = post("token=guess&next=%2Fpcs");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(Header(wrong, "Set-Cookie"), "");
}

}  // namespace
