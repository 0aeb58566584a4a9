// The file HMPC_TRACE names. A traced scan writes tens of megabytes, and
// most of what that costs is the kernel's: emptying the file a run before
// left and taking in each block. A thread of its own does those writes, a
// full buffer at a time, while the run goes on filling the next ones; it
// sleeps only once it wrote all it was given, as a wake-up costs about as
// much as a write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vpc {

class TraceFile {
 public:
  // Room() always has this many bytes.
  static constexpr std::size_t kRoom = 256;

  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() { Close(); }

  // Opens `path` to append to it, emptied first unless `append`; false when
  // it cannot be opened, with Error() the errno.
  bool Open(const std::string& path, bool append);
  bool IsOpen() const { return file_ >= 0; }

  // A line is written in place: at Room(), kRoom bytes at most, and kept by
  // Advance with its length.
  char* Room() { return filling_.bytes.get() + filling_.size; }
  void Advance(std::size_t length) {
    filling_.size += length;
    if (filling_.size >= kBuffer) HandOver();
  }
  void Put(std::string_view text);

  // Everything put so far is in the file (a child that appends to it comes
  // after). Flush and Close return false once a write failed. The first
  // Flush after opening a file that had to be emptied does not wait for the
  // writer: it tells only whether the file could be emptied and written so
  // far, and the next one waits for everything.
  bool Flush();
  bool Close();
  int Error() const;

 private:
  // Written a buffer of this size at a time: large writes of one size let
  // the kernel keep the file in few, large pages (4 KB pieces cost it three
  // times as much).
  static constexpr std::size_t kBuffer = std::size_t{256} * 1024;

  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  Buffer NewBuffer();
  void HandOver();
  void WaitUntilWritten(std::unique_lock<std::mutex>& lock);
  void Writer();
  void Write(std::string_view text);

  int file_ = -1;            // open for appending
  int emptying_ = -1;        // the writer's: the file to empty before its first write
  bool toEmpty_ = false;     // nothing handed over yet, and the file to be emptied
  bool quickFlush_ = false;  // the next Flush need not wait for the emptying
  Buffer filling_;           // what the run adds to, kBuffer + kRoom bytes
  // Shared with the writer: the buffers handed to it in order, whether it
  // writes one, those it wrote (to be filled again), and the first error,
  // after which nothing more is written.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Buffer> handed_;
  bool writing_ = false, stopping_ = false;
  std::vector<Buffer> spare_;
  int error_ = 0;
  std::thread writer_;
};

}  // namespace vpc
