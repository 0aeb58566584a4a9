// Internal state of the virtual DOS shared by its implementation files.
#pragma once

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

// An open DOS file or one of the standard streams.
struct DosFile {
  enum class Kind { kHostFile, kStdOut, kStdErr, kStdIn };
  Kind kind = Kind::kHostFile;
  int fd = -1;  // host descriptor of a file
  bool text = false;
  bool writing = false;
  int error = 0;
  bool ended = false;  // end of file or 0x1A reached
  std::vector<unsigned char> readBuffer;
  std::size_t readPos = 0;
  std::string writeBuffer;
};

namespace vpc {

// A DOS path resolved to the host.
struct ResolvedPath {
  int error = kDosOk;  // kDosPathNotFound when a folder on the way is missing
  char drive = 0;
  std::vector<std::string> dosParts;  // DOS names from the root
  std::filesystem::path host;         // the host file or folder
  bool exists = false;
  DosDirEntry entry;  // when it exists (the root has an empty entry)
};

struct Dos::State {
  std::array<std::optional<std::filesystem::path>, 26> roots;  // canonical host folders
  std::array<std::vector<std::string>, 26> currentDirs;        // DOS names from the root
  char currentDrive = kHostDrive;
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

  std::optional<std::array<int, 3>> pinnedDate, pinnedTime;

  enum class Printer { kOffline, kFile, kCommand, kCapture };
  Printer printer = Printer::kOffline;
  std::filesystem::path printerFile;
  std::string printerCommand;
  std::string printerCapture;
  std::FILE* printerPipe = nullptr;
  int printerPid = -1;
};

// Files that a DOS program may hold open at once (FILES=20 less the five
// standard handles).
inline constexpr std::size_t kMaxOpenFiles = 15;

// Resolves a DOS path on the current machine's drives; `forCreate` allows a
// last part that does not exist yet (its host name is the DOS name).
ResolvedPath ResolveDosPath(Dos::State& state, std::string_view dosPath);
// True when a host file or folder reached through drive `drive` lies on it
// (a host link may lead elsewhere).
bool OnDrive(const Dos::State& state, char drive, const std::filesystem::path& host);
// "C:\\TOOLS\\HMINFO.EXE" from a drive and the DOS names below its root.
std::string DosPathText(char drive, const std::vector<std::string>& parts);

// DOS attributes of a host file or folder, from the folder's attribute file
// and the host permission bits.
std::uint8_t ReadAttributes(const std::filesystem::path& host, bool directory);
// Stores the attributes; false when the attribute file cannot be written.
bool WriteAttributes(const std::filesystem::path& host, bool directory, std::uint8_t attributes);
// Drops the attribute entry of a removed file.
void ForgetAttributes(const std::filesystem::path& host);

// Writes the bytes of a standard output or error stream to its target.
void WriteStandardStream(Dos::State& state, DosFile& stream, std::string_view bytes);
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

DosFile* OpenDosFile(Dos::State& state, std::string_view name, DosOpenMode mode, int& error);
int CloseDosFile(Dos::State& state, DosFile* file);

}  // namespace vpc
