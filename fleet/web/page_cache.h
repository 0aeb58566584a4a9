// The answers of the last second, kept: a crowd reading the same list or
// search costs the store one query a second instead of one a reader. A
// page is at most `lifetime` behind the store; a PC's page, asked for
// once, is simply not found again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace fleet::web {

struct CachedAnswer {
  std::string contentType;
  std::string body;
};

class PageCache {
 public:
  using Clock = std::chrono::steady_clock;
  // No answer is kept with a lifetime of 0. The answers kept hold at most
  // `budget` bytes (keys and bodies); `now` is the clock (a test's own).
  PageCache(std::chrono::milliseconds lifetime, std::size_t budget,
            std::function<Clock::time_point()> now = Clock::now);

  std::optional<CachedAnswer> Find(const std::string& key);
  void Keep(const std::string& key, CachedAnswer answer);

  // The answer kept for `key`, else the one `make` gives (kept when it is
  // not nullopt). One caller makes it; others asking for the same key
  // meanwhile wait for that answer instead of asking the store as well.
  std::optional<CachedAnswer> Get(const std::string& key,
                                  const std::function<std::optional<CachedAnswer>()>& make);

 private:
  struct Entry {
    Clock::time_point until;
    CachedAnswer answer;
  };
  std::chrono::milliseconds lifetime_;
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::function<Clock::time_point()> now_;
  // Under mutex_; Get's callers.
  std::optional<CachedAnswer> FindLocked(const std::string& key);
  void KeepLocked(const std::string& key, CachedAnswer answer);

  std::mutex mutex_;
  std::condition_variable made_;
  std::unordered_map<std::string, Entry> kept_;
  std::unordered_set<std::string> making_;
};

}  // namespace fleet::web
