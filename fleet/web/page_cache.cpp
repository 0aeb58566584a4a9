/*
 * Keeps rendered answers by key for a limited time and within a byte budget, and lets concurrent
 * callers share one computation. Get looks for a live answer, else marks the key as being made,
 * runs make without the lock, then stores the result and wakes the waiters. One mutex guards the
 * map, the byte count and the set of keys being made.
 */
#include "fleet/web/page_cache.h"

namespace fleet::web {

namespace {

// Used both when adding and when removing an entry, so that bytes_ stays equal to the sum over
// kept_.
std::size_t Size(const std::string& key, const CachedAnswer& answer) {
  return key.size() + answer.contentType.size() + answer.body.size();
}

}  // namespace

PageCache::PageCache(std::chrono::milliseconds lifetime, std::size_t budget,
                     std::function<Clock::time_point()> now)
    : lifetime_(lifetime), budget_(budget), now_(std::move(now)) {}

std::optional<CachedAnswer> PageCache::Find(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindLocked(key);
}

void PageCache::Keep(const std::string& key, CachedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  KeepLocked(key, std::move(answer));
}

std::optional<CachedAnswer> PageCache::FindLocked(const std::string& key) {
  if (lifetime_.count() <= 0) return std::nullopt;
  auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  if (found->second.until <= now_()) {
    bytes_ -= Size(found->first, found->second.answer);
    kept_.erase(found);
    return std::nullopt;
  }
  // A copy, since the entry may be dropped as soon as the lock is released.
  return found->second.answer;
}

void PageCache::KeepLocked(const std::string& key, CachedAnswer answer) {
  std::size_t size = Size(key, answer);
  if (lifetime_.count() <= 0 || size > budget_) return;
  auto now = now_();
  // The old answer goes first: its bytes must not count twice, and emplace would not replace an
  // existing key.
  if (auto old = kept_.find(key); old != kept_.end()) {
    bytes_ -= Size(old->first, old->second.answer);
    kept_.erase(old);
  }
  // With a budget of 100, 80 bytes kept and 30 coming, dropping 20 expired bytes is enough (60 +
  // 30); with none expired, everything is cleared.
  if (bytes_ + size > budget_) {
    std::erase_if(kept_, [&](const auto& entry) {
      if (entry.second.until > now) return false;
      bytes_ -= Size(entry.first, entry.second.answer);
      return true;
    });
    // Still full of live answers: start over rather than grow.
    if (bytes_ + size > budget_) {
      kept_.clear();
      bytes_ = 0;
    }
  }
  bytes_ += size;
  kept_.emplace(key, Entry{now + lifetime_, std::move(answer)});
}

std::optional<CachedAnswer> PageCache::Get(
    const std::string& key, const std::function<std::optional<CachedAnswer>()>& make) {
  if (lifetime_.count() <= 0) return make();
  std::unique_lock<std::mutex> lock(mutex_);
  // All keys share one condition variable, so a woken caller checks again. If the maker got
  // nullopt, one waiter becomes the next maker.
  for (;;) {
    if (auto kept = FindLocked(key)) return kept;
    if (making_.count(key) == 0) break;
    made_.wait(lock);
  }
  making_.insert(key);
  // make runs unlocked so that other keys are not held up. It must not call Get for the same key,
  // which would wait for itself.
  lock.unlock();
  std::optional<CachedAnswer> answer;
  try {
    answer = make();
  } catch (...) {
    lock.lock();
    // Without this the key would stay marked and its waiters would sleep for good.
    making_.erase(key);
    made_.notify_all();
    throw;
  }
  lock.lock();
  making_.erase(key);
  if (answer) KeepLocked(key, *answer);
  made_.notify_all();
  return answer;
}

}  // namespace fleet::web
