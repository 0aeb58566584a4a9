#include "fleet/web/page_cache.h"

namespace fleet::web {

PageCache::PageCache(std::chrono::milliseconds lifetime, std::size_t entries,
                     std::function<Clock::time_point()> now)
    : lifetime_(lifetime), entries_(entries), now_(std::move(now)) {}

std::optional<CachedAnswer> PageCache::Find(const std::string& key) {
  if (lifetime_.count() <= 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  if (found->second.until <= now_()) {
    kept_.erase(found);
    return std::nullopt;
  }
  return found->second.answer;
}

void PageCache::Keep(const std::string& key, CachedAnswer answer) {
  if (lifetime_.count() <= 0 || entries_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = now_();
  if (kept_.size() >= entries_) {
    std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
    // Still full of live answers: start over rather than grow.
    if (kept_.size() >= entries_) kept_.clear();
  }
  kept_[key] = Entry{now + lifetime_, std::move(answer)};
}

}  // namespace fleet::web
