// The plain front-end for scripts and CI: no screen, only the text stream.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "virtualpc/console/front_ends.h"

namespace vpc {
namespace {

class PlainFrontEnd : public ConsoleFrontEnd {
 public:
  PlainFrontEnd(int inFd, std::FILE* out) : inFd_(inFd), out_(out) {}

  void Written(std::string_view bytes) override {
    for (char c : bytes) {
      if (c == '\n')
        EndLine();
      else if (c != '\r')
        line_ += c;
    }
  }

  // Text placed elsewhere on the screen starts a line of its own.
  void Moved(const Console&) override {
    if (!line_.empty()) EndLine();
  }

  bool WaitKey(Console& console) override {
    std::fflush(out_);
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
    std::fflush(out_);
  }

 private:
  void EndLine() {
    std::string shown = Cp437ToUtf8(line_) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), out_);
    line_.clear();
  }

  bool ReadByte(unsigned char& byte) {
    if (ended_) return false;
    for (;;) {
      ssize_t got = ::read(inFd_, &byte, 1);
      if (got == 1) return true;
      if (got < 0 && errno == EINTR) continue;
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
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<ConsoleFrontEnd> MakePlainFrontEnd(int inFd, std::FILE* out) {
  return std::make_unique<PlainFrontEnd>(inFd, out);
}

}  // namespace vpc
