#include "tests/web/serve_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "tests/support/test_machine.h"

namespace web_testing {

ServeProcess::ServeProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return;
  std::string program = (testing_support::BinDir() / "hmpc").string();
  std::vector<std::string> all = {program, "fleet"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  errorPipe_ = pipeEnds[0];
  static const std::regex kStartup(R"(at http://[^ ]*:(\d+)/)");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::smatch found;
    if (std::regex_search(log_, found, kStartup)) {
      port_ = std::stoi(found[1]);
      return;
    }
    if (!ReadSome(100) && ended_) return;
  }
}

bool ServeProcess::ReadSome(int milliseconds) {
  if (errorPipe_ < 0) return false;
  pollfd entry{errorPipe_, POLLIN, 0};
  if (::poll(&entry, 1, milliseconds) <= 0) return false;
  char buffer[4096];
  ssize_t got = ::read(errorPipe_, buffer, sizeof buffer);
  if (got <= 0) {
    ::close(errorPipe_);
    errorPipe_ = -1;
    ended_ = true;
    return false;
  }
  log_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void ServeProcess::Signal(int signal) const {
  if (pid_ > 0 && exitCode_ == -1) ::kill(pid_, signal);
}

int ServeProcess::Wait() {
  if (pid_ <= 0) return -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    ReadSome(50);
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      while (ReadSome(0)) {
      }
      pid_ = -1;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode_;
    }
  }
  return -1;
}

const std::string& ServeProcess::log() {
  while (ReadSome(0)) {
  }
  return log_;
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (errorPipe_ >= 0) ::close(errorPipe_);
}

}  // namespace web_testing
