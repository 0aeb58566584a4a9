// Internal state of the virtual DOS shared by its implementation files.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "virtualpc/dos/dos.h"
#include "virtualpc/dos/dos_names.h"
#include "virtualpc/dos/drive_view.h"

// An open DOS file or one of the standard streams.
struct DosFile {
  enum class Kind { kHostFile, kStdOut, kStdErr, kStdIn };
  Kind kind = Kind::kHostFile;
  vpc::DosDevice device = vpc::DosDevice::kNone;  // a character device opened by name
  int fd = -1;  // host descriptor of a file (of a device: its stand-in)
  bool text = false;
  bool writing = false;
  int error = 0;
  bool writeFailed = false;  // some bytes did not reach the host file
  bool ended = false;        // end of file or 0x1A reached
  std::vector<unsigned char> readBuffer;
  std::size_t readPos = 0;
  std::string writeBuffer;
  // A file written afresh is a new host file that replaces `replaces` when
  // it is closed complete (empty: written in place).
  std::filesystem::path replaces;
  std::filesystem::path temporary;  // its host name until then, if it has one
  bool keepMode = false;            // the new file takes the permission bits below
  unsigned mode = 0;
  // Where a failed host write ends the run (see FaultPlaceOf); empty: the
  // DOS program sees the error.
  std::string faultPlace;
};

namespace vpc {

// A DOS path resolved to the host.
struct ResolvedPath {
  int error = kDosOk;  // kDosPathNotFound when a folder on the way is missing
  char drive = 0;
  std::vector<std::string> dosParts;  // DOS names from the root
  std::filesystem::path host;         // the host file or folder (for a new name: in the upper one)
  bool exists = false;
  DosDirEntry entry;  // when it exists (the root has an empty entry)
  ViewFolder parent;  // the folder holding the entry (the root: the root itself)
  ViewFolder folder() const { return dosParts.empty() ? parent : Subfolder(parent, entry); }
};

struct Dos::State {
  std::array<std::optional<DriveState>, 26> drives;
  std::array<std::vector<std::string>, 26> currentDirs;  // DOS names from the root
  char currentDrive = kWorkDrive;
  // Host executables that are programs of the kit: the only ones a command
  // line starts. The kit's folders are listed when a command line first
  // asks (most programs never start another).
  std::set<std::filesystem::path> kitPrograms;
  std::vector<std::filesystem::path> kitFoldersUnlisted;
  // Bumped by every change the run makes to its drives; a search's folder
  // stays resolved while it holds.
  std::uint64_t changes = 0;
  struct SearchFolder {
    std::string dosPath;
    std::uint64_t changes = 0;
    ResolvedPath resolved;
    ViewFolder folder;  // resolved.folder(), made once for every find-next
    // The name pattern of the search that used it last, taken apart.
    std::string namePattern;
    DosPattern pattern;
  };
  std::optional<SearchFolder> searchFolder;
  // The running program's own directory: drive and DOS names.
  std::optional<std::pair<char, std::vector<std::string>>> programFolder;
  // Folders whose lock this process holds (or its parent run holds).
  std::set<std::filesystem::path> lockedFolders;
  std::vector<int> lockFds;
  const Clock* clock = nullptr;  // the machine's, for a pinned time

  StreamTarget outputTarget = StreamTarget::kHost;
  StreamTarget errorTarget = StreamTarget::kHost;
  std::string capturedOutput, capturedError;
  DosFile stdOut, stdErr, stdIn;
  DosFile* outputRedirect = nullptr;
  DosFile* inputRedirect = nullptr;
  std::optional<std::string> inputText;
  std::size_t inputPos = 0;

  std::set<DosFile*> openFiles;
  // Files whose new contents, written afresh, could not be completed: the
  // old file stayed in place. To the program the file is the incomplete one,
  // so its delete drops that and leaves the old file, which stays until a
  // complete new one replaces it (a failed backup keeps the last backup).
  std::set<std::filesystem::path> unfinishedReplacements;
  bool folderProblemSaid = false;  // SayFolderUnusable spoke

  std::optional<std::array<int, 3>> pinnedDate, pinnedTime;

  enum class Printer { kOffline, kFile, kDosFile, kCommand, kCapture };
  Printer printer = Printer::kOffline;
  std::filesystem::path printerFile;
  std::string printerCommand;
  std::string printerCapture;
  int printerPipe = -1;   // the write end of the command's standard input
  int printerDrain = -1;  // our copy of its read end: what the command left unread
  int printerPid = -1;
  bool printerStopped = false;  // the command's standard input closed before the end
  bool printed = false;         // a write to the printer went through

  // What assembly found, kept for the program run that follows.
  struct RunSetup {
    std::string currentDirectory;
    std::filesystem::path keptView;  // HMPC_KEEP
    bool startFolderMissing = false;
    std::string startFolderError;
    std::string dataFolderProblem;  // why Y: has no data folder, when it has none
  };
  RunSetup runSetup;
};

// Files that a DOS program may hold open at once (FILES=20 less the five
// standard handles).
inline constexpr std::size_t kMaxOpenFiles = 15;

// Resolves a DOS path on the current machine's drives. A missing last part
// is no error: `exists` is false and `host` names it in the upper folder,
// where a new file goes; a missing folder on the way is kDosPathNotFound.
ResolvedPath ResolveDosPath(Dos::State& state, std::string_view dosPath);
DriveState* DriveOf(Dos::State& state, char drive);
// The record key of a resolved entry.
std::string RecordKeyOf(Dos::State& state, const ResolvedPath& resolved);
// Forgets every folder listing (after a child program ran).
void ForgetListings(Dos::State& state);
// "C:\\TOOLS\\HMINFO.EXE" from a drive and the DOS names below its root.
std::string DosPathText(char drive, const std::vector<std::string>& parts);

// DOS attributes of a resolved entry: those a program set, else the usual
// ones with read-only from the host permission bits.
// `host`, when given, is the host file's status, looked at already.
std::uint8_t ReadAttributes(Dos::State& state, const ResolvedPath& resolved,
                            const struct stat* host = nullptr);

// Where a failed host write on `drive` is the run's own fault rather than a
// DOS condition (see host_write_fault.h): "the run's private folder ...",
// "the HMPC_KEEP folder ...", "the folder the run was started from ...".
// Empty for the user's data folder behind Y:, where a full disk is the
// dumper's to report, and for read-only drives.
std::string FaultPlaceOf(Dos::State& state, char drive);
// "the HMPC_KEEP folder /home/me/pc-view".
std::string KeptPlace(const std::filesystem::path& keptView);
// Notes `error` of a host write on `drive` as the run's fault, if it is one.
void NoteDriveWriteFault(Dos::State& state, char drive, int error);

// Writes the bytes of a standard output or error stream to its target.
void WriteStandardStream(Dos::State& state, DosFile& stream, std::string_view bytes);
// Writes bytes to the target set for standard output or error (the host
// descriptor, the screen or a capture), past any redirection.
void WriteStreamTarget(Dos::State& state, bool error, std::string_view bytes);
// Writes out buffered bytes of a file; false on a write error.
bool FlushFile(DosFile& file);
// Host descriptors of the standard streams for a child process: -1 means
// inherit; `pipe` asks for a pipe whose bytes the parent copies.
struct ChildStreams {
  int in = -1, out = -1, err = -1;
  bool pipeOut = false, pipeErr = false;
  bool closeIn = false;  // `in` was opened for the child
};
ChildStreams ChildStreamsFor(Dos::State& state);
// Runs the host executable `host` as the DOS program `dosPath` with the
// given arguments and waits for it: its exit code, or nothing when it could
// not be started.
std::optional<int> RunChildProgram(Dos& dos, const std::filesystem::path& host,
                                   const std::string& dosPath,
                                   const std::vector<std::string>& arguments);
// Copies bytes a child wrote into the parent's stream (already DOS bytes).
void PassChildOutput(Dos::State& state, bool error, std::string_view bytes);

// The drives as text for a child, and back.
std::string DrivesText(Dos& dos);
void MountDrivesFromText(Dos& dos, std::string_view text);

DosFile* OpenDosFile(Dos::State& state, std::string_view name, DosOpenMode mode, int& error);
// After a host open of `resolved` failed with errno `cause`: when the cause
// is the host's (no file handles left, a data folder that cannot be used),
// one line on standard error names the folder and the reason, once a run.
void SayFolderUnusable(Dos::State& state, const ResolvedPath& resolved, bool writing, int cause);
int CloseDosFile(Dos::State& state, DosFile* file);

}  // namespace vpc
