// What the Linux commands (hminfo, hmtalvik, hmpc) share: their own GNU
// options, the text on the HMPC_ variables, and the line that says what a
// DOS program's exit code means.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "virtualpc/core/program.h"

namespace hmpc_cli {

// The HMPC_ variables, as the help of every command lists them.
extern const char* const kEnvironmentHelp;

// "NAME (hmpc) 2.30\n", the copyright line and a line on what it is.
std::string VersionText(const std::string& name);

// A Linux command that starts one of our DOS programs.
struct DosCommand {
  const char* name;   // hminfo
  const char* usage;  // the synopsis lines, after "Usage: "
  const char* about;  // what it does, and its exit codes
  // hminfo: -h, -V, -o FILE and every argument that starts with "--" are the
  // Linux command's own, wherever they stand before "--". hmtalvik, whose
  // DOS flags start with a dash: only --help, --version and "--", leading.
  bool ownsDashOptions;
  // What a non-zero exit code of the DOS program means, given its command
  // line; empty when the code is none of its own.
  std::string (*exitMeaning)(int code, const std::vector<std::string>& dosArguments);
  // When its run makes its private folder.
  vpc::RunFolderMade runFolder;
};

// The command line split into what the Linux command takes and what goes to
// the DOS program.
struct CommandLine {
  enum class Ask { kRun, kHelp, kVersion, kUsageError };
  Ask ask = Ask::kRun;
  std::vector<std::string> dosArguments;  // after the program's name
  std::optional<std::string> output;      // -o FILE / --output=FILE
  std::string error;                      // what is wrong, for kUsageError
};

CommandLine ParseCommandLine(const DosCommand& command, const std::vector<std::string>& arguments);

// Runs after the DOS program (see vpc::AfterRun), with the command line.
using CommandAfterRun =
    std::function<int(vpc::Machine& machine, int code, const CommandLine& line)>;
// Called before the run starts, with the command line, whose DOS part it
// may complete; a non-zero return ends the command with that code before
// the virtual PC starts.
using CommandBeforeRun = std::function<int(CommandLine& line)>;

// Answers the Linux command's own options without starting the virtual PC;
// otherwise runs the DOS program on the DOS part of the command line, and
// when it ends with one of its own non-zero codes says on standard error
// what that code means. Inside the virtual PC (a child of the command
// interpreter) every argument belongs to the DOS program.
int RunDosCommand(const DosCommand& command, int argc, char** argv,
                  int (*dosMain)(int argc, char** argv), const CommandBeforeRun& beforeRun = {},
                  const CommandAfterRun& afterRun = {});

}  // namespace hmpc_cli
