// The server's stores: one fleet::Store per request at a time (a Store is
// used by one thread at a time), opened as needed and kept for the next
// request. At most `most` are open, so that a crowd of clients does not
// become a crowd of database connections (a PostgreSQL server takes about
// a hundred): a request waits for a free one instead.
#pragma once

#include <condition_variable>
#include <exception>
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
  explicit StorePool(std::string location, std::size_t most = DefaultSize());
  // One per processor, at least 4.
  static std::size_t DefaultSize();

  class Lease {
   public:
    Lease(StorePool& pool, std::unique_ptr<Store> store)
        : pool_(pool), store_(std::move(store)), exceptions_(std::uncaught_exceptions()) {}
    // A store left by an exception (a lost connection, a database error)
    // is closed rather than kept: the next request opens a fresh one.
    ~Lease() {
      if (std::uncaught_exceptions() == exceptions_)
        pool_.Return(std::move(store_));
      else
        pool_.Forget();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Store* operator->() const { return store_.get(); }
    Store* get() const { return store_.get(); }

   private:
    StorePool& pool_;
    std::unique_ptr<Store> store_;
    int exceptions_;
  };

  Lease Acquire();
  std::string Describe() const { return description_; }

 private:
  void Return(std::unique_ptr<Store> store);

  // A store given up frees its place.
  void Forget();

  std::string location_;
  std::string description_;
  std::size_t most_;
  std::size_t open_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Store>> idle_;
};

}  // namespace fleet::web
