// Test helpers: temporary folders, a virtual PC from TOML text made current,
// the trace as text lines, and catching a program's exit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "virtualpc/core/machine.h"
#include "virtualpc/core/program.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` (folders are made as needed).
  std::filesystem::path Write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// A private folder (mode 0700) directly under /tmp, removed afterwards, for
// Unix sockets: a socket's path holds at most 107 bytes, which a folder
// inside a deep build tree's sandbox can exceed on its own.
class SocketFolder {
 public:
  SocketFolder();
  ~SocketFolder();
  SocketFolder(const SocketFolder&) = delete;
  SocketFolder& operator=(const SocketFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A virtual PC assembled from `toml` (data files relative to `folder`), made
// current for the platform operations while the object lives.
class TestMachine {
 public:
  explicit TestMachine(const std::string& toml = "",
                       std::optional<std::filesystem::path> folder = std::nullopt);
  ~TestMachine();

  vpc::Machine& machine() { return *machine_; }
  vpc::Machine* operator->() { return machine_.get(); }
  const std::filesystem::path& folder() const { return folder_; }

  // Starts recording the trace afresh.
  void StartTrace();
  // The recorded events in their text form.
  std::vector<std::string> TraceLines() const;

 private:
  std::unique_ptr<TempFolder> ownFolder_;
  std::filesystem::path folder_;
  std::unique_ptr<vpc::Machine> machine_;
  std::unique_ptr<vpc::CurrentMachineScope> scope_;
};

// Runs `body`; the exit code when it ended the program through DosExit,
// nothing when it returned.
std::optional<int> CatchExit(const std::function<void()>& body);

// Runs a host shell command line, standard error joined to standard output.
struct CommandOutcome {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string output;
};
CommandOutcome RunCommand(const std::string& commandLine);

// A whole host file as bytes; empty when it cannot be read.
std::string ReadHostFile(const std::filesystem::path& path);
// The lines of a DOS text file (a report) without their CR LF.
std::vector<std::string> DosTextLines(const std::filesystem::path& file);
// A path quoted for a shell command line.
std::string Quoted(const std::filesystem::path& path);

// The kit's shipped files, as paths in the DOS tools folder (TALVIK/... in
// the dumper's folder): the files the install copies.
std::vector<std::filesystem::path> KitFiles();
// Lays out `folder` as the kit: a link to each shipped file of the built
// DOS tools folder, and nothing else that lies there (a report of an earlier
// run would be written through its link).
void LinkKit(const std::filesystem::path& folder);

// The folders of the source tree, the captures, the built DOS tools and
// the built Linux commands.
std::filesystem::path SourceDir();
std::filesystem::path CapturesDir();
std::filesystem::path DosDir();
std::filesystem::path BinDir();

}  // namespace testing_support
