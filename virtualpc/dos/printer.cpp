// The printer LPT1: a host file or a DOS file that receives the bytes, the
// standard input of a host command (started once, without a shell), or a
// string for tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "virtualpc/dos/dos_state.h"

extern char** environ;

namespace vpc {
namespace {

// Starts `command` (words separated by blanks) with a pipe to its standard
// input; its own output is discarded so that it cannot disturb the screen.
bool StartPrinterCommand(Dos::State& state) {
  std::istringstream words(state.printerCommand);
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  if (args.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The pipe's read end stays open here too, so that a command that ends
  // without reading everything leaves the rest in the pipe to be counted,
  // whatever fitted in its buffer; the write end does not block, so that a
  // command that is gone cannot hang the run.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The run ignores SIGPIPE for its own output; the command starts with the
  // default, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    std::fprintf(stderr, "virtual PC: the printer command '%s' could not start: %s\n",
                 state.printerCommand.c_str(), std::strerror(failed));
    return false;
  }
  state.printerDrain = fds[0];
  state.printerPipe = fds[1];
  state.printerPid = pid;
  return true;
}

// True once the command has ended (it is reaped later, by ClosePrinter).
bool PrinterCommandEnded(const Dos::State& state) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(state.printerPid), &info, WEXITED | WNOHANG | WNOWAIT) ==
             0 &&
         info.si_pid == state.printerPid;
}

// Writes all of `data` to the command, waiting while the pipe is full;
// false once the command has ended with the pipe still full.
bool WriteToPrinterCommand(Dos::State& state, std::string_view data) {
  constexpr int kWaitMs = 50;
  while (!data.empty()) {
    const ssize_t written = ::write(state.printerPipe, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return false;
    if (PrinterCommandEnded(state)) return false;
    pollfd room{state.printerPipe, POLLOUT, 0};
    ::poll(&room, 1, kWaitMs);
  }
  return true;
}

// A printer command that failed is said with how it ended; the DOS program
// has seen its print go out (or fail) as the printer port told it.
void SayHowThePrinterEnded(const Dos::State& state, int status) {
  std::string how;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    how = "failed with exit status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    how = std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
          ::strsignal(WTERMSIG(status)) + ")";
  else if (state.printerStopped)
    how = "stopped reading before the print ended";
  if (!how.empty())
    std::fprintf(stderr, "virtual PC: the printer command '%s' %s\n", state.printerCommand.c_str(),
                 how.c_str());
}

}  // namespace

void Dos::SetPrinterFile(const std::filesystem::path& file) {
  ClosePrinter();
  state_->printer = State::Printer::kFile;
  state_->printerFile = file;
}

void Dos::SetPrinterDosFile(const std::string& dosPath) {
  ClosePrinter();
  state_->printer = State::Printer::kDosFile;
  state_->printerFile = dosPath;
  state_->printed = false;
}

void Dos::SetPrinterCommand(const std::string& command) {
  ClosePrinter();
  state_->printer = State::Printer::kCommand;
  state_->printerCommand = command;
}

void Dos::CapturePrinter() {
  ClosePrinter();
  state_->printer = State::Printer::kCapture;
  state_->printerCapture.clear();
}

void Dos::SetPrinterOffline() {
  ClosePrinter();
  state_->printer = State::Printer::kOffline;
}

const std::string& Dos::PrinterOutput() const { return state_->printerCapture; }

std::string Dos::PrintedDosFile() const {
  if (state_->printer != State::Printer::kDosFile || !state_->printed) return {};
  return state_->printerFile.string();
}

void Dos::ClosePrinter() {
  if (state_->printerPipe >= 0) {
    ::close(state_->printerPipe);
    state_->printerPipe = -1;
  }
  if (state_->printerPid > 0) {
    int status = 0;
    const bool reaped = ::waitpid(state_->printerPid, &status, 0) == state_->printerPid;
    int unread = 0;
    if (::ioctl(state_->printerDrain, FIONREAD, &unread) == 0 && unread > 0)
      state_->printerStopped = true;
    if (reaped) SayHowThePrinterEnded(*state_, status);
    state_->printerPid = -1;
    state_->printerStopped = false;
  }
  if (state_->printerDrain >= 0) {
    ::close(state_->printerDrain);
    state_->printerDrain = -1;
  }
}

}  // namespace vpc

bool PrinterWrite(std::string_view data) {
  vpc::Dos& dos = vpc::CurrentDos();
  vpc::Dos::State& state = dos.state();
  using Printer = vpc::Dos::State::Printer;
  switch (state.printer) {
    case Printer::kOffline:
      return false;
    case Printer::kCapture:
      state.printerCapture.append(data);
      return true;
    case Printer::kFile: {
      std::FILE* file = std::fopen(state.printerFile.c_str(), "ab");
      if (file == nullptr) return false;
      bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
      return std::fclose(file) == 0 && written;
    }
    case Printer::kDosFile: {
      // A DOS file of the machine, as the profile names it (its bytes as
      // they are: no text stream).
      int error = kDosOk;
      DosFile* file =
          vpc::OpenDosFile(state, state.printerFile.string(), DosOpenMode::kAppendText, error);
      if (file == nullptr) return false;
      file->text = false;
      bool written = DosWrite(file, data);
      written = vpc::CloseDosFile(state, file) == kDosOk && written;
      state.printed = state.printed || written;
      return written;
    }
    case Printer::kCommand:
      if (state.printerPipe < 0 && !vpc::StartPrinterCommand(state)) return false;
      if (vpc::WriteToPrinterCommand(state, data)) return true;
      state.printerStopped = true;
      return false;
  }
  return false;
}
