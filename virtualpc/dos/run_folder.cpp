#include "virtualpc/dos/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/core/signals.h"
#include "virtualpc/dos/leftovers.h"

namespace vpc {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunVariable = "HMPC_RUN";

// Removal of the run's folder when a second stop signal ends the first
// program at once: only calls that a signal handler may make.
char removeOnSignal[PATH_MAX];

struct RunFolderState {
  std::optional<fs::path> path;
  bool owned = false;
  int lock = -1;  // the folder itself, held shared while the run lives
  ~RunFolderState() { Remove(); }
  void Remove() {
    if (owned && path) {
      // The way the signal handler removes it, which stays ready meanwhile:
      // a second signal finishes the job rather than leaving a part.
      RemoveTreeAt(AT_FDCWD, path->c_str());
      removeOnSignal[0] = 0;
    }
    owned = false;
  }
};

void RemoveOnSignal() {
  if (removeOnSignal[0] != 0) RemoveTreeAt(AT_FDCWD, removeOnSignal);
}

RunFolderState& State() {
  static RunFolderState state;
  return state;
}

// The folder handed down by the parent program of the run: ours and private.
std::optional<fs::path> Inherited() {
  const char* value = std::getenv(kRunVariable);
  if (value == nullptr || *value == '\0' || std::getenv("HMPC_CHILD") == nullptr)
    return std::nullopt;
  struct stat info {};
  if (::lstat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0)
    return std::nullopt;
  // Held for as long as this program lives too: a parent killed meanwhile
  // leaves the folder to us until we end.
  int fd = ::open(value, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (!HoldFolder(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  State().lock = fd;
  return fs::path(value);
}

// Makes the run's folder in `folder` and takes its lock, signals held
// back until a second one knows what to remove; false with errno set.
bool MakeIn(const std::string& folder, fs::path& made) {
  HeldStopSignals held;
  bool done = false;
  int failure = 0;
  for (int attempt = 0; !done && failure == 0 && attempt < 8; ++attempt) {
    std::string pattern = folder + "/hmpc-run-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      failure = errno;
      break;
    }
    char real[PATH_MAX];
    int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::realpath(pattern.c_str(), real) == nullptr)
      failure = errno;
    else if (std::strlen(real) >= sizeof removeOnSignal)
      failure = ENAMETOOLONG;
    // Another starting run may take a folder not locked yet for a leftover,
    // even before it is opened: then it is gone, and another is made.
    const bool takenAway = failure == ENOENT || (failure == 0 && !HoldFolder(fd));
    if (failure != 0 || takenAway) {
      if (fd >= 0) ::close(fd);
      if (takenAway) {
        failure = 0;
        continue;
      }
      ::rmdir(pattern.c_str());
      break;
    }
    std::strcpy(removeOnSignal, real);
    AddSignalCleanup(RemoveOnSignal);
    State().lock = fd;
    made = real;
    done = true;
  }
  errno = done ? 0 : failure != 0 ? failure : EEXIST;
  return done;
}

fs::path Make() {
  std::vector<std::string> tried;
  std::vector<std::pair<std::string, std::string>> candidates;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name); value != nullptr && *value == '/')
      candidates.emplace_back(std::string("$") + name + " (" + value + ")", value);
  candidates.emplace_back("/tmp", "/tmp");
  std::string why;
  for (const auto& [label, folder] : candidates) {
    // What killed runs left here goes first: it may be what fills the disk.
    RemoveAbandonedRunFolders(folder);
    fs::path made;
    if (MakeIn(folder, made)) return made;
    why += (why.empty() ? "" : "; ") + label + ": " + std::strerror(errno);
  }
  throw RunSetupError("no folder for the run's private files (" + why + ")");
}

}  // namespace

const fs::path& RunFolder() {
  RunFolderState& state = State();
  if (!state.path) {
    if (std::optional<fs::path> inherited = Inherited()) {
      state.path = *inherited;
    } else {
      state.path = Make();
      state.owned = true;
    }
  }
  return *state.path;
}

bool OwnsRunFolder() { return State().owned; }

bool InRunFolder(const fs::path& path) {
  const std::optional<fs::path>& folder = State().path;
  if (!folder) return false;
  const std::string& prefix = folder->native();
  const std::string& text = path.native();
  // The slash test keeps out siblings: with the folder /tmp/hmpc-a, /tmp/hmpc-a/x is inside but
  // /tmp/hmpc-ab/x is not, nor is the folder itself.
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
         text[prefix.size()] == '/';
}

void RemoveOwnRunFolder() {
  RunFolderState& state = State();
  if (!state.owned) return;
  state.Remove();
  state.path.reset();
  if (state.lock >= 0) ::close(state.lock);
  state.lock = -1;
}

std::string RunFolderPlace() {
  // Never makes the folder: a write that failed for want of one says so too.
  const std::optional<fs::path>& path = State().path;
  return "the run's private folder" + (path ? " " + path->string() : std::string());
}

fs::path RunFile(const std::string& stem) {
  static unsigned count = 0;
  // The process id separates programs that share the folder, the counter the calls within one:
  // stem "clock" in process 412 first gives clock-412-1.
  return RunFolder() / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
}

std::string ReadPrivateFile(const fs::path& file) {
  std::string bytes;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular file test below
  // then turns it away.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char block[8192];
    for (ssize_t got = 0; (got = ::read(fd, block, sizeof block)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      bytes.append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return bytes;
}

bool WritePrivateFile(const fs::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    if (put == 0) errno = ENOSPC;
    if (put > 0) done += static_cast<std::size_t>(put);
  }
  int failure = written ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  errno = failure;
  return failure == 0;
}

bool WriteRunFile(const fs::path& file, const std::string& bytes) {
  if (WritePrivateFile(file, bytes)) return true;
  const int failure = errno;
  NoteHostWriteFault(RunFolderPlace(), failure);
  errno = failure;
  return false;
}

}  // namespace vpc
