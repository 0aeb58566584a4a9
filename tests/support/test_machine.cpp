/*
 * Builds the surroundings of a test and reads back what a run left behind. TempFolder and
 * SocketFolder own a folder for their lifetime; TestMachine makes a virtual PC over a folder of
 * its own or one the caller names, and keeps it current until destroyed. The free functions run
 * code or shell commands, read files as bytes or lines, and lay out the DOS tools as links.
 */
#include "tests/support/test_machine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempFolder::TempFolder() {
  // A valid 8.3 name, so that DOS sees the folder under its own name: an
  // alias (HMPC-T~3) would depend on which other test folders exist at the
  // moment, and those come and go while tests run in parallel.
  static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // Of two processes that draw the same name, create_directory returns true for just one, so no
  // folder is shared. A taken name leaves error clear and another is drawn; an error, such as a
  // missing base, has the base made before the next try.
  for (;;) {
    char name[16];
    std::snprintf(name, sizeof name, "hm%06x", static_cast<unsigned>(random() & 0xFFFFFF));
    path_ = base / name;
    std::error_code error;
    if (std::filesystem::create_directory(path_, error)) return;
    if (error) std::filesystem::create_directories(base);
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& relative,
                                        const std::string& content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

SocketFolder::SocketFolder() {
  // An array, because mkdtemp writes the chosen characters over the X's.
  char name[] = "/tmp/hmpc-tmux-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a folder under /tmp");
  path_ = name;
}

SocketFolder::~SocketFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestMachine::TestMachine(const std::string& toml, std::optional<std::filesystem::path> folder) {
  if (folder) {
    folder_ = *folder;
  } else {
    ownFolder_ = std::make_unique<TempFolder>();
    folder_ = ownFolder_->path();
  }
  machine_ = vpc::Machine::FromText(toml, folder_);
  scope_ = std::make_unique<vpc::CurrentMachineScope>(*machine_);
}

// The scope was built on the machine, so it ends first. ownFolder_ is destroyed after this body,
// so the files outlast the machine.
TestMachine::~TestMachine() {
  scope_.reset();
  machine_.reset();
}

void TestMachine::StartTrace() {
  // Cleared first, so that TraceLines shows nothing from before this call.
  machine_->trace().Clear();
  machine_->trace().SetRecording(true);
}

std::vector<std::string> TestMachine::TraceLines() const {
  std::vector<std::string> lines;
  for (const vpc::TraceEvent& event : machine_->trace().Events())
    lines.push_back(vpc::FormatTraceEvent(event));
  return lines;
}

std::optional<int> CatchExit(const std::function<void()>& body) {
  try {
    // Exceptions other than ProgramExit pass through to the caller.
    body();
  } catch (const vpc::ProgramExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> DosTextLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Takes off one CR, so "a", CR, LF, "b" gives "a" and "b"; the last line needs no line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

CommandOutcome RunCommand(const std::string& commandLine) {
  CommandOutcome outcome;
  std::FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
  // The output has been read to its end by now, so a command that writes much cannot block on a
  // full pipe.
  int status = ::pclose(pipe);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::vector<std::filesystem::path> KitFiles() {
  std::ifstream list(HMPC_KIT_LIST);
  if (!list) throw std::runtime_error("cannot read the kit's list " HMPC_KIT_LIST);
  std::vector<std::filesystem::path> files;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.emplace_back(line);
  return files;
}

// create_symlink throws when the name exists, so the folder must not hold these files yet. A link
// keeps its target as written, so DosDir() has to be absolute.
void LinkKit(const std::filesystem::path& folder) {
  for (const std::filesystem::path& file : KitFiles()) {
    std::filesystem::create_directories((folder / file).parent_path());
    std::filesystem::create_symlink(DosDir() / file, folder / file);
  }
}

std::filesystem::path SourceDir() { return HMPC_SOURCE_DIR; }
std::filesystem::path CapturesDir() { return HMPC_CAPTURES_DIR; }
std::filesystem::path DosDir() { return HMPC_DOS_DIR; }
std::filesystem::path BinDir() { return HMPC_BIN_DIR; }

}  // namespace testing_support
