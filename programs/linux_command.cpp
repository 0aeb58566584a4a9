#include "programs/linux_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "virtualpc/core/program.h"

#ifndef HMPC_VERSION
#define HMPC_VERSION "0"
#endif

namespace hmpc_cli {

const char* const kEnvironmentHelp =
    "Environment:\n"
    "  HMPC_MACHINE       the machine profile: a name (see hmpc machines) or a path\n"
    "                     holding a \"/\"; default: the profile named default\n"
    "  HMPC_KEEP          folder that keeps what runs write on the machine's drives\n"
    "                     (unset: each run's drives are private and go with it)\n"
    "  HMPC_TRACE         file that receives the trace of every port access, pause\n"
    "                     and interrupt of the run\n"
    "  HMPC_VIRTUAL_TIME  1: say at the end how long the run took in virtual time\n"
    "  HMPC_PRINTER       where LPT1 prints: a file, or |command; default: the\n"
    "                     profile's printer file (C:\\PRINTER.TXT on the default PC,\n"
    "                     which goes with the run unless HMPC_KEEP keeps its drives)\n"
    "  HMPC_CONSOLE       the screen: auto, terminal, plain or none (default auto)\n"
    "  HMPC_TEXT          dos: DOS text (code page 437, CR LF) to pipes and files\n"
    "                     instead of UTF-8 with LF line ends\n";

std::string VersionText(const std::string& name) {
  return name + " (hmpc) " HMPC_VERSION "\n" +
         "The DOS PC-inventory programs HMINFO and HMTALVIK on a virtual PC.\n";
}

int RunDosCommand(const DosCommand& command, int argc, char** argv,
                  int (*dosMain)(int argc, char** argv), const vpc::AfterRun& afterRun) {
  // Inside the virtual PC (a child of the command interpreter) every
  // argument belongs to the DOS program.
  bool topLevel = std::getenv("HMPC_CHILD") == nullptr;
  std::string first = argc > 1 ? argv[1] : "";
  if (!topLevel || (first != "--help" && first != "--version"))
    return vpc::RunDosProgram(argc, argv, dosMain, topLevel ? afterRun : vpc::AfterRun{});
  std::string text;
  if (first == "--version") {
    text = VersionText(command.name);
  } else {
    text = std::string("Usage: ") + command.usage + "\n" + command.about + "\n" + kEnvironmentHelp +
           "\nThe options --help and --version are the Linux command's own; every other\n"
           "argument is passed to the DOS program unchanged. See man " +
           command.name + ".\n";
  }
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE) return 0;
    std::fprintf(stderr, "%s: write error on standard output: %s\n", command.name,
                 std::strerror(errno));
    return vpc::kWriteErrorExit;
  }
  return 0;
}

}  // namespace hmpc_cli
