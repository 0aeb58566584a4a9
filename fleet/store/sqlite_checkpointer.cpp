#include "fleet/store/sqlite_checkpointer.h"

#include <system_error>

namespace fleet::sql {

void Checkpointer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::Committed(sqlite3* db, int pages) {
  State state = State::kIdle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = state_;
    if (state == State::kRunning) return;
    if (state == State::kIdle && pages < kCheckpointPages) return;
    if (state == State::kIdle) {
      state_ = State::kRunning;
      wanted_ = true;
      try {
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {  // no thread: the writer checkpoints, as SQLite would
        state = State::kDone;
      }
    }
    if (state == State::kDone) {
      state_ = State::kIdle;
      wanted_ = false;
    }
  }
  if (state == State::kIdle) {
    wake_.notify_one();
  } else {
    // What was added while the thread copied (all of it without a thread):
    // a busy store (a reader of an older snapshot, another process's
    // checkpoint) leaves it to the next.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
}

void Checkpointer::Run() {
  sqlite3* db = nullptr;
  // The flushes as the writer's connection makes them (synchronous=NORMAL:
  // the WAL file before the copy, the database file after it).
  // Without a connection of its own, each checkpoint is left to the writer.
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  } else {
    sqlite3_close(db);
    db = nullptr;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) break;
    wanted_ = false;
    lock.unlock();
    // Busy (another checkpoint under way) is left to the next one.
    if (db != nullptr)
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    state_ = State::kDone;
  }
  lock.unlock();
  sqlite3_close(db);
}

}  // namespace fleet::sql
