#include "virtualpc/core/data_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "virtualpc/core/real_path.h"

namespace vpc {
namespace {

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

// Both paths must be canonical, since this only compares text. The '/' after the prefix matters:
// with folder "/p/vm", "/p/vm2/a" shares the prefix but has '2' at index 5 and is refused. The
// folder itself is not inside itself. The root already ends in '/', so it needs its own case.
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

// ENOTDIR, where a part of the path is not a folder, reads the same to the user as a file that
// isn't there.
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

// A read that goes on after a signal.
ssize_t ReadSome(int fd, char* into, std::size_t length) {
  ssize_t got = 0;
  do got = ::read(fd, into, length);
  while (got < 0 && errno == EINTR);
  return got;
}

// Fills `into` from the file (`done` bytes: fewer when it shrank meanwhile).
bool ReadInto(int fd, std::span<std::uint8_t> into, std::size_t& done) {
  done = 0;
  while (done < into.size()) {
    const ssize_t got =
        ReadSome(fd, reinterpret_cast<char*>(into.data()) + done, into.size() - done);
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Reads exactly `size` bytes (fewer when the file shrank meanwhile).
bool ReadWhole(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  bytes.resize(size);
  std::size_t done = 0;
  const bool read = ReadInto(fd, bytes, done);
  bytes.resize(done);
  return read;
}

// The common case in fewer system calls and without resolving names through
// /proc: `name` relative, and reached beneath `folder` without a link or a
// ".." above it, is a regular file within the limit. The kernel refuses any
// other path (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS), and the kind of file is
// looked at before it is opened for reading. -1 for everything else,
// including a kernel without openat2: the full checks then decide and say
// why.
int OpenPlainlyBeneath(const std::filesystem::path& folder, const std::string& name,
                       std::uint64_t maxBytes, std::size_t& size) {
  if (name.front() == '/') return -1;
  const int base = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return -1;
  auto beneath = [&](std::uint64_t flags) {
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, base, name.c_str(), &how, sizeof how));
  };
  struct stat info {};
  int fd = -1;
  if (const int found = beneath(O_PATH | O_CLOEXEC); found >= 0) {
    if (::fstat(found, &info) == 0 && S_ISREG(info.st_mode))
      fd = beneath(O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    ::close(found);
  }
  ::close(base);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::size_t>(info.st_size);
  return fd;
}

// Opens `name` (relative to `folder`) once it has passed every check, and
// gives its size; -1 with `result` saying why when it is refused.
int OpenChecked(const std::filesystem::path& folder, const std::string& name,
                std::uint64_t maxBytes, const std::string& tooLarge, DataFileRead& result,
                std::size_t& size) {
  const std::string shown = ShownName(name);
  if (name.empty()) {
    result.error = "names no file";
    return -1;
  }
  if (name.find('\0') != std::string::npos) {
    result.error = "the file name " + shown + " holds a NUL character";
    return -1;
  }
  if (const int fd = OpenPlainlyBeneath(folder, name, maxBytes, size); fd >= 0) return fd;
  Resolved base = Resolve(folder.empty() ? "." : folder.string());
  if (base.error != 0) {
    result.missing = base.error == ENOENT || base.error == ENOTDIR;
    result.error = "the profile folder cannot be resolved: " + Reason(base.error);
    return -1;
  }
  const std::string joined = name.front() == '/' ? name : base.path + "/" + name;
  Resolved target = Resolve(joined);
  if (target.error != 0) {
    result.missing = target.error == ENOENT || target.error == ENOTDIR;
    result.error = Unresolvable(shown, target.error);
    return -1;
  }
  if (!Inside(target.path, base.path)) {
    result.error = shown + " lies outside the profile folder";
    return -1;
  }
  // The kind of file is checked before it is opened: opening a FIFO would
  // wait for a writer.
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0) {
    result.error = Unresolvable(shown, errno);
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    result.error = shown + " is a folder, not a file";
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = shown + " is not a regular file";
    return -1;
  }
  int fd = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    result.error = Unresolvable(shown, errno);
    return -1;
  }
  // Checked again on what was opened, in case the name changed meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.error = shown + " is not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    result.error = tooLarge;
  } else {
    size = static_cast<std::size_t>(info.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

// Hands up to `size` bytes to `consume` in pieces that end at a line feed,
// through one buffer that grows only for a line longer than itself.
bool ReadPieces(int fd, std::size_t size, const std::function<bool(std::string_view)>& consume) {
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  std::vector<char> buffer(std::max<std::size_t>(std::min(size, kPiece), 1));
  std::size_t kept = 0, left = size;
  while (left > 0) {
    // Only a line that fills the whole buffer gets here. Without the growth the next read would
    // ask for 0 bytes, get 0 and look like the end of the file.
    if (kept == buffer.size()) buffer.resize(2 * buffer.size());
    const ssize_t got = ReadSome(fd, buffer.data() + kept, std::min(buffer.size() - kept, left));
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank meanwhile
    left -= static_cast<std::size_t>(got);
    const std::size_t filled = kept + static_cast<std::size_t>(got);
    std::size_t end = filled;
    // While more is to come, only whole lines go out: of "ab\ncd" the first 3 bytes are handed
    // over and "cd" moves to the front for the next read. With no line feed, end is 0 and
    // everything is kept. The last read hands over all it has.
    if (left > 0) {
      const void* last = ::memrchr(buffer.data(), '\n', filled);
      end = last == nullptr
                ? 0
                : static_cast<std::size_t>(static_cast<const char*>(last) - buffer.data()) + 1;
    }
    if (end > 0 && !consume(std::string_view(buffer.data(), end))) return true;
    std::memmove(buffer.data(), buffer.data() + end, filled - end);
    kept = filled - end;
  }
  // Bytes are left here only when the file ended early, as the last expected read keeps none.
  if (kept > 0) consume(std::string_view(buffer.data(), kept));
  return true;
}

// `text` with control characters as \xNN.
std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      shown += static_cast<char>(c);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
  }
  return shown;
}

}  // namespace

std::string ShownName(const std::string& name) { return Escaped(name); }

std::string QuotedText(std::string_view text, std::size_t room) {
  std::string quoted = "\"" + Escaped(text.substr(0, room));
  if (text.size() > room) quoted += "...";
  return quoted + "\"";
}

DataFileRead ReadDataFile(const std::filesystem::path& folder, const std::string& name,
                          std::uint64_t maxBytes, const std::string& tooLarge) {
  DataFileRead result;
  std::size_t size = 0;
  const int fd = OpenChecked(folder, name, maxBytes, tooLarge, result, size);
  if (fd < 0) return result;
  if (!ReadWhole(fd, result.bytes, size)) {
    // errno is read before the close below can change it, and the partial bytes are dropped so
    // that an error never comes with data.
    result.error = ShownName(name) + ": " + Reason(errno);
    result.bytes.clear();
  }
  ::close(fd);
  return result;
}

DataFileRead ReadDataFileInto(const std::filesystem::path& folder, const std::string& name,
                              std::uint64_t maxBytes, const std::string& tooLarge,
                              const std::function<std::span<std::uint8_t>(std::size_t)>& place,
                              std::size_t& read) {
  DataFileRead result;
  std::size_t size = 0;
  read = 0;
  const int fd = OpenChecked(folder, name, maxBytes, tooLarge, result, size);
  if (fd < 0) return result;
  const std::span<std::uint8_t> into = place(size);
  if (!ReadInto(fd, into.first(std::min(size, into.size())), read))
    result.error = ShownName(name) + ": " + Reason(errno);
  ::close(fd);
  return result;
}

DataFileRead ReadDataFileLines(const std::filesystem::path& folder, const std::string& name,
                               std::uint64_t maxBytes, const std::string& tooLarge,
                               const std::function<bool(std::string_view)>& consume) {
  DataFileRead result;
  std::size_t size = 0;
  const int fd = OpenChecked(folder, name, maxBytes, tooLarge, result, size);
  if (fd < 0) return result;
  // On a read error `consume` may already have had earlier pieces, so a caller must check `error`
  // before relying on them.
  if (!ReadPieces(fd, size, consume)) result.error = ShownName(name) + ": " + Reason(errno);
  ::close(fd);
  return result;
}

}  // namespace vpc
