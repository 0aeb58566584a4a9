// The pages in a real browser: Debian's Chromium, headless, loads the PC
// list of a test fleet, the list filtered through its search box's
// address, a PC, a diff and the hostile PC; the DOM after the scripts ran
// is checked, and a screenshot of each page is kept in the build tree
// (build/screenshots/, `make screenshots`).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fleet/web/escape.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "tests/web/site_server.h"

namespace {

using testing_support::PrintTo;
using testing_support::Quoted;

const char* const kChromium = "/usr/bin/chromium";

// chromium with the flags of a quiet, private, headless run; the sandbox
// is left out only where it cannot work, when running as root.
std::string Chromium(const std::filesystem::path& profile, const std::string& what,
                     const std::string& url) {
  std::string command = std::string("timeout 90 ") + kChromium +
                        " --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --hide-scrollbars"
                        " --user-data-dir=" +
                        Quoted(profile);
  if (::geteuid() == 0) command += " --no-sandbox";
  return command + " " + what + " " + Quoted(url) + " 2>/dev/null";
}

struct BrowserCase {
  const char* name;
  std::string path;
  std::vector<std::string> dom;     // pieces the DOM holds after loading
  std::vector<std::string> absent;  // pieces it must not hold
  int width = 1280;
  int height = 900;
};

class Browser : public testing::TestWithParam<BrowserCase> {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::exists(kChromium)) site_ = new web_testing::SiteServer();
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    if (site_ == nullptr) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  }
  static web_testing::SiteServer* site_;
  testing_support::TempFolder profile_;
};
web_testing::SiteServer* Browser::site_ = nullptr;

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST_P(Browser, ShowsThePageAndRunsNoScriptOfAReport) {
  const BrowserCase& c = GetParam();
  std::string url = site_->Url(c.path);
  auto dump = testing_support::RunCommand(Chromium(profile_.path(), "--dump-dom", url));
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  const std::string& dom = dump.output;
  // The site's own script ran (so a report's would have had the chance).
  EXPECT_NE(dom.find("<html lang=\"en\" data-enhanced=\"yes\">"), std::string::npos)
      << dom.substr(0, 400);
  for (const std::string& piece : c.dom) EXPECT_NE(dom.find(piece), std::string::npos) << piece;
  for (const std::string& piece : c.absent) EXPECT_EQ(dom.find(piece), std::string::npos) << piece;
  EXPECT_EQ(dom.find("data-pwned"), std::string::npos) << "a report's script ran";
  EXPECT_EQ(dom.find("<title>pwned"), std::string::npos) << "a report's script ran";
  EXPECT_EQ(Count(dom, "<script"), 1U);
  EXPECT_EQ(Count(dom, "<img"), 0U);

  std::filesystem::path shots = HMPC_SCREENSHOT_DIR;
  std::filesystem::create_directories(shots);
  std::filesystem::path shot = shots / (std::string(c.name) + ".png");
  std::filesystem::remove(shot);
  auto screenshot = testing_support::RunCommand(
      Chromium(profile_.path(),
               "--window-size=" + std::to_string(c.width) + "," + std::to_string(c.height) +
                   " --screenshot=" + Quoted(shot),
               url));
  EXPECT_EQ(screenshot.exitCode, 0) << screenshot.output;
  EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0, 1000U) << shot;
}

std::string PcPath(const std::string& name, const std::string& rest = "") {
  return "/pc/" + fleet::web::EncodeUrlComponent(name) + rest;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Browser,
    testing::Values(
        BrowserCase{"Pcs",
                    "/pcs",
                    {"<p class=\"count\" id=\"count\">6 PCs, 1–6 shown</p>",
                     "<a href=\"/pc/NC98-114052\">NC98-114052</a>",
                     "<form class=\"search\" method=\"get\" action=\"/pcs\" role=\"search\">",
                     "name=\"q\""},
                    {}},
        BrowserCase{"PcsOnAPhone",
                    "/pcs?sort=memory&order=desc",
                    {"aria-sort=\"descending\""},
                    {},
                    390,
                    844},
        // What the search box sends when "cpu~486" is typed in it.
        BrowserCase{"PcsFiltered",
                    "/pcs?q=cpu%7E486&sort=name&order=asc",
                    {"1 PC, 1–1 shown", "<td>486</td>", "value=\"cpu~486\""},
                    {">NC98-114052<"}},
        BrowserCase{"Pc",
                    PcPath(web_testing::kDefaultPc),
                    {"<h1>NC98-114052</h1>", "<table class=\"rows\" id=\"history\">",
                     "Memory Size: 256 Mb", "<pre class=\"raw\" id=\"raw\">"},
                    {}},
        BrowserCase{"Diff",
                    PcPath(web_testing::kDefaultPc, "/diff?from=1&to=2"),
                    {"<tr class=\"changed\">", "<del>128</del>", "<ins>256</ins>",
                     "<tr class=\"removed\">"},
                    {}},
        BrowserCase{"HostilePc",
                    PcPath(web_testing::kHostileSerial),
                    {"<h1>&lt;script&gt;document.title='pwned'&lt;/script&gt;</h1>",
                     "\"&gt;&lt;img src=x onerror=\"document.body.dataset.pwned=1\"&gt;",
                     "Nordlake ╔═╗░▒▓ ␁ Corp."},
                    {"href=\"javascript:"}},
        BrowserCase{"Changes", "/changes", {"<ol class=\"changes\" id=\"changes\">"}, {}}),
    testing_support::CaseName());

}  // namespace
