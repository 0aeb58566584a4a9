// The server's memory of the last second's answers, on a clock of the
// test's own: kept for their lifetime and no longer, bounded in number,
// and nothing kept with a lifetime of 0.
#include "fleet/web/page_cache.h"

#include <gtest/gtest.h>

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
  auto cache = Cache(1000ms, 8);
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

TEST_F(PageCacheTest, HoldsNoMoreThanItsEntries) {
  auto cache = Cache(1000ms, 2);
  cache.Keep("a", CachedAnswer{"t", "1"});
  cache.Keep("b", CachedAnswer{"t", "2"});
  now_ += 2000ms;  // a and b have expired: they make room
  cache.Keep("c", CachedAnswer{"t", "3"});
  cache.Keep("d", CachedAnswer{"t", "4"});
  EXPECT_FALSE(cache.Find("a").has_value());
  EXPECT_TRUE(cache.Find("c").has_value());
  cache.Keep("e", CachedAnswer{"t", "5"});  // full of live answers: it starts over
  EXPECT_FALSE(cache.Find("c").has_value());
  EXPECT_FALSE(cache.Find("d").has_value());
  EXPECT_EQ(cache.Find("e")->body, "5");
}

TEST_F(PageCacheTest, KeepsNothingWithoutALifetime) {
  auto cache = Cache(0ms, 8);
  cache.Keep("html /pcs", CachedAnswer{"text/html", "list"});
  EXPECT_FALSE(cache.Find("html /pcs").has_value());
}

}  // namespace
