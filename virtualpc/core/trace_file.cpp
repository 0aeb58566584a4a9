#include "virtualpc/core/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "virtualpc/core/signals.h"

namespace vpc {
namespace {

// The trace being written over an old one, for a run ended at once by a
// second stop signal: cut off there too, not left with the old trace's end.
volatile sig_atomic_t overwrittenFile = -1;

void CutOverwrittenFile() {
  const int file = overwrittenFile;
  if (file < 0) return;
  const off_t end = ::lseek(file, 0, SEEK_CUR);
  if (end >= 0) (void)::ftruncate(file, end);
}

}  // namespace

bool TraceFile::Open(const std::string& path, bool append) {
  Close();
  error_ = 0;
  // Appending, so that what a child process adds lands after what this
  // process handed off before starting it, never under it. A run's first
  // program writes a regular file from its start instead; a device or a
  // pipe takes the lines as they come, as with O_TRUNC.
  file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  if (file_ < 0) {
    error_ = errno;
    return false;
  }
  struct stat status {};
  overwriting_ = !append && ::fstat(file_, &status) == 0 && S_ISREG(status.st_mode);
  if (overwriting_ && ::lseek(file_, 0, SEEK_SET) != 0) error_ = errno;
  if (overwriting_) {
    overwrittenFile = file_;
    AddSignalCleanup(&CutOverwrittenFile);
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer + kRoom);
  used_ = 0;
  return true;
}

void TraceFile::Write(std::string_view text) {
  while (!text.empty() && error_ == 0) {
    const ssize_t written = ::write(file_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      error_ = written < 0 ? errno : EIO;
    else
      text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The first kBuffer bytes to the file, the rest moved to the front.
void TraceFile::WriteBuffer() {
  Write({buffer_.get(), kBuffer});
  used_ -= kBuffer;
  std::memmove(buffer_.get(), buffer_.get() + kBuffer, used_);
}

void TraceFile::Put(std::string_view text) {
  while (!text.empty()) {
    const std::size_t part = std::min(text.size(), kRoom);
    std::memcpy(Room(), text.data(), part);
    text.remove_prefix(part);
    Advance(part);
  }
}

bool TraceFile::Flush() {
  if (file_ < 0) return error_ == 0;
  Write({buffer_.get(), used_});
  used_ = 0;
  return error_ == 0;
}

bool TraceFile::HandOff() {
  if (!Flush() || !overwriting_) return error_ == 0;
  // Cut off after what this run wrote; from here on (a child's lines may
  // follow) the file is appended to.
  overwriting_ = false;
  overwrittenFile = -1;
  const off_t end = ::lseek(file_, 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(file_, end) != 0 ||
      ::fcntl(file_, F_SETFL, ::fcntl(file_, F_GETFL) | O_APPEND) != 0)
    error_ = errno;
  return error_ == 0;
}

bool TraceFile::Close() {
  if (file_ < 0) return error_ == 0;
  HandOff();
  if (::close(file_) != 0 && error_ == 0) error_ = errno;
  file_ = -1;
  buffer_.reset();
  return error_ == 0;
}

}  // namespace vpc
