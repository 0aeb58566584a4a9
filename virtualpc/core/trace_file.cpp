#include "virtualpc/core/trace_file.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vpc {
namespace {

// Buffers handed to the writer at most: the run waits when it is this far
// ahead (2 MB held).
constexpr std::size_t kHanded = 8;

}  // namespace

bool TraceFile::Open(const std::string& path, bool append) {
  Close();
  error_ = 0;
  // Emptied through a descriptor of its own, closed before anything is
  // written: the file system writes out the whole of a file at the close of
  // the descriptor that emptied it. Freeing a large trace a run before left
  // takes milliseconds, so the writer does it; a device or a pipe is left
  // as it is, as O_TRUNC leaves it.
  if (!append) {
    emptying_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (emptying_ < 0) {
      error_ = errno;
      return false;
    }
    struct stat status {};
    if (::fstat(emptying_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
      ::close(emptying_);
      emptying_ = -1;
    }
  }
  // Always in append mode, so that what a child process adds lands after
  // what this process flushed before starting it, never under it.
  file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (file_ < 0) {
    error_ = errno;
    if (emptying_ >= 0) ::close(emptying_);
    emptying_ = -1;
    return false;
  }
  toEmpty_ = quickFlush_ = emptying_ >= 0;
  filling_ = NewBuffer();
  stopping_ = writing_ = false;
  // Signals stay with the run's own thread, and the writer starts off the
  // processor the run is on (it would otherwise share it for a while).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  cpu_set_t others;
  const int runOn = sched_getcpu();
  const bool elsewhere =
      runOn >= 0 && sched_getaffinity(0, sizeof others, &others) == 0 && CPU_COUNT(&others) > 1;
  if (elsewhere) CPU_CLR(runOn, &others);
  writer_ = std::thread([this] { Writer(); });
  if (elsewhere) pthread_setaffinity_np(writer_.native_handle(), sizeof others, &others);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

TraceFile::Buffer TraceFile::NewBuffer() {
  return {std::make_unique_for_overwrite<char[]>(kBuffer + kRoom), 0};
}

void TraceFile::Writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !handed_.empty() || stopping_; });
    if (handed_.empty()) return;
    Buffer buffer = std::move(handed_.front());
    handed_.pop_front();
    writing_ = true;
    lock.unlock();
    Write({buffer.bytes.get(), buffer.size});
    buffer.size = 0;
    lock.lock();
    spare_.push_back(std::move(buffer));
    writing_ = false;
    changed_.notify_all();
  }
}

// On the writer's thread: the file emptied the first time, then `text`
// written whole, unless a write failed before.
void TraceFile::Write(std::string_view text) {
  if (emptying_ >= 0) {
    if (::ftruncate(emptying_, 0) != 0 && error_ == 0) error_ = errno;
    ::close(emptying_);
    emptying_ = -1;
  }
  while (!text.empty() && error_ == 0) {
    const ssize_t written = ::write(file_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      error_ = written < 0 ? errno : EIO;
    else
      text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TraceFile::Put(std::string_view text) {
  while (!text.empty()) {
    const std::size_t part = std::min(text.size(), kRoom);
    std::memcpy(Room(), text.data(), part);
    text.remove_prefix(part);
    Advance(part);
  }
}

void TraceFile::WaitUntilWritten(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return handed_.empty() && !writing_; });
}

// Gives the first kBuffer bytes filled (or all, when fewer) to the writer,
// and goes on in a written buffer with the rest.
void TraceFile::HandOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_.size() < kHanded; });
  Buffer next;
  if (spare_.empty()) {
    lock.unlock();
    next = NewBuffer();
    lock.lock();
  } else {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  if (filling_.size > kBuffer) {
    next.size = filling_.size - kBuffer;
    std::memcpy(next.bytes.get(), filling_.bytes.get() + kBuffer, next.size);
    filling_.size = kBuffer;
  }
  const bool idle = handed_.empty() && !writing_;
  handed_.push_back(std::exchange(filling_, std::move(next)));
  toEmpty_ = false;
  lock.unlock();
  if (idle) changed_.notify_all();
}

bool TraceFile::Flush() {
  if (file_ < 0) return error_ == 0;
  if (filling_.size > 0 || toEmpty_) HandOver();
  // The flush right after opening checks the file without waiting for the
  // old content to be freed: what it handed over follows once it is.
  if (std::exchange(quickFlush_, false)) return Error() == 0;
  std::unique_lock lock(mutex_);
  WaitUntilWritten(lock);
  return error_ == 0;
}

int TraceFile::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool TraceFile::Close() {
  if (file_ < 0) return error_ == 0;
  Flush();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (::close(file_) != 0 && error_ == 0) error_ = errno;
  file_ = -1;
  filling_ = {};
  spare_.clear();
  return error_ == 0;
}

}  // namespace vpc
