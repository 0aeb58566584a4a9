/*
 * Tests whether a report can go to a given target and later delivers the finished bytes there. The
 * check writes nothing, so it can come before the run. Delivery reads the whole saved report into
 * memory, converts it if needed, and either writes into a stream or swaps in a complete new file.
 * Failures with a host path pass through one helper that prints the message and hands back the
 * exit code.
 */
#include "programs/report_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "virtualpc/console/console.h"
#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/program.h"
#include "virtualpc/core/run_environment.h"
#include "virtualpc/dos/dos_names.h"
#include "virtualpc/dos/leftovers.h"

namespace hmpc_cli {
namespace {

namespace fs = std::filesystem;

// Takes the error number as an argument, because a later call such as close may already have
// changed errno. Returning `code` lets callers report and return in one statement.
int Fail(const fs::path& file, const std::string& what, int error, int code) {
  std::fprintf(stderr, "hminfo: %s %s: %s\n", what.c_str(), file.c_str(), std::strerror(error));
  return code;
}

// The mode a new file gets here: 0666 less the umask.
mode_t NewFileMode() {
  // The umask can only be read by setting it, so it is zero until the next call puts it back. A
  // umask of 022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// One write may take only part of the bytes, so the loop goes on from `done`; an interrupted call
// is repeated. Empty text succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// True when `target` names something other than a file or a folder (a
// terminal, a pipe, /dev/stdout): the report is written into it, never
// renamed over it.
bool IsStream(const fs::path& target) {
  struct stat status {};
  // stat follows links, so a link to a terminal counts as a stream. A missing name gives false and
  // is handled as a file to be created.
  return ::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
         !S_ISDIR(status.st_mode);
}

int WriteStream(const fs::path& target, const std::string& bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(target, "cannot write the report to", errno, vpc::kWriteErrorExit);
  bool written = WriteAll(fd, bytes);
  // Kept before close, which may change errno. A close error counts only when the writes
  // succeeded, so the first failure is the one reported.
  int writeError = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  return written ? 0 : Fail(target, "cannot write the report to", writeError, vpc::kWriteErrorExit);
}

// Writes `bytes` to a new file beside `target` and renames it over
// `target`: a reader sees the old report or the new one, never a part.
int ReplaceFile(const fs::path& target, const std::string& bytes) {
  if (IsStream(target)) return WriteStream(target, bytes);
  // A link is written through: the file it names is replaced.
  std::error_code error;
  fs::path file = target;
  if (fs::is_symlink(target, error)) {
    // Renaming over the link itself would replace the link and leave the file behind it unchanged.
    file = fs::weakly_canonical(target, error);
    if (error) return Fail(target, "cannot write the report to", error.value(), vpc::kRunSetupExit);
  }
  if (fs::is_directory(file, error))
    return Fail(file, "cannot write the report to", EISDIR, vpc::kRunSetupExit);
  fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // A new file of the runs' own kind: locked while written, so that a run
  // killed meanwhile leaves one that a later run clears.
  fs::path temporary;
  // The new file must be in the target's folder, since rename cannot cross file systems. Mode 0600
  // keeps it private until fchmod below.
  int fd = vpc::CreateNewHostFile(folder, 0600, temporary);
  if (fd < 0) return Fail(file, "cannot write the report to", errno, vpc::kRunSetupExit);
  struct stat old {};
  // The mask 07777 keeps the permission and set-id bits and drops the file type. fchmod ignores
  // the umask, so NewFileMode has already taken it off.
  mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
  // fsync comes before the rename, so that the name does not pass to a file whose data has yet to
  // reach the disk.
  bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int writeError = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return 0;
  // A failed rename sets errno, which must be saved before unlink can change it.
  if (written) writeError = errno;
  ::unlink(temporary.c_str());
  return Fail(file, "cannot write the report to", writeError, vpc::kWriteErrorExit);
}

}  // namespace

int CheckReportTarget(const std::string& to) {
  if (to == "-") return 0;
  fs::path file = to;
  if (IsStream(file)) {
    if (::access(file.c_str(), W_OK) == 0) return 0;
    return Fail(file, "cannot write the report to", errno, vpc::kRunSetupExit);
  }
  fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::error_code error;
  if (fs::is_directory(file, error))
    return Fail(file, "cannot write the report to", EISDIR, vpc::kRunSetupExit);
  if (!fs::is_directory(folder, error))
    return Fail(file, "cannot write the report to", ENOENT, vpc::kRunSetupExit);
  // Replacing needs the right to create and rename in the folder, not write permission on the old
  // file.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return Fail(file, "cannot write the report to", errno, vpc::kRunSetupExit);
  return 0;
}

bool IsStandardOutput(const std::string& to) {
  if (to == "-") return true;
  struct stat named {
  }, out{};
  // Device and inode together identify a file, so the name of a file that the shell redirected
  // output to matches too.
  return ::stat(to.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

std::string UnixText(std::string_view dosBytes) {
  std::string lines;
  lines.reserve(dosBytes.size());
  // Only a CR directly before an LF is dropped: "A\r\nB\r" becomes "A\nB\r".
  for (std::size_t i = 0; i < dosBytes.size(); ++i)
    if (dosBytes[i] != '\r' || i + 1 == dosBytes.size() || dosBytes[i + 1] != '\n')
      lines += dosBytes[i];
  return vpc::Cp437ToUtf8(lines);
}

int DeliverReport(const fs::path& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that did not open leaves `in` failed without end of file. An empty report leaves it
  // good and is delivered empty.
  if (!in.good() && !in.eof())
    return Fail(from, "cannot read the saved report", EIO, vpc::kWriteErrorExit);
  if (to == "-") {
    vpc::WriteHostStream(stdout, bytes.str());
    return 0;
  }
  return ReplaceFile(to, vpc::DosTextWanted() ? bytes.str() : UnixText(bytes.str()));
}

std::optional<fs::path> FileTheShortNameWouldReplace(const std::string& typed) {
  if (typed.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  std::optional<std::string> shortName = vpc::NormalizeDosName(typed);
  // A name that DOS keeps apart from its case replaces nothing unexpected, so there is nothing to
  // tell.
  if (!shortName || *shortName == vpc::UpperDos(typed)) return std::nullopt;
  std::error_code error;
  // Host names are compared in upper case, so report-p.txt matches REPORT-P.TXT. A folder of that
  // name does not count, and a listing error ends the search.
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error))
    if (vpc::UpperDos(it->path().filename().string()) == *shortName && it->is_regular_file(error))
      return fs::absolute(it->path().filename(), error);
  return std::nullopt;
}

}  // namespace hmpc_cli
