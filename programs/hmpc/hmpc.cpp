// hmpc's options and the dispatch to its subcommands.
#include "programs/hmpc/hmpc.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "programs/linux_command.h"

namespace hmpc {
namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: hmpc COMMAND [ARGUMENTS]\n"
               "The virtual PC that hminfo and hmtalvik run on: its machine profiles, and\n"
               "the reports hminfo writes, read as records.\n\n"
               "Commands:\n");
  // The lines come from the same table that HmpcMain dispatches on, so a new entry there gets both
  // its help and its dispatch. Name and arguments are joined first so that the 24-column padding
  // covers both; a longer synopsis pushes its summary to the right.
  for (const Subcommand& command : Subcommands()) {
    std::string synopsis = std::string(command.name) + " " + command.arguments;
    std::fprintf(out, "  %-24s %s\n", synopsis.c_str(), command.summary);
  }
  std::fprintf(out,
               "\nA profile is named (looked up in the installed and the source tree's\n"
               "profile folders; see hmpc machines) or given as a path, which holds a \"/\"\n"
               "(./mypc, /srv/pcs/lab3).\n\n"
               "Options:\n"
               "  --help     show this help and exit\n"
               "  --version  show the version and exit\n\n"
               "%s\n"
               "Exit status: 0 done, 64 wrong command line, 65 a file given to record is\n"
               "not a report, 66 a file given to record cannot be read, 73 the profile\n"
               "folder could not be written, 74 write error on standard output, 78 the\n"
               "profile was refused.\n",
               hmpc_cli::kEnvironmentHelp);
}

}  // namespace

int UsageError(const std::string& message) {
  std::fprintf(stderr, "hmpc: %s\nTry 'hmpc --help' for more information.\n", message.c_str());
  return kExitUsage;
}

// Usage errors return at once, since their text goes to standard error. Help, version and the
// subcommands go on to the flush at the end, where a lost write can still change the exit code.
int HmpcMain(int argc, char** argv) {
  // A reader that stops reading ends the output, not the command.
  std::signal(SIGPIPE, SIG_IGN);
  // With argc 0 both ends of the range are argv itself, so the list is empty rather than reaching
  // past the array.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string& first = args.front();
  int code = 0;
  if (first == "--help") {
    PrintHelp(stdout);
  } else if (first == "--version") {
    std::fputs(hmpc_cli::VersionText("hmpc").c_str(), stdout);
  } else if (first.starts_with("-")) {
    return UsageError("unrecognized option '" + first + "'");
  } else {
    const Subcommand* chosen = nullptr;
    for (const Subcommand& command : Subcommands())
      if (first == command.name) chosen = &command;
    if (chosen == nullptr) return UsageError("unknown command '" + first + "'");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only a --help directly after the name is answered here; in any other place, or for a command
    // with ownHelp, it reaches the run function.
    if (!rest.empty() && rest.front() == "--help" && !chosen->ownHelp) {
      std::fprintf(stdout, "Usage: hmpc %s %s\n%s\n", chosen->name, chosen->arguments,
                   chosen->summary);
    } else {
      code = chosen->run(rest, stdout);
    }
  }
  // Standard output is buffered, so a failed write may show only at this flush. With SIGPIPE
  // ignored, a closed pipe arrives as EPIPE, and the subcommand's own code is kept.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE) return code;
    std::fprintf(stderr, "hmpc: write error on standard output: %s\n", std::strerror(errno));
    return kExitWriteError;
  }
  return code;
}

}  // namespace hmpc
