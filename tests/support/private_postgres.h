// A PostgreSQL server of the test's own: initdb and pg_ctl into a folder
// under the test's temporary folder (in /tmp when the server's user cannot
// reach that, or its socket's path would be too long), reached only through
// a Unix socket there (no TCP listener), run as `nobody` when the test runs
// as root (the server refuses root). Started on first use, once per test
// process, and stopped with its folder removed when the process ends, also
// when it dies: a watcher process does it as soon as the test's end of a
// pipe closes.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

class PrivatePostgres {
 public:
  // Why no server can be started here ("" when one can): the server
  // binaries are missing. Tests skip with this reason.
  static std::string Unavailable();

  // The server of this process, started on first call. Throws
  // std::runtime_error when it cannot start.
  static PrivatePostgres& Shared();

  // A fresh, empty database on the server and its location for
  // fleet::Store::Open ("postgresql:///NAME?host=SOCKETDIR&user=fleet").
  std::string NewDatabase();

  const std::string& socketFolder() const { return socketFolder_; }

  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

 private:
  PrivatePostgres();
  void Stop();

  std::string folder_;  // data/, the socket and the log
  std::string socketFolder_;
  int watcherPipe_ = -1;  // the test's end of the watcher's pipe
  int watcherPid_ = -1;
  int databases_ = 0;
  bool running_ = false;
};

}  // namespace testing_support
