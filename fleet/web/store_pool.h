// The server's stores: one fleet::Store per request at a time (a Store is
// used by one thread at a time), opened as needed and kept for the next
// request, at most one per worker thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/store/store.h"

namespace fleet::web {

class StorePool {
 public:
  // Opens the first store at once, so that a wrong location or a store of
  // a newer schema is refused before the server starts (StoreError).
  explicit StorePool(std::string location);

  class Lease {
   public:
    Lease(StorePool& pool, std::unique_ptr<Store> store) : pool_(pool), store_(std::move(store)) {}
    ~Lease() {
      if (store_ && !broken_) pool_.Return(std::move(store_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Store* operator->() const { return store_.get(); }
    Store* get() const { return store_.get(); }
    // A store whose connection failed is closed instead of kept.
    void MarkBroken() { broken_ = true; }

   private:
    StorePool& pool_;
    std::unique_ptr<Store> store_;
    bool broken_ = false;
  };

  Lease Acquire();
  std::string Describe() const { return description_; }

 private:
  void Return(std::unique_ptr<Store> store);

  std::string location_;
  std::string description_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Store>> idle_;
};

}  // namespace fleet::web
