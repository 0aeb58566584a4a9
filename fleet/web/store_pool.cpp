/*
 * Lends stores to request threads, with at most most_ open at once. open_ counts the stores lent,
 * idle or being opened, and changes under mutex_ once the pool is built. A Lease ends in Return or
 * Forget, and either wakes one waiting thread.
 */
#include "fleet/web/store_pool.h"

#include <algorithm>
#include <thread>

namespace fleet::web {

std::size_t StorePool::DefaultSize() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

StorePool::StorePool(std::string location, std::size_t most)
    : location_(std::move(location)), most_(std::max<std::size_t>(1, most)), open_(1) {
  auto first = Store::Open(location_);
  description_ = first->Describe();
  idle_.push_back(std::move(first));
}

StorePool::Lease StorePool::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
  if (!idle_.empty()) {
    auto store = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(store));
  }
  // The place is counted before the lock is released, so others can go on during a slow open and
  // the limit still holds.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, Store::Open(location_));
  } catch (...) {
    Forget();
    throw;
  }
}

void StorePool::Return(std::unique_ptr<Store> store) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(store));
  }
  freed_.notify_one();
}

void StorePool::Forget() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
  }
  freed_.notify_one();
}

}  // namespace fleet::web
