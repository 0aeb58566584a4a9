// What the Linux commands (hminfo, hmtalvik, hmpc) share: the GNU options
// --help and --version, and the text on the HMPC_ variables.
#pragma once

#include <string>

#include "virtualpc/core/program.h"

namespace hmpc_cli {

// The HMPC_ variables, as the help of every command lists them.
extern const char* const kEnvironmentHelp;

// "NAME (hmpc) 2.30\n" and a line on what it is.
std::string VersionText(const std::string& name);

// A Linux command that starts one of our DOS programs.
struct DosCommand {
  const char* name;   // hminfo
  const char* usage;  // the synopsis lines, after "Usage: "
  const char* about;  // what it does, and its exit codes
};

// --help or --version as the only thing asked of a top-level run answers
// them and returns 0 without starting the virtual PC; anything else is the
// DOS program's own command line and goes to it unchanged.
int RunDosCommand(const DosCommand& command, int argc, char** argv,
                  int (*dosMain)(int argc, char** argv), const vpc::AfterRun& afterRun = {});

}  // namespace hmpc_cli
