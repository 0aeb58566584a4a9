#include "virtualpc/dos/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "virtualpc/core/folder_listing.h"
#include "virtualpc/dos/dos_names.h"

namespace vpc {
namespace {

namespace fs = std::filesystem;

// A name of this system's own, so that what other programs make in a shared
// temporary folder (an "hmpc-XXXXXX" of a tool or a test) is never taken for
// a run's folder.
constexpr std::string_view kRunFolderPrefix = "hmpc-run-";
constexpr std::size_t kRunFolderNameLength = 15;  // mkdtemp's "hmpc-run-XXXXXX"
constexpr std::string_view kNewFileMark = "new-";

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes `name` of `parent` when it is this user's, of the kind asked
// for, and its lock can be taken at once.
void RemoveIfAbandoned(int parent, const char* name, bool folder) {
  struct stat seen {};
  if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_uid != ::geteuid())
    return;
  if (folder ? !S_ISDIR(seen.st_mode) || (seen.st_mode & 077) != 0 : !S_ISREG(seen.st_mode)) return;
  const int flags = (folder ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::openat(parent, name, flags);
  if (fd < 0) return;
  struct stat opened {
  }, now{};
  // Still the entry looked at, not removed by another starting run, and
  // still under that name once the lock is ours.
  if (::fstat(fd, &opened) == 0 && Same(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
      ::fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && Same(now, opened)) {
    if (folder)
      RemoveTreeAt(parent, name);
    else
      ::unlinkat(parent, name, 0);
  }
  ::close(fd);
}

// Removes the abandoned entries of `folder` that `wanted` picks.
template <class Wanted>
void RemoveEntries(const fs::path& folder, Wanted wanted, bool folders) {
  const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (parent < 0) return;
  char block[kFolderListingBlock];
  ForEachListed(parent, block, [&](const char* name, unsigned char) {
    if (wanted(std::string_view(name))) RemoveIfAbandoned(parent, name, folders);
  });
  ::close(parent);
}

// A host name for a new file that nobody else picks.
std::string UniqueName() {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  char name[40];
  std::snprintf(name, sizeof name, "%.*s%.*s%016llx", static_cast<int>(kOwnFilePrefix.size()),
                kOwnFilePrefix.data(), static_cast<int>(kNewFileMark.size()), kNewFileMark.data(),
                static_cast<unsigned long long>(random()));
  return name;
}

// Locks the new file `fd` for its writer; false when a starting run took
// it for a leftover and removed it before the lock was had.
bool LockNewFile(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return true;  // no locks here: nothing to clear either
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

}  // namespace

void RemoveTreeAt(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[4096];
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      for (long got = 0; (got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < got;) {
          auto* entry = reinterpret_cast<dirent64*>(buffer + at);
          at += entry->d_reclen;
          const char* child = entry->d_name;
          if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
          if (entry->d_type == DT_DIR)
            RemoveTreeAt(fd, child);
          else
            ::unlinkat(fd, child, 0);
          removed = true;
        }
      }
    }
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

bool HoldFolder(int fd) {
  while (::flock(fd, LOCK_SH) != 0)
    if (errno != EINTR) return true;  // a file system without locks
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

void RemoveAbandonedRunFolders(const fs::path& folder) {
  RemoveEntries(
      folder,
      [](std::string_view name) {
        return name.size() == kRunFolderNameLength && name.starts_with(kRunFolderPrefix);
      },
      true);
}

int CreateNewHostFile(const fs::path& folder, mode_t mode, fs::path& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = folder / UniqueName();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      name.clear();
      return -1;
    }
    if (LockNewFile(fd)) return fd;
    ::close(fd);
  }
  name.clear();
  errno = EEXIST;
  return -1;
}

int CreateUnnamedHostFile(const fs::path& folder, mode_t mode) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // Nobody sees it before it has a name: the lock is had at once.
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

bool NameNewHostFile(int fd, const fs::path& folder, fs::path& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = folder / UniqueName();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

void RemoveAbandonedNewFiles(const fs::path& folder) {
  const std::string prefix = std::string(kOwnFilePrefix) + std::string(kNewFileMark);
  RemoveEntries(
      folder, [&prefix](std::string_view name) { return name.starts_with(prefix); }, false);
}

}  // namespace vpc
