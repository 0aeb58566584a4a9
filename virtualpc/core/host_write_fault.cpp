#include "virtualpc/core/host_write_fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "virtualpc/core/program.h"

namespace vpc {
namespace {

struct FaultState {
  std::optional<std::string> fault;
  bool armed = false;
  int channel = -1;
};

FaultState& State() {
  static FaultState state;
  return state;
}

void Note(std::string message) {
  FaultState& state = State();
  if (!state.fault) state.fault = std::move(message);
  if (state.armed) {
    state.armed = false;
    throw ProgramExit{kRunSetupExit};
  }
}

}  // namespace

bool IsHostWriteFault(int error) {
  return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG;
}

void NoteHostWriteFault(const std::string& where, int error) {
  if (!where.empty() && IsHostWriteFault(error))
    Note("cannot write in " + where + ": " + std::strerror(error));
}

void ArmHostWriteFaults(bool armed) { State().armed = armed; }

std::optional<std::string> HostWriteFault() { return State().fault; }

void TakeFaultChannel() {
  const char* variable = std::getenv(kFaultChannelVariable);
  if (variable == nullptr || std::strcmp(variable, "1") != 0) return;
  if (::fcntl(kFaultChannelFd, F_SETFD, FD_CLOEXEC) == 0) State().channel = kFaultChannelFd;
  ::unsetenv(kFaultChannelVariable);
}

bool HandFaultToParent() {
  FaultState& state = State();
  if (state.channel < 0 || !state.fault) return false;
  // One short line: a pipe takes it whole, and the parent reads it once we
  // are gone.
  const std::string& text = *state.fault;
  ssize_t put = 0;
  do put = ::write(state.channel, text.data(), text.size());
  while (put < 0 && errno == EINTR);
  return put == static_cast<ssize_t>(text.size());
}

void TakeChildFault(int fd) {
  std::string text;
  char buffer[512];
  // The child is gone; nothing more comes (a program it left running holds
  // no copy of the channel, yet it is not waited for).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!text.empty()) Note(std::move(text));
}

}  // namespace vpc
