// `hmpc fleet serve` as a process of the test's own: started with its
// arguments, its standard error read for the startup line and the log,
// signalled and waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace web_testing {

class ServeProcess {
 public:
  // Starts hmpc fleet ARGUMENTS... and waits (at most 20 s) for the
  // startup line or the end of the process.
  explicit ServeProcess(const std::vector<std::string>& arguments);
  ~ServeProcess();  // kills it when still running
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The port of the startup line's address, -1 when it did not start.
  int port() const { return port_; }
  void Signal(int signal) const;
  // Waits (at most 20 s) for it to end; its exit code, -1 when it did not
  // exit by itself.
  int Wait();
  // All it wrote on standard error so far.
  const std::string& log();

 private:
  bool ReadSome(int milliseconds);

  pid_t pid_ = -1;
  int errorPipe_ = -1;
  int port_ = -1;
  int exitCode_ = -1;
  bool ended_ = false;
  std::string log_;
};

}  // namespace web_testing
