/*
 * Gives a test process one throwaway PostgreSQL server, driven through the server's own
 * command-line tools. The constructor picks a folder, runs initdb, forks a watcher and then starts
 * the server; NewDatabase makes databases on it through the socket. The watcher reads from a pipe
 * whose write end stays with the test process, so the pipe's end tells it that the process is
 * gone. It is forked before the server starts, so a test that dies during the start is cleaned up
 * too.
 */
#include "tests/support/private_postgres.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

constexpr const char* kBinaries = "/usr/lib/postgresql/15/bin";
constexpr const char* kSuperuser = "fleet";

std::string Binary(const char* name) { return std::string(kBinaries) + "/" + name; }

// The command as the server's user: `nobody` under root, else ourselves.
std::vector<std::string> AsServerUser(std::vector<std::string> command) {
  if (geteuid() != 0) return command;
  std::vector<std::string> wrapped = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}

// The pointers aim into the strings of command, which must outlive the result unchanged; execvp
// needs the closing null.
std::vector<char*> Argv(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs the command with its output to `log`; its exit status.
int Run(std::vector<std::string> command, const std::string& log) {
  std::vector<char*> argv = Argv(command);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execvp(argv[0], argv.data());
    // Reached when execvp fails. _exit skips the exit handlers and static destructors copied from
    // the parent, which could stop the parent's server.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A signal counts as 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Check(int status, const std::string& what, const std::string& log) {
  if (status != 0)
    throw std::runtime_error(what + " failed with status " + std::to_string(status) + " (see " +
                             log + ")");
}

}  // namespace

std::string PrivatePostgres::Unavailable() {
  for (const char* name : {"initdb", "pg_ctl", "postgres", "createdb"})
    if (access(Binary(name).c_str(), X_OK) != 0)
      return Binary(name) + " is missing (Debian's postgresql package, scripts/setup)";
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
    return "setpriv is missing: the server cannot run as an unprivileged user";
  return "";
}

// If the constructor throws, the static stays unset and the next call tries again. At a normal
// exit its destructor runs Stop.
PrivatePostgres& PrivatePostgres::Shared() {
  static PrivatePostgres server;
  return server;
}

namespace {

// Whether the server's user can reach `folder`: every folder on the way
// down lets others pass. The test's folders are the test's user's own, and
// are not opened for it.
bool ReachableByOthers(const std::filesystem::path& folder) {
  if (geteuid() != 0) return true;  // the server runs as the test's user
  // Climbs to just below the root: /a/b checks /a/b, then /a. A folder that cannot be looked at
  // counts as closed.
  for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path()) {
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

}  // namespace

PrivatePostgres::PrivatePostgres() {
  // Under the test's temporary folder when the server's user can reach it
  // and the socket's path fits a socket address; else in /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // sizeof counts the closing NUL, 24 + 1, so the base may have 107 - 25 = 82 bytes and the
  // longest socket path is 82 + 24 = 106.
  constexpr std::size_t kSocketPathRoom = 107 - sizeof("/pg-XXXXXX/.s.PGSQL.5432");
  if (!ReachableByOthers(base) || base.size() > kSocketPathRoom) base = "/tmp";
  std::string pattern = base + "/pg-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  folder_ = pattern;
  socketFolder_ = folder_;
  if (geteuid() == 0) {
    passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    // mkdtemp made the folder for root alone (mode 0700), and initdb has to write there as nobody.
    if (chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + folder_ + " to nobody");
  }
  std::string log = folder_ + "/setup.log";
  std::string data = folder_ + "/data";
  Check(Run(AsServerUser({Binary("initdb"), "-D", data, "-U", kSuperuser, "--auth=trust", "-E",
                          "UTF8", "--locale=C.UTF-8", "--no-sync", "--no-instructions"}),
            "/dev/null"),
        "initdb", log);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  // The watcher: waits for the end of the pipe (this process gone, however
  // it ended), stops the server at once and removes its folder.
  std::vector<std::string> stop =
      AsServerUser({Binary("pg_ctl"), "-D", data, "-m", "immediate", "-s", "stop"});
  pid_t watcher = fork();
  if (watcher == 0) {
    // The watcher's own copy of the write end must go, or its read would never see the pipe's end.
    close(pipeEnds[1]);
    char byte = 0;
    while (read(pipeEnds[0], &byte, 1) > 0) {
    }
    Run(stop, "/dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    _exit(0);
  }
  close(pipeEnds[0]);
  // Closed on exec, since the server outlives pg_ctl and would otherwise hold the write end open:
  // the watcher would wait for the very server it has to stop.
  fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
  watcherPipe_ = pipeEnds[1];
  watcherPid_ = watcher;
  // -w waits until the server is ready, so NewDatabase can connect at once. The settings turned
  // off guard data against a crash, which a folder thrown away afterwards does not need.
  Check(Run(AsServerUser({Binary("pg_ctl"), "-D", data, "-l", folder_ + "/server.log", "-w", "-s",
                          "-o",
                          "-c listen_addresses='' -k " + socketFolder_ +
                              " -c fsync=off -c synchronous_commit=off -c full_page_writes=off",
                          "start"}),
            log),
        "pg_ctl start", folder_ + "/server.log");
  running_ = true;
}

// The server goes down first; closing the pipe then wakes the watcher, which is reaped here.
// running_ and watcherPipe_ are reset, so a second call repeats neither step.
void PrivatePostgres::Stop() {
  if (running_) {
    Run(AsServerUser({Binary("pg_ctl"), "-D", folder_ + "/data", "-m", "fast", "-w", "-s", "stop"}),
        "/dev/null");
    running_ = false;
  }
  if (watcherPipe_ >= 0) {
    close(watcherPipe_);
    watcherPipe_ = -1;
    int status = 0;
    waitpid(watcherPid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

PrivatePostgres::~PrivatePostgres() { Stop(); }

// The counter keeps names apart: fleet1, then fleet2. createdb runs as the test's own user, whom
// --auth=trust lets in as kSuperuser.
std::string PrivatePostgres::NewDatabase() {
  std::string name = "fleet" + std::to_string(++databases_);
  Check(Run({Binary("createdb"), "-h", socketFolder_, "-U", kSuperuser, name}, "/dev/null"),
        "createdb " + name, folder_);
  return "postgresql:///" + name + "?host=" + socketFolder_ + "&user=" + kSuperuser;
}

}  // namespace testing_support
