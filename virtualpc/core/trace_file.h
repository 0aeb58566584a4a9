// The file HMPC_TRACE names. A traced scan writes tens of megabytes, and
// most of what that costs is the kernel's: freeing the file a run before
// left and taking in each block anew. A run that starts the file therefore
// writes over what is there, from its start, and cuts off the rest when it
// hands the file to a child and when it closes it: the pages of the old
// trace are written into, not freed and taken again. (A run ended by a
// stop signal cuts the file off too; one killed by SIGKILL leaves the old
// trace's end behind its own lines.)
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vpc {

class TraceFile {
 public:
  // Room() always has this many bytes.
  static constexpr std::size_t kRoom = 256;

  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile() { Close(); }

  // Opens `path` to append to it, or (not `append`) to write it anew; false
  // when it cannot be opened, with Error() the errno.
  bool Open(const std::string& path, bool append);
  bool IsOpen() const { return file_ >= 0; }

  // A line is written in place: at Room(), kRoom bytes at most, and kept by
  // Advance with its length.
  char* Room() { return buffer_.get() + used_; }
  void Advance(std::size_t length) {
    used_ += length;
    if (used_ >= kBuffer) WriteBuffer();
  }
  void Put(std::string_view text);

  // Everything put so far is in the file. Flush, HandOff and Close return
  // false once a write failed.
  bool Flush();
  // The same, and the file ends there: a child may append to it.
  bool HandOff();
  bool Close();
  int Error() const { return error_; }

 private:
  // Written a buffer of this size at a time: large writes of one size let
  // the kernel keep the file in few, large pages (4 KB pieces cost it three
  // times as much).
  static constexpr std::size_t kBuffer = std::size_t{256} * 1024;

  void WriteBuffer();
  void Write(std::string_view text);

  int file_ = -1;
  bool overwriting_ = false;        // writing over an old trace, not yet cut off
  std::unique_ptr<char[]> buffer_;  // kBuffer + kRoom bytes
  std::size_t used_ = 0;
  int error_ = 0;
};

}  // namespace vpc
