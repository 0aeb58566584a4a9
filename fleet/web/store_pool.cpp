#include "fleet/web/store_pool.h"

namespace fleet::web {

StorePool::StorePool(std::string location) : location_(std::move(location)) {
  auto first = Store::Open(location_);
  description_ = first->Describe();
  idle_.push_back(std::move(first));
}

StorePool::Lease StorePool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      auto store = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(store));
    }
  }
  return Lease(*this, Store::Open(location_));
}

void StorePool::Return(std::unique_ptr<Store> store) {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(store));
}

}  // namespace fleet::web
