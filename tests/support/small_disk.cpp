/*
 * Gives a test a small disk that it can really fill. OnSmallDisk forks, mounts a tmpfs in the
 * child's own mount namespace and hands the body's result back as the exit code. FillDisk is meant
 * for use inside that body, as elsewhere it would fill the real disk.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace testing_support {
namespace {

constexpr int kNoNamespace = 77;

bool WriteProcFile(const char* name, const std::string& text) {
  int fd = ::open(name, O_WRONLY);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace

std::optional<int> OnSmallDisk(const std::filesystem::path& folder, const char* size,
                               const std::function<int()>& body) {
  // Read before unshare, since a new user namespace has no mapping yet and would report the
  // overflow ids.
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      WriteProcFile("/proc/self/setgroups", "deny");
      // With uid 1000 the text is "0 1000 1": root inside stands for this one user outside.
      if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        ::_exit(kNoNamespace);
    } else if (::unshare(CLONE_NEWNS) != 0) {
      ::_exit(kNoNamespace);
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) != 0) ::_exit(kNoNamespace);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // A body must not return 77 itself, as that would read as no namespace.
  if (WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
  return WEXITSTATUS(status);
}

void FillDisk(const std::filesystem::path& folder) {
  int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  // The last partial block too.
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
}

}  // namespace testing_support
