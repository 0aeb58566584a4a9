// Checkpoints of a SQLite store's WAL file on a thread of their own, so that
// an add does not wait while the database file is flushed to the disk.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fleet::sql {

// What SQLite's automatic checkpoint does after a commit that leaves the WAL
// file at kCheckpointPages pages or more, in two parts: the pages copied
// into the database file and both files flushed by a connection of its own
// on its thread, while the adds go on; then, after the first commit that
// follows, the few pages added meanwhile copied and flushed by the writer
// itself, so that the WAL file starts again from its beginning. As many
// pages reach the database file, flushed as often, as before.
class Checkpointer {
 public:
  static constexpr int kCheckpointPages = 4000;

  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  ~Checkpointer() { Stop(); }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Waits for a checkpoint under way and closes the thread's connection.
  void Stop();

  // For sqlite3_wal_hook of the writer's connection `db`: `pages` in the
  // WAL file after its commit.
  void Committed(sqlite3* db, int pages);

 private:
  enum class State { kIdle, kRunning, kDone };
  void Run();

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  State state_ = State::kIdle;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started at the first checkpoint
};

}  // namespace fleet::sql
