// DOS files and the standard streams: text streams drop carriage returns on
// reading, end at 0x1A and write "\n" as CR LF; binary streams move bytes
// unchanged.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "virtualpc/console/console.h"
#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/dos/dos_format.h"
#include "virtualpc/dos/dos_state.h"
#include "virtualpc/dos/leftovers.h"
#include "virtualpc/dos/run_folder.h"

namespace vpc {
namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr int kEndOfText = 0x1A;

int ErrnoToDos(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return kDosDiskFull;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

DosDevice DeviceOf(const ResolvedPath& resolved) {
  return resolved.dosParts.empty() ? DosDevice::kNone : DeviceNamed(resolved.dosParts.back());
}

// The host descriptor behind a device: the keyboard's for reading CON,
// else one that discards what is written and reads as empty.
int OpenDevice(DosDevice device, bool writing) {
  if (device == DosDevice::kConsole && !writing) return ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  return ::open("/dev/null", writing ? O_WRONLY | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
}

// Drops a 0x1A that ends a file before text is appended, as DOS editors and
// run-time libraries do.
void DropEndOfTextMark(int fd) {
  off_t size = ::lseek(fd, 0, SEEK_END);
  unsigned char last = 0;
  if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last == kEndOfText)
    if (::ftruncate(fd, size - 1) != 0) return;
}

// Refills the read buffer; false at the end or on an error.
bool FillBuffer(Dos::State& state, DosFile& file) {
  file.readBuffer.resize(kBufferSize);
  file.readPos = 0;
  ssize_t got = 0;
  const bool keyboard = file.kind == DosFile::Kind::kStdIn || file.device == DosDevice::kConsole;
  if (keyboard && state.inputText) {
    got = static_cast<ssize_t>(std::min(kBufferSize, state.inputText->size() - state.inputPos));
    std::copy_n(state.inputText->begin() + static_cast<std::ptrdiff_t>(state.inputPos), got,
                file.readBuffer.begin());
    state.inputPos += static_cast<std::size_t>(got);
  } else {
    int fd = file.kind == DosFile::Kind::kStdIn ? 0 : file.fd;
    do {
      got = ::read(fd, file.readBuffer.data(), kBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) file.error = kDosReadFault;
  }
  file.readBuffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return got > 0;
}

// Standard input reads from the file it is redirected to.
DosFile& Source(Dos::State& state, DosFile& file) {
  return file.kind == DosFile::Kind::kStdIn && state.inputRedirect ? *state.inputRedirect : file;
}

// The next byte as the stream sees it, without taking it; -1 at the end.
int Peek(Dos::State& state, DosFile& stream) {
  DosFile& file = Source(state, stream);
  if (file.ended || file.writing) return -1;
  for (;;) {
    if (file.readPos >= file.readBuffer.size() && !FillBuffer(state, file)) {
      file.ended = true;
      return -1;
    }
    int byte = file.readBuffer[file.readPos];
    // Standard input stays a text stream when it reads from a file.
    if (!stream.text) return byte;
    if (byte == '\r') {
      ++file.readPos;
      continue;
    }
    if (byte == kEndOfText) {
      file.ended = true;
      return -1;
    }
    return byte;
  }
}

int Take(Dos::State& state, DosFile& stream) {
  int byte = Peek(state, stream);
  if (byte >= 0) ++Source(state, stream).readPos;
  return byte;
}

bool IsStandard(const DosFile& file) { return file.kind != DosFile::Kind::kHostFile; }

Dos::State* StateOf(DosFile* file) {
  Machine* machine = Machine::CurrentOrNull();
  Dos* dos = machine ? &machine->dos() : nullptr;
  if (dos == nullptr || file == nullptr) return nullptr;
  Dos::State& state = dos->state();
  if (file == &state.stdOut || file == &state.stdErr || file == &state.stdIn) return &state;
  return state.openFiles.count(file) ? &state : nullptr;
}

bool AppendBytes(Dos::State& state, DosFile& file, std::string_view bytes) {
  if (!file.writing) {
    file.error = kDosAccessDenied;
    return false;
  }
  if (IsStandard(file)) {
    WriteStandardStream(state, file, bytes);
    return true;
  }
  switch (file.device) {
    case DosDevice::kConsole:  // the screen, whatever standard output is redirected to
      WriteStreamTarget(state, false, bytes);
      return true;
    case DosDevice::kPrinter:
      if (PrinterWrite(bytes)) return true;
      file.error = kDosWriteFault;
      return false;
    case DosDevice::kSink:
    case DosDevice::kNone:
      break;
  }
  file.writeBuffer.append(bytes);
  if (file.writeBuffer.size() >= kBufferSize) return FlushFile(file);
  return file.error == kDosOk;
}

bool IsTerminal(int fd) {
  static int cached[3] = {-1, -1, -1};
  if (cached[fd] < 0) cached[fd] = ::isatty(fd) ? 1 : 0;
  return cached[fd] == 1;
}

// Opens a host file for reading; never waits on a FIFO or reads a
// folder or device.
int OpenHostFileForReading(const std::filesystem::path& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A program that opens a file of its own directory (the dumper's name
// database) holds that folder's lock until it ends, so that a run that
// writes there (a merge: backup, merge, copy back) and any other run that
// reads or writes there follow one another. That holds on every path to the
// folder, the current directory's included: a relative name there is the
// same file.
void LockProgramFolder(Dos::State& state, const ResolvedPath& resolved,
                       const std::filesystem::path& hostFolder) {
  if (!state.programFolder || state.programFolder->first != resolved.drive) return;
  std::vector<std::string> folder(resolved.dosParts.begin(), resolved.dosParts.end() - 1);
  if (folder != state.programFolder->second) return;
  if (state.lockedFolders.count(hostFolder)) return;
  int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  state.lockedFolders.insert(hostFolder);
  state.lockFds.push_back(fd);
}

int OpenForReading(Dos::State& state, const ResolvedPath& resolved) {
  if (!resolved.parent.upperDir.empty())
    LockProgramFolder(state, resolved, resolved.parent.upperDir);
  return OpenHostFileForReading(resolved.entry.host());
}

// Opens the host file that a DOS file written through lands in: in the
// drive's upper folder; a file written afresh is a new host file that
// replaces the old one when it is closed complete, so that a reader (or a
// run killed half way) sees the old or the new file, never a part.
int OpenForWriting(Dos::State& state, const ResolvedPath& resolved, bool append, DosFile& file) {
  DriveState& drive = *DriveOf(state, resolved.drive);
  std::optional<std::filesystem::path> folder = MakeUpperFolder(drive, resolved.parent);
  if (!folder) return -1;
  LockProgramFolder(state, resolved, *folder);
  const std::string hostName = resolved.exists ? resolved.entry.hostName : resolved.dosParts.back();
  const bool inUpper = resolved.exists && !resolved.entry.upperHost.empty();
  std::filesystem::path target =
      inUpper ? std::filesystem::path(resolved.entry.upperHost) : *folder / hostName;
  RunRecords().SetDeleted(RecordKeyOf(state, resolved), false);
  drive.listings.erase(resolved.parent.relative);
  ++state.changes;

  if (append) {
    // Appending keeps what is there: a lower file is copied up first.
    if (resolved.exists && !inUpper && !CopyHostFile(resolved.entry.lowerHost, *folder, hostName))
      return -1;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | (resolved.exists ? 0 : O_EXCL);
    return ::open(target.c_str(), flags, 0666);
  }
  struct stat old {};
  if (resolved.exists && ::stat(resolved.entry.host().c_str(), &old) == 0) {
    file.keepMode = true;
    file.mode = old.st_mode & 07777;
  }
  int fd = CreateUnnamedHostFile(*folder, 0666);
  // No unnamed files here: a named one, which DOS does not list.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    fd = CreateNewHostFile(*folder, 0666, file.temporary);
  if (fd < 0) return -1;
  if (file.keepMode) ::fchmod(fd, file.mode);
  file.replaces = std::move(target);
  return fd;
}

// Puts a file written afresh in place of the old one: its data on the disk
// first, then one rename. False when the file is incomplete; the old one
// then stays. A file of the run's own folder, which goes when the run ends,
// is not forced to the disk. `failure`: the errno of a failed host call.
bool ReplaceWithNewFile(DosFile& file, int& failure) {
  const bool durable = !InRunFolder(file.replaces);
  auto failed = [&failure] {
    if (failure == 0) failure = errno;
    return false;
  };
  bool complete = !file.writeFailed && (!durable || ::fsync(file.fd) == 0 || failed());
  // An unnamed file gets a name of its own, then the target's.
  if (complete && file.temporary.empty())
    complete = NameNewHostFile(file.fd, file.replaces.parent_path(), file.temporary) || failed();
  if (complete) complete = ::rename(file.temporary.c_str(), file.replaces.c_str()) == 0 || failed();
  if (!complete && !file.temporary.empty()) ::unlink(file.temporary.c_str());
  if (::close(file.fd) != 0) complete = failed();
  if (complete && durable) {
    int folder = ::open(file.replaces.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return complete;
}

}  // namespace

std::string KeptPlace(const std::filesystem::path& keptView) {
  return "the HMPC_KEEP folder " + keptView.string();
}

std::string FaultPlaceOf(Dos::State& state, char drive) {
  DriveState* view = DriveOf(state, drive);
  if (view == nullptr) return {};
  const DriveLayers& layers = view->layers;
  if (layers.privateUpper) {
    if (layers.upper.empty() || InRunFolder(layers.upper)) return RunFolderPlace();
    return KeptPlace(layers.upper.parent_path());
  }
  if (drive == kWorkDrive && !layers.upper.empty())
    return "the folder the run was started from, " + layers.upper.string();
  return {};
}

void NoteDriveWriteFault(Dos::State& state, char drive, int error) {
  if (IsHostWriteFault(error)) NoteHostWriteFault(FaultPlaceOf(state, drive), error);
}

bool FlushFile(DosFile& file) {
  std::size_t done = 0;
  while (done < file.writeBuffer.size()) {
    ssize_t put = ::write(file.fd, file.writeBuffer.data() + done, file.writeBuffer.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int failure = put < 0 ? errno : ENOSPC;
      file.error = ErrnoToDos(failure, true);
      file.writeFailed = true;
      file.writeBuffer.clear();
      NoteHostWriteFault(file.faultPlace, failure);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  file.writeBuffer.clear();
  return true;
}

void WriteStandardStream(Dos::State& state, DosFile& stream, std::string_view bytes) {
  const bool error = stream.kind == DosFile::Kind::kStdErr;
  if (!error && state.outputRedirect != nullptr) {
    AppendBytes(state, *state.outputRedirect, bytes);
    return;
  }
  WriteStreamTarget(state, error, bytes);
}

void WriteStreamTarget(Dos::State& state, bool error, std::string_view bytes) {
  StreamTarget target = error ? state.errorTarget : state.outputTarget;
  const int fd = error ? 2 : 1;
  Machine* machine = Machine::CurrentOrNull();
  Console* console = machine ? &machine->console() : nullptr;
  if (target == StreamTarget::kHost && console != nullptr && console->Interactive() &&
      IsTerminal(fd))
    target = StreamTarget::kConsole;
  switch (target) {
    case StreamTarget::kCapture:
      (error ? state.capturedError : state.capturedOutput).append(bytes);
      return;
    case StreamTarget::kConsole:
      if (console != nullptr) {
        console->Write(bytes);
        return;
      }
      [[fallthrough]];
    case StreamTarget::kHost:
      if (error) FlushHostStream(stdout);  // keep the two streams in order on a terminal
      WriteHostStream(error ? stderr : stdout, bytes);
      return;
  }
}

void PassChildOutput(Dos::State& state, bool error, std::string_view bytes) {
  WriteStandardStream(state, error ? state.stdErr : state.stdOut, bytes);
}

DosFile* OpenDosFile(Dos::State& state, std::string_view name, DosOpenMode mode, int& error) {
  error = kDosOk;
  if (state.openFiles.size() >= kMaxOpenFiles) {
    error = kDosTooManyOpenFiles;
    return nullptr;
  }
  ResolvedPath resolved = ResolveDosPath(state, name);
  if (resolved.error != kDosOk) {
    error = resolved.error;
    return nullptr;
  }
  const bool writing = mode == DosOpenMode::kWriteText || mode == DosOpenMode::kAppendText ||
                       mode == DosOpenMode::kWriteBinary;
  const DosDevice device = DeviceOf(resolved);
  if (device == DosDevice::kNone) {
    if (!writing && !resolved.exists) {
      error = kDosFileNotFound;
      return nullptr;
    }
    if (resolved.exists && (resolved.entry.directory || resolved.dosParts.empty())) {
      error = kDosAccessDenied;
      return nullptr;
    }
    if (writing && resolved.exists && (ReadAttributes(state, resolved) & kAttrReadOnly) != 0) {
      error = kDosAccessDenied;
      return nullptr;
    }
  }
  auto file = std::make_unique<DosFile>();
  file->writing = writing;
  file->text = mode == DosOpenMode::kReadText || mode == DosOpenMode::kWriteText ||
               mode == DosOpenMode::kAppendText;
  file->device = device;
  int fd = -1;
  if (device != DosDevice::kNone)
    fd = OpenDevice(device, writing);
  else if (!writing)
    fd = OpenForReading(state, resolved);
  else
    fd = OpenForWriting(state, resolved, mode == DosOpenMode::kAppendText, *file);
  if (fd < 0) {
    const int cause = errno;
    error = ErrnoToDos(cause, writing);
    SayFolderUnusable(state, resolved, writing, cause);
    if (writing && device == DosDevice::kNone) NoteDriveWriteFault(state, resolved.drive, cause);
    return nullptr;
  }
  file->fd = fd;
  if (writing && device == DosDevice::kNone) file->faultPlace = FaultPlaceOf(state, resolved.drive);
  if (mode == DosOpenMode::kAppendText && device == DosDevice::kNone) {
    DropEndOfTextMark(fd);
    ::lseek(fd, 0, SEEK_END);
  }
  state.openFiles.insert(file.get());
  return file.release();
}

int CloseDosFile(Dos::State& state, DosFile* file) {
  if (IsStandard(*file)) return kDosOk;
  int result = file->writing && !FlushFile(*file) ? file->error : kDosOk;
  int failure = 0;
  if (!file->replaces.empty()) {
    if (ReplaceWithNewFile(*file, failure)) {
      state.unfinishedReplacements.erase(file->replaces);
    } else {
      if (result == kDosOk) result = kDosWriteFault;
      std::error_code error;
      if (std::filesystem::exists(file->replaces, error))
        state.unfinishedReplacements.insert(file->replaces);
    }
    ForgetListings(state);  // its folder changed now
  } else if (::close(file->fd) != 0) {
    failure = errno;
    if (result == kDosOk) result = file->writing ? kDosWriteFault : kDosOk;
  }
  if (state.inputRedirect == file) state.inputRedirect = nullptr;
  if (state.outputRedirect == file) state.outputRedirect = nullptr;
  state.openFiles.erase(file);
  const std::string place = file->writing ? file->faultPlace : std::string();
  delete file;
  // Noted once the file is gone: the note may end the program.
  NoteHostWriteFault(place, failure);
  return result;
}

}  // namespace vpc

using vpc::StateOf;

DosFile* DosOpen(std::string_view name, DosOpenMode mode, int* error) {
  int code = kDosOk;
  DosFile* file = vpc::OpenDosFile(vpc::CurrentDos().state(), name, mode, code);
  if (error) *error = code;
  return file;
}

int DosClose(DosFile* file) {
  vpc::Dos::State* state = StateOf(file);
  return state ? vpc::CloseDosFile(*state, file) : kDosInvalidHandle;
}

namespace {

// The DOS of a file open for reading; nothing when the file is not open, or
// is open for writing (its error then says so).
vpc::Dos::State* ReadingState(DosFile* file) {
  vpc::Dos::State* state = StateOf(file);
  if (state && file->writing) {
    file->error = kDosAccessDenied;
    return nullptr;
  }
  return state;
}

}  // namespace

int DosReadByte(DosFile* file) {
  vpc::Dos::State* state = ReadingState(file);
  return state ? vpc::Take(*state, *file) : -1;
}

std::size_t DosRead(DosFile* file, void* data, std::size_t size) {
  // The DOS is looked up once per block, not once per byte.
  vpc::Dos::State* state = StateOf(file);
  if (!state || size == 0) return 0;
  if (file->writing) {
    file->error = kDosAccessDenied;
    return 0;
  }
  auto* out = static_cast<unsigned char*>(data);
  std::size_t count = 0;
  for (int byte = 0; count < size && (byte = vpc::Take(*state, *file)) >= 0;)
    out[count++] = static_cast<unsigned char>(byte);
  return count;
}

bool DosGets(DosFile* file, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return false;
  std::size_t count = 0;
  while (count + 1 < size) {
    int byte = DosReadByte(file);
    if (byte < 0) break;
    buffer[count++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0;
}

bool DosReadLine(DosFile* file, std::string& line, std::size_t maxLength) {
  line.clear();
  // The DOS is looked up once per line, not once per byte.
  vpc::Dos::State* state = ReadingState(file);
  if (!state) return false;
  int byte = vpc::Take(*state, *file);
  if (byte < 0) return false;
  for (; byte >= 0 && byte != '\n'; byte = vpc::Take(*state, *file))
    if (line.size() < maxLength) line += static_cast<char>(byte);
  return byte == '\n' || file->error == kDosOk;
}

bool DosEndOfFile(DosFile* file) {
  vpc::Dos::State* state = StateOf(file);
  return state == nullptr || vpc::Peek(*state, *file) < 0;
}

bool DosWrite(DosFile* file, std::string_view data) {
  vpc::Dos::State* state = StateOf(file);
  if (!state) return false;
  std::size_t newline = file->text ? data.find('\n') : std::string_view::npos;
  if (newline == std::string_view::npos) return vpc::AppendBytes(*state, *file, data);
  // A text stream writes each "\n" as CR LF.
  thread_local std::string expanded;
  expanded.clear();
  std::size_t from = 0;
  for (; newline != std::string_view::npos; newline = data.find('\n', from)) {
    expanded.append(data.substr(from, newline - from));
    expanded += "\r\n";
    from = newline + 1;
  }
  expanded.append(data.substr(from));
  return vpc::AppendBytes(*state, *file, expanded);
}

int DosVPrintf(DosFile* file, const char* format, std::va_list args) {
  thread_local std::string text;
  text.clear();
  const int length = vpc::AppendFormatted(text, format, args);
  if (length < 0) return -1;
  return DosWrite(file, text) ? length : -1;
}

int DosPrintf(DosFile* file, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int length = DosVPrintf(file, format, args);
  va_end(args);
  return length;
}

int DosFileError(DosFile* file) { return StateOf(file) ? file->error : kDosInvalidHandle; }

void DosClearError(DosFile* file) {
  if (StateOf(file)) file->error = kDosOk;
}

DosFile* DosStdOut() { return &vpc::CurrentDos().state().stdOut; }
DosFile* DosStdErr() { return &vpc::CurrentDos().state().stdErr; }
DosFile* DosStdIn() { return &vpc::CurrentDos().state().stdIn; }
