#include "virtualpc/core/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vpc {

void ShareLooks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& look) {
  constexpr std::size_t kHelpers = 3;
  if (count < kItemsForHelpers) {
    look(0, count);
    return;
  }
  const std::size_t share = count / (kHelpers + 1);
  std::vector<std::thread> threads;
  threads.reserve(kHelpers);
  std::size_t begin = 0;
  // The helpers take no signal: the run's handling stays with this thread.
  sigset_t all, kept;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &kept);
  for (std::size_t helper = 0; helper < kHelpers; ++helper, begin += share) {
    try {
      threads.emplace_back(look, begin, begin + share);
    } catch (const std::system_error&) {
      break;  // this thread looks at the rest
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  look(begin, count);
  for (std::thread& thread : threads) thread.join();
}

bool FolderHandle::Open(const std::string& path, std::size_t& name) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut == 0) return false;
  name = cut + 1;
  const std::string_view folder(path.data(), cut);
  if (fd_ < 0 || folder != folder_) {
    Close();
    folder_ = folder;
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return fd_ >= 0;
}

// Where the handle cannot serve (no folder part, a folder that cannot be
// opened, a name gone from the folder the handle holds), the whole path
// decides.
bool FolderHandle::Stat(const std::string& path, struct stat& info) {
  std::size_t name = 0;
  if (Open(path, name) && ::fstatat(fd_, path.c_str() + name, &info, 0) == 0) return true;
  return ::stat(path.c_str(), &info) == 0;
}

bool FolderHandle::Readable(const std::string& path) {
  std::size_t name = 0;
  if (Open(path, name)) return ::faccessat(fd_, path.c_str() + name, R_OK, 0) == 0;
  return ::access(path.c_str(), R_OK) == 0;
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folder_.clear();
}

}  // namespace vpc
