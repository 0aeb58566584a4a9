/*
 * Answers the fleet's pages as HTML or JSON, from stores borrowed for the length of a request.
 * Admit checks the method and the token, Serve looks in the page cache, and Produce picks the page
 * by its path segments, builds its JSON and either sends that or renders HTML from it. Helpers
 * throw Refusal for bad input, and Produce turns it, like a StoreError, into an error answer in
 * the form the client asked for. Finish then sets the caching headers. Request threads share the
 * store pool and the page cache; the token does not change after construction.
 */
#include "fleet/web/site.h"

#include <charconv>

#include "fleet/query/filter.h"
#include "fleet/query/results.h"
#include "fleet/web/access.h"
#include "fleet/web/assets.h"
#include "fleet/web/escape.h"
#include "fleet/web/pages.h"
#include "fleet/web/route.h"

namespace fleet::web {
namespace {

using nlohmann::json;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr std::int64_t kDefaultChanges = 50;
// The upper limits are inclusive, and a larger number is refused rather than cut down: limit=1000
// is served, limit=1001 gets a 400.
constexpr std::int64_t kMaxChanges = 1000;
constexpr std::int64_t kMaxPerPage = 500;
// What the pages kept may take: the lists and searches that many read at
// once, not every PC's page that one reader opened.
constexpr std::size_t kCachedBytes = std::size_t{8} << 20;

// A request the site answers with an error status and a message.
struct Refusal {
  int status;
  std::string message;
};

bool WantsJson(const httplib::Request& request, const Route& route) {
  if (route.json) return true;
  std::string accept = request.get_header_value("Accept");
  return accept.find("application/json") != std::string::npos &&
         accept.find("text/html") == std::string::npos;
}

void Answer(httplib::Response& response, int status, bool asJson, const std::string& message) {
  response.status = status;
  if (asJson)
    response.set_content(json{{"error", message}, {"status", status}}.dump(), kJson);
  else
    response.set_content(RenderError(status, message), kHtml);
}

void AnswerJson(httplib::Response& response, const json& value) {
  // Text that is not UTF-8 (never expected from the store) is replaced
  // rather than failing the answer.
  response.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// A whole positive number of the query, `fallback` when absent.
std::int64_t NumberParameter(const httplib::Request& request, const char* name,
                             std::int64_t fallback, std::int64_t most) {
  if (!request.has_param(name)) return fallback;
  std::string text = request.get_param_value(name);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use up the whole text, so "12x", "+5", " 5" and an empty value are refused. A
  // number too large for 64 bits sets `error` and gets the same 400.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most)
    throw Refusal{400,
                  std::string("'") + name + "' is not a number from 1 to " + std::to_string(most)};
  return value;
}

std::optional<std::int64_t> RunParameter(const httplib::Request& request, const char* name) {
  if (!request.has_param(name)) return std::nullopt;
  // The fallback of 0 is never returned, since an absent parameter has left above as nullopt. Run
  // numbers end at 2147483647, the largest 32-bit signed value.
  return NumberParameter(request, name, 0, std::numeric_limits<std::int32_t>::max());
}

std::string Search(const httplib::Request& request, std::size_t limit) {
  std::string text = request.get_param_value("q");
  if (text.size() > limit)
    throw Refusal{400, "the filters are longer than " + std::to_string(limit) + " bytes"};
  return text;
}

// Takes the store the caller already holds. Acquiring a second one here could wait forever once
// every place in the pool is held by a request doing the same.
json History(Store* store, const std::string& pc) {
  json runs = json::array();
  for (const auto& run : store->History(pc)) runs.push_back(query::ToJson(run));
  return runs;
}

// A path of this server to go to after the login: never another site's
// ("//host", "/\host") nor anything but a plain path.
std::string LocalPath(const std::string& next) {
  if (next.size() < 1 || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\')))
    return "/pcs";
  // The path ends up in a Location header, where a line break has no place. The cast matters where
  // char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative and count as a control
  // character.
  for (char c : next)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "/pcs";
  return next;
}

// What an error status says, for the answers the library makes itself.
std::string StatusText(int status) {
  switch (status) {
    case 400:
      return "the request could not be read, or its path is refused";
    case 404:
      return "no such page";
    case 405:
      return "the fleet's pages are read-only";
    case 413:
      return "the request's body is too large";
    case 414:
      return "the address is too long";
    case 431:
      return "the request's header fields are too large";
    default:
      return "the request failed (" + std::to_string(status) + ")";
  }
}

bool IsPublic(const Route& route) {
  // Only the first segment decides. The login page must stay open without a token, or Admit's
  // redirect to it would lead back to itself, and the static files with it.
  return !route.segments.empty() && (route.segments[0] == "login" || route.segments[0] == "static");
}

}  // namespace

// The handlers registered here capture `this`, and the server and the pool are held by reference.
// So the site must live as long as the server may call them, and the pool as long as the site.
FleetSite::FleetSite(GuardedServer& server, StorePool& stores, std::optional<std::string> token,
                     std::chrono::milliseconds pageLifetime)
    : server_(server),
      stores_(stores),
      token_(std::move(token)),
      pages_(pageLifetime, kCachedBytes) {
  // Under this policy a browser runs scripts and applies styles only from this server's own files:
  // an inline script or style attribute added to a page would be ignored.
  server_.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  });
  server_.SetAdmission([this](const httplib::Request& request, httplib::Response& response) {
    return Admit(request, response);
  });
  // One pattern takes every GET path; telling the pages apart, and the 404 for an unknown one, is
  // left to Produce.
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  });
  server_.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
    Login(request, response);
  });
  server_.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        Finish(request, response);
      });
  server_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    // An answer that already has a body, such as the login form sent with a 401, is kept. Only a
    // bare status gets a message here.
    if (!response.body.empty()) return;
    auto route = ParseRoute(request.target);
    bool asJson = route && WantsJson(request, *route);
    Answer(response, response.status, asJson, StatusText(response.status));
  });
}

httplib::Server::HandlerResponse FleetSite::Admit(const httplib::Request& request,
                                                  httplib::Response& response) {
  using Result = httplib::Server::HandlerResponse;
  auto route = ParseRoute(request.target);  // the server refused the ones that do not parse
  bool asJson = WantsJson(request, *route);
  bool login = !route->segments.empty() && route->segments[0] == "login";
  // The method is checked before the token, so a write gets a 405 whether or not a token came with
  // it. POST passes for the login alone.
  if (request.method != "GET" && request.method != "HEAD" && !(request.method == "POST" && login)) {
    response.set_header("Allow", login ? "GET, HEAD, POST" : "GET, HEAD");
    Answer(response, 405, asJson, "the fleet's pages are read-only");
    return Result::Handled;
  }
  // Unhandled lets the request go on to its handler, while Handled ends it with the answer set
  // here. Without a configured token every permitted method passes.
  if (!token_ || IsPublic(*route)) return Result::Unhandled;
  auto offered =
      OfferedToken(request.get_header_value("Authorization"), request.get_header_value("Cookie"));
  if (offered && TokenMatches(*token_, *offered)) return Result::Unhandled;
  if (asJson) {
    response.set_header("WWW-Authenticate", "Bearer");
    Answer(response, 401, true, "a token is needed (Authorization: Bearer TOKEN)");
  } else {
    // The whole target is encoded, so that its own "?" and "&" stay inside `next` and the reader
    // returns to the same search after the login. A JSON client cannot fill in a form and gets the
    // 401 above instead.
    response.set_redirect("/login?next=" + EncodeUrlComponent(request.target), 303);
  }
  return Result::Handled;
}

namespace {

// The page's JSON, or its HTML rendered from that JSON.
template <class Render>
void Reply(httplib::Response& response, bool asJson, const json& data, Render render) {
  // `render` is called only for HTML, so work done inside it, such as the history query of the
  // diff page, costs a JSON request nothing.
  if (asJson)
    AnswerJson(response, data);
  else
    response.set_content(render(), kHtml);
}

// The search box's filters. A filter that cannot be read refuses a JSON
// request; a page shows the message above an empty result instead.
std::vector<query::Filter> Filters(const std::string& search, bool asJson,
                                   httplib::Response& response, std::string& error) {
  try {
    return query::ParseFilters(SearchWords(search));
  } catch (const query::FilterError& bad) {
    if (asJson) throw Refusal{400, bad.what()};
    error = bad.what();
    // The status is set before the page is rendered and stays with it, which also keeps the page
    // out of the cache, as Serve keeps only successes. The caller sees `error` filled and must not
    // take the empty list for "no filters".
    response.status = 400;
    return {};
  }
}

}  // namespace

void FleetSite::Serve(const httplib::Request& request, httplib::Response& response) {
  auto route = ParseRoute(request.target);  // the server refused the ones that do not parse
  bool asJson = WantsJson(request, *route);
  const auto& segments = route->segments;
  // The store's pages, kept for a moment; the same address in HTML and in
  // JSON are two answers.
  bool fromStore = !segments.empty() && segments[0] != "static" && segments[0] != "login";
  if (!fromStore) {
    Produce(request, response, *route, asJson);
    return;
  }
  // The key holds the form and the full target with its query, so /pcs?page=1 and /pcs?page=2 are
  // kept apart. When the callback runs, it writes straight into this request's response, and the
  // value it returns is only the copy for others.
  auto answer = pages_.Get(
      (asJson ? "json " : "html ") + request.target, [&]() -> std::optional<CachedAnswer> {
        Produce(request, response, *route, asJson);
        // A status of -1 means that the library has not been given one yet, which it sends as 200.
        // Redirects and errors return nothing to keep.
        if (response.status != -1 && response.status != 200) return {};
        return CachedAnswer{response.get_header_value("Content-Type"), response.body};
      });
  // Made by another request's thread: this one's answer is still empty.
  if (answer && response.body.empty()) response.set_content(answer->body, answer->contentType);
}

void FleetSite::Produce(const httplib::Request& request, httplib::Response& response,
                        const Route& route, bool asJson) {
  const auto& segments = route.segments;
  // Matches the path segment by segment; nullptr stands for any text. {"pc", nullptr} fits
  // /pc/lab%2F3, whose name is one segment, but not /pc/lab/3.
  auto is = [&](std::initializer_list<const char*> names) {
    if (segments.size() != names.size()) return false;
    std::size_t i = 0;
    for (const char* name : names) {
      if (name != nullptr && segments[i] != name) return false;
      ++i;
    }
    return true;
  };
  try {
    if (segments.empty()) {
      response.set_redirect("/pcs", 302);
    } else if (is({"static", nullptr})) {
      const Asset* asset = FindAsset(segments[1]);
      if (asset == nullptr) throw Refusal{404, "no such file"};
      response.set_content(std::string(asset->content), std::string(asset->contentType));
    } else if (is({"login"})) {
      if (!token_)
        response.set_redirect("/pcs", 302);
      else
        response.set_content(RenderLogin(LocalPath(request.get_param_value("next")), false), kHtml);
    } else if (is({"pcs"})) {
      ListPage(request, response, asJson);
    } else if (is({"pc", nullptr})) {
      PcPage(segments[1], request, response, asJson);
    } else if (is({"pc", nullptr, "diff"})) {
      // The lease lasts to the end of this branch, because the render callback reads the history
      // through the same store.
      auto store = stores_.Acquire();
      json diff = query::ToJson(
          store->Diff(segments[1], RunParameter(request, "from"), RunParameter(request, "to")));
      Reply(response, asJson, diff,
            [&] { return RenderDiff(diff, History(store.get(), segments[1])); });
    } else if (is({"device"})) {
      std::string search = Search(request, server_.limits().maxFilterBytes);
      std::string error;
      auto filters = Filters(search, asJson, response, error);
      json holders = json::array();
      // No filters, whether none were typed or they could not be read, give an empty list without
      // borrowing a store.
      if (!filters.empty()) {
        auto store = stores_.Acquire();
        for (const auto& holder : store->Holders(filters)) holders.push_back(query::ToJson(holder));
      }
      Reply(response, asJson, holders, [&] { return RenderDevice(holders, search, error); });
    } else if (is({"changes"})) {
      auto store = stores_.Acquire();
      json changes = json::array();
      for (const auto& change :
           store->LatestChanges(NumberParameter(request, "limit", kDefaultChanges, kMaxChanges)))
        changes.push_back(query::ToJson(change));
      Reply(response, asJson, changes, [&] { return RenderChanges(changes); });
    } else {
      throw Refusal{404, "no such page"};
    }
  } catch (const Refusal& refusal) {
    Answer(response, refusal.status, asJson, refusal.message);
  } catch (const StoreError& error) {
    // This exit code is answered as something not found, with the store's own message. For other
    // store errors the detail goes to the log and the client gets a general sentence.
    if (error.exitCode() == kExitNoInput) {
      Answer(response, 404, asJson, error.what());
    } else {
      server_.Log(std::string("store error: ") + EscapeForLog(error.what()));
      Answer(response, 503, asJson, "the store cannot be read just now");
    }
  }
}

void FleetSite::ListPage(const httplib::Request& request, httplib::Response& response,
                         bool asJson) {
  ListView view;
  view.search = Search(request, server_.limits().maxFilterBytes);
  view.sort = request.has_param("sort") ? request.get_param_value("sort") : "name";
  // Any order but "desc", an absent one included, sorts ascending.
  view.descending = request.get_param_value("order") == "desc";
  view.page = NumberParameter(request, "page", 1, 1'000'000'000);
  view.perPage = NumberParameter(request, "per", view.perPage, kMaxPerPage);
  auto column = query::ParseSortColumn(view.sort);
  if (!column) throw Refusal{400, "no column '" + view.sort + "' to sort by"};
  query::ListQuery list;
  list.sort = *column;
  list.descending = view.descending;
  // Pages count from 1: page 3 at 50 a page skips (3 - 1) * 50 = 100 PCs. With both limits at
  // their highest the product is about 5 * 10^11, well within 64 bits.
  list.offset = (view.page - 1) * view.perPage;
  list.limit = view.perPage;
  list.filters = Filters(view.search, asJson, response, view.error);
  query::PcPage page;
  // The lease is a temporary, so the store goes back to the pool at the end of this statement,
  // before rendering. With unreadable filters the page stays empty rather than listing every PC.
  if (view.error.empty()) page = stores_.Acquire()->ListPcs(list);
  json data = query::ToJson(page);
  Reply(response, asJson, data, [&] { return RenderPcList(data, view); });
}

void FleetSite::PcPage(const std::string& name, const httplib::Request& request,
                       httplib::Response& response, bool asJson) {
  auto store = stores_.Acquire();
  auto detail = store->Pc(name, RunParameter(request, "run"));
  if (!detail) throw Refusal{404, "no such PC or run: " + name};
  json page = query::ToJson(*detail, true);
  json history = History(store.get(), name);
  // In JSON the history becomes a member of the PC's object; the renderer takes it as a separate
  // argument.
  if (asJson) {
    page["history"] = history;
    AnswerJson(response, page);
  } else {
    response.set_content(RenderPc(page, history), kHtml);
  }
}

void FleetSite::Login(const httplib::Request& request, httplib::Response& response) {
  // `next` comes back from the client with the form, so it is checked again here and not only when
  // the form was rendered.
  std::string next = LocalPath(request.get_param_value("next"));
  if (!token_) {
    response.set_redirect(next, 303);
    return;
  }
  std::string offered = request.get_param_value("token");
  if (!TokenMatches(*token_, offered)) {
    response.status = 401;
    response.set_content(RenderLogin(next, true), kHtml);
    return;
  }
  // The cookie carries the token itself, which Admit compares on later requests. With no Max-Age
  // or Expires it lasts for the browser's session, and HttpOnly keeps it from page scripts.
  response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + *token_ +
                                        "; Path=/; HttpOnly; SameSite=Strict");
  // A 303 makes the browser fetch `next` with GET instead of repeating the POST.
  response.set_redirect(next, 303);
}

void FleetSite::Finish(const httplib::Request& request, httplib::Response& response) {
  auto route = ParseRoute(request.target);
  bool isStatic = route && !route->segments.empty() && route->segments[0] == "static";
  // Static files may be reused for an hour. With a token, pages must not be stored at all; without
  // one, a browser may keep them but has to ask again before reuse.
  if (isStatic)
    response.set_header("Cache-Control", "max-age=3600");
  else
    response.set_header("Cache-Control", token_ ? "no-store" : "no-cache");
  // One address has an HTML and a JSON form, and its answer can depend on the token, so caches
  // must tell requests apart by these headers.
  response.set_header("Vary", "Accept, Cookie, Authorization");
}

}  // namespace fleet::web
