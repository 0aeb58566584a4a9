// The answers of the last second, kept: a crowd reading the same list or
// search costs the store one query a second instead of one a reader. A
// page is at most `lifetime` behind the store; a PC's page, asked for
// once, is simply not found again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace fleet::web {

struct CachedAnswer {
  std::string contentType;
  std::string body;
};

class PageCache {
 public:
  using Clock = std::chrono::steady_clock;
  // No answer is kept with a lifetime of 0. At most `entries` are kept;
  // `now` is the clock (a test's own).
  PageCache(std::chrono::milliseconds lifetime, std::size_t entries,
            std::function<Clock::time_point()> now = Clock::now);

  std::optional<CachedAnswer> Find(const std::string& key);
  void Keep(const std::string& key, CachedAnswer answer);

 private:
  struct Entry {
    Clock::time_point until;
    CachedAnswer answer;
  };
  std::chrono::milliseconds lifetime_;
  std::size_t entries_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> kept_;
};

}  // namespace fleet::web
