// The plain front-end for scripts and CI: no screen, only the text stream.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "virtualpc/console/front_ends.h"
#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/signals.h"

namespace vpc {
namespace {

class PlainFrontEnd : public ConsoleFrontEnd {
 public:
  PlainFrontEnd(int inFd, std::FILE* out) : inFd_(inFd), out_(out) {}

  // A line goes out when it ends; a carriage return or backspace inside it
  // lets what follows overwrite it, as on the screen ("scanning...\r" and
  // then the next echo).
  void Written(std::string_view bytes) override {
    for (char c : bytes) {
      switch (c) {
        case '\n':
          EndLine();
          break;
        case '\r':
          column_ = 0;
          break;
        case '\b':
          if (column_ > 0) --column_;
          break;
        case '\a':
          break;
        default:
          if (column_ < line_.size())
            line_[column_] = c;
          else
            line_ += c;
          ++column_;
      }
    }
  }

  // Text placed elsewhere on the screen starts a line of its own.
  void Moved(const Console&) override {
    if (!line_.empty()) EndLine();
  }

  bool WaitKey(Console& console) override {
    FlushHostStream(out_);
    unsigned char byte = 0;
    if (!ReadByte(byte)) return false;
    Push(console, byte);
    return true;
  }

  void PollKeys(Console& console) override {
    if (ended_) return;
    pollfd ready{inFd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) return;
    unsigned char byte = 0;
    if (ReadByte(byte)) Push(console, byte);
  }

  void Stop(const Console&) override {
    if (!line_.empty()) EndLine();
    FlushHostStream(out_);
  }

 private:
  void EndLine() {
    WriteHostStream(out_, line_ + "\r\n");
    line_.clear();
    column_ = 0;
  }

  bool ReadByte(unsigned char& byte) {
    if (ended_) return false;
    for (;;) {
      ssize_t got = ::read(inFd_, &byte, 1);
      if (got == 1) return true;
      if (got < 0 && errno == EINTR) {
        CheckForStopSignal();
        continue;
      }
      ended_ = true;
      return false;
    }
  }

  static void Push(Console& console, unsigned char byte) {
    console.PushKey(byte == '\n' ? 13 : byte);
  }

  int inFd_;
  std::FILE* out_;
  std::string line_;
  std::size_t column_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ConsoleFrontEnd> MakePlainFrontEnd(int inFd, std::FILE* out) {
  return std::make_unique<PlainFrontEnd>(inFd, out);
}

}  // namespace vpc
