// The server's memory of the last second's answers, on a clock of the
// test's own: kept for their lifetime and no longer, bounded in number,
// and nothing kept with a lifetime of 0.
#include "fleet/web/page_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using fleet::web::CachedAnswer;
using fleet::web::PageCache;
using namespace std::chrono_literals;

class PageCacheTest : public testing::Test {
 protected:
  PageCache Cache(std::chrono::milliseconds lifetime, std::size_t entries) {
    return PageCache(lifetime, entries, [this] { return now_; });
  }
  PageCache::Clock::time_point now_{};
};

TEST_F(PageCacheTest, KeepsAnAnswerForItsLifetimeOnly) {
  auto cache = Cache(1000ms, 1024);
  cache.Keep("html /pcs", CachedAnswer{"text/html", "list"});
  now_ += 999ms;
  auto kept = cache.Find("html /pcs");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->body, "list");
  EXPECT_EQ(kept->contentType, "text/html");
  EXPECT_FALSE(cache.Find("json /pcs").has_value());
  now_ += 1ms;
  EXPECT_FALSE(cache.Find("html /pcs").has_value());
}

TEST_F(PageCacheTest, HoldsNoMoreThanItsBudget) {
  auto cache = Cache(1000ms, 8);             // bytes: key, content type and body
  cache.Keep("a", CachedAnswer{"t", "12"});  // 4 bytes
  cache.Keep("b", CachedAnswer{"t", "12"});  // 8
  EXPECT_TRUE(cache.Find("a").has_value());
  now_ += 2000ms;  // a and b have expired: they make room
  cache.Keep("c", CachedAnswer{"t", "12"});
  cache.Keep("d", CachedAnswer{"t", "12"});
  EXPECT_FALSE(cache.Find("a").has_value());
  EXPECT_TRUE(cache.Find("c").has_value());
  cache.Keep("e", CachedAnswer{"t", "12"});  // full of live answers: it starts over
  EXPECT_FALSE(cache.Find("c").has_value());
  EXPECT_FALSE(cache.Find("d").has_value());
  EXPECT_EQ(cache.Find("e")->body, "12");
  cache.Keep("f", CachedAnswer{"t", "far too long"});  // beyond the whole budget
  EXPECT_FALSE(cache.Find("f").has_value());
  EXPECT_TRUE(cache.Find("e").has_value());
  cache.Keep("e", CachedAnswer{"t", "34"});  // the same key again replaces it
  cache.Keep("g", CachedAnswer{"t", "12"});
  EXPECT_EQ(cache.Find("e")->body, "34");
  EXPECT_TRUE(cache.Find("g").has_value());
}

TEST_F(PageCacheTest, KeepsNothingWithoutALifetime) {
  auto cache = Cache(0ms, 8);
  cache.Keep("html /pcs", CachedAnswer{"text/html", "list"});
  EXPECT_FALSE(cache.Find("html /pcs").has_value());
}

TEST(PageCacheGet, MakesAnAnswerOnceForCallersAskingAtTheSameTime) {
  PageCache cache(std::chrono::milliseconds(5000), 1024);
  std::atomic<int> made{0};
  auto make = [&]() -> std::optional<CachedAnswer> {
    ++made;
    std::this_thread::sleep_for(200ms);  // a slow query, while the others ask
    return CachedAnswer{"text/html", "list"};
  };
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      auto answer = cache.Get("html /pcs", make);
      if (answer && answer->body == "list") ++answered;
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(answered, 8);
}

TEST(PageCacheGet, KeepsNoAnswerThatWasNotToBeKept) {
  PageCache cache(std::chrono::milliseconds(5000), 1024);
  int made = 0;
  auto refuse = [&]() -> std::optional<CachedAnswer> {
    ++made;
    return std::nullopt;  // an error page
  };
  EXPECT_FALSE(cache.Get("html /pcs?q=bad", refuse).has_value());
  EXPECT_FALSE(cache.Get("html /pcs?q=bad", refuse).has_value());
  EXPECT_EQ(made, 2);
  EXPECT_THROW(
      cache.Get("x", []() -> std::optional<CachedAnswer> { throw std::runtime_error("no"); }),
      std::runtime_error);
  EXPECT_EQ(cache.Get("x",
                      [] {
                        return std::optional<CachedAnswer>(CachedAnswer{"t", "b"});
                      })
                ->body,
            "b")
      << "a maker that threw leaves the key free for the next";
}

}  // namespace
