#include "virtualpc/core/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "virtualpc/core/real_path.h"

namespace vpc {
namespace {

constexpr std::size_t kShownNameLength = 80;

// The canonical form of `path` (links and ".." resolved), or the errno.
struct Resolved {
  std::string path;
  int error = 0;
};

Resolved Resolve(const std::string& path) {
  Resolved resolved;
  if (!RealPath(path, resolved.path, resolved.error)) resolved.path.clear();
  return resolved;
}

bool Inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string Reason(int error) {
  switch (error) {
    case ELOOP:
      return "too many levels of symbolic links";
    case ENAMETOOLONG:
      return "the name is too long";
    case EACCES:
      return "permission denied";
    default:
      return std::strerror(error);
  }
}

std::string Unresolvable(const std::string& shown, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "no file " + shown + " in the profile folder";
    case ENAMETOOLONG:
      return "the file name " + shown + " is too long";
    default:
      return shown + ": " + Reason(error);
  }
}

// Reads exactly `size` bytes (fewer when the file shrank meanwhile).
bool ReadWhole(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

std::string ShownName(const std::string& name) {
  if (name.size() <= kShownNameLength) return name;
  const std::size_t half = (kShownNameLength - 3) / 2;
  return name.substr(0, half) + "..." + name.substr(name.size() - half);
}

DataFileRead ReadDataFile(const std::filesystem::path& folder, const std::string& name,
                          std::uint64_t maxBytes, const std::string& tooLarge) {
  DataFileRead result;
  const std::string shown = ShownName(name);
  if (name.empty()) {
    result.error = "names no file";
    return result;
  }
  if (name.find('\0') != std::string::npos) {
    result.error = "the file name " + shown + " holds a NUL character";
    return result;
  }
  Resolved base = Resolve(folder.empty() ? "." : folder.string());
  if (base.error != 0) {
    result.missing = base.error == ENOENT || base.error == ENOTDIR;
    result.error = "the profile folder cannot be resolved: " + Reason(base.error);
    return result;
  }
  const std::string joined = name.front() == '/' ? name : base.path + "/" + name;
  Resolved target = Resolve(joined);
  if (target.error != 0) {
    result.missing = target.error == ENOENT || target.error == ENOTDIR;
    result.error = Unresolvable(shown, target.error);
    return result;
  }
  if (!Inside(target.path, base.path)) {
    result.error = shown + " lies outside the profile folder";
    return result;
  }
  // The kind of file is checked before it is opened: opening a FIFO would
  // wait for a writer.
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0) {
    result.error = Unresolvable(shown, errno);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.error = shown + " is a folder, not a file";
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = shown + " is not a regular file";
    return result;
  }
  int fd = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    result.error = Unresolvable(shown, errno);
    return result;
  }
  // Checked again on what was opened, in case the name changed meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.error = shown + " is not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    result.error = tooLarge;
  } else if (!ReadWhole(fd, result.bytes, static_cast<std::size_t>(info.st_size))) {
    result.error = shown + ": " + Reason(errno);
  }
  ::close(fd);
  if (!result.error.empty()) result.bytes.clear();
  return result;
}

}  // namespace vpc
