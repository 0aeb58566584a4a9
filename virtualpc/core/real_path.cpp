#include "virtualpc/core/real_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vpc {
namespace {

bool ByRealpath(const std::string& path, std::string& real, int& error) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    error = errno;
    return false;
  }
  real = resolved.get();
  return true;
}

}  // namespace

bool RealPath(const std::string& path, std::string& real, int& error) {
  if (path.size() >= PATH_MAX) {
    error = ENAMETOOLONG;
    return false;
  }
  // The kernel resolves the whole path when it opens it (O_PATH: nothing is
  // read, a FIFO does not block) and names what it found in /proc.
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char name[PATH_MAX];
  const ssize_t length = ::readlink(link, name, sizeof name);
  struct stat info {};
  // Without /proc, or for an entry removed meanwhile (its name then says
  // "(deleted)"), the C library's walk decides.
  const bool named = length > 0 && static_cast<std::size_t>(length) < sizeof name &&
                     name[0] == '/' && ::fstat(fd, &info) == 0 && info.st_nlink > 0;
  ::close(fd);
  if (!named) return ByRealpath(path, real, error);
  real.assign(name, static_cast<std::size_t>(length));
  return true;
}

}  // namespace vpc
