/*
 * Turns a Linux command line into a run of a DOS program on the virtual PC. RunDosCommand first
 * splits the arguments with one of two parsers, picked by the command's ownsDashOptions. Help,
 * version and usage errors are answered at once, without starting the machine. Otherwise an
 * optional hook may complete the command line or stop the run, and the DOS part becomes an argv
 * for vpc::RunDosProgram. When the program ends, a callback names the machine used, lets a second
 * hook replace the exit code, and explains the code that results.
 */
#include "programs/linux_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "virtualpc/console/locale_text.h"
#include "virtualpc/core/machine_folders.h"
#include "virtualpc/core/profile_about.h"
#include "virtualpc/core/program.h"

#ifndef HMPC_VERSION
// VersionText joins this to its neighbours as adjacent string literals, so a build that defines it
// must supply a quoted string, not a bare number.
#define HMPC_VERSION "0"
#endif

namespace hmpc_cli {
namespace {

const char* const kOwnOptionsHelp =
    "Options (the Linux command's own, anywhere before \"--\"; everything after\n"
    "\"--\" and every other argument is the DOS program's command line):\n"
    "  -o, --output=FILE  the report goes to FILE (\"-\": standard output) as Unix\n"
    "                     text, or DOS text with HMPC_TEXT=dos; FILE is replaced\n"
    "                     only by a report that was saved in full\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n";

const char* const kLeadingOptionsHelp =
    "Options (the Linux command's own, as the first argument): --help shows\n"
    "this help, --version the version, \"--\" passes what follows on as it is.\n"
    "Every other argument, its dash flags included, is the DOS program's\n"
    "command line.\n";

// Output is buffered, so a full disk may show up only at the flush; flushing here lets the caller
// turn the failure into kWriteErrorExit.
bool Answer(const std::string& name, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // The reader closed the pipe early, as head does; that counts as answered, and the command exits
  // with 0.
  if (errno == EPIPE) return true;
  std::fprintf(stderr, "%s: write error on standard output: %s\n", name.c_str(),
               std::strerror(errno));
  return false;
}

std::string HelpText(const DosCommand& command) {
  return std::string("Usage: ") + command.usage + "\n" + command.about + "\n" +
         (command.ownsDashOptions ? kOwnOptionsHelp : kLeadingOptionsHelp) + "\n" +
         kEnvironmentHelp + "\nSee man " + command.name + ".\n";
}

// hminfo's options, wherever they stand before "--".
CommandLine ParseOwnOptions(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // The + 1 drops the "--" itself; what follows is copied unread, so in "-- -h" the -h reaches
      // the DOS program.
      line.dosArguments.insert(line.dosArguments.end(), arguments.begin() + i + 1, arguments.end());
      break;
    }
    if (argument == "-h" || argument == "--help") {
      line.ask = CommandLine::Ask::kHelp;
    } else if (argument == "-V" || argument == "--version") {
      // Help wins over version in either order: "-V -h" and "-h -V" both show the help.
      if (line.ask != CommandLine::Ask::kHelp) line.ask = CommandLine::Ask::kVersion;
    } else if (argument == "-o" || argument == "--output") {
      // A usage error returns at once and overrides a help or version request seen earlier.
      if (i + 1 == arguments.size()) {
        line.ask = CommandLine::Ask::kUsageError;
        line.error = "option '" + argument + "' needs a file name";
        return line;
      }
      // The next argument is taken whatever it looks like, so "-o -h" names a file "-h"; the
      // increment keeps the loop from reading it again.
      line.output = arguments[++i];
    } else if (argument.starts_with("--output=")) {
      line.output = argument.substr(9);
    } else if (argument.starts_with("-o") && argument.size() > 2) {
      // The attached short form: "-oR.TXT" gives "R.TXT".
      line.output = argument.substr(2);
    } else if (argument.starts_with("--")) {
      // This must stay below the known long options. Unknown arguments with a single dash, such as
      // "-x", fall through to the DOS program instead.
      line.ask = CommandLine::Ask::kUsageError;
      line.error = "unrecognized option '" + argument + "'";
      return line;
    } else {
      line.dosArguments.push_back(argument);
    }
  }
  // Checked after the loop because the last -o wins: an empty name followed by a good one is
  // accepted. Help and version requests ignore it.
  if (line.output && line.output->empty() && line.ask == CommandLine::Ask::kRun) {
    line.ask = CommandLine::Ask::kUsageError;
    line.error = "an empty file name for the report";
  }
  return line;
}

// hmtalvik's: only in the first place, so that its DOS flags stay its own.
CommandLine ParseLeadingOptions(const std::vector<std::string>& arguments) {
  CommandLine line;
  const std::string first = arguments.empty() ? "" : arguments.front();
  if (first == "--help") {
    line.ask = CommandLine::Ask::kHelp;
  } else if (first == "--version") {
    line.ask = CommandLine::Ask::kVersion;
  } else {
    // Only the first "--" is dropped, so "-- --help" hands "--help" to the DOS program. With no
    // arguments both iterators are equal and the list stays empty.
    line.dosArguments.assign(arguments.begin() + (first == "--" ? 1 : 0), arguments.end());
  }
  return line;
}

// Which virtual PC a run was, said once on standard error when a person
// watches it: the report is of that profile, not of the computer at hand.
void SayWhichMachine(const char* command) {
  if (!::isatty(STDERR_FILENO)) return;
  std::filesystem::path folder;
  try {
    folder = vpc::MachineFolder();
  } catch (const vpc::ProfileError&) {
    return;  // the run says what is wrong
  }
  // The error_code overload reports failure without throwing, so a folder that cannot be resolved
  // does not end the run here.
  std::error_code error;
  const std::filesystem::path parent =
      std::filesystem::weakly_canonical(folder, error).parent_path();
  // The full path is the fallback; the short name is used only when the parent is a shipped or the
  // user's profile folder.
  std::string which = "at " + folder.string(), whose;
  for (const std::filesystem::path& shipped : vpc::ShippedProfileFolders())
    if (parent == shipped) {
      which = "'" + folder.filename().string() + "'";
      whose = " (a shipped example, not this computer; see hmpc inventory)";
    }
  if (whose.empty() && parent == std::filesystem::weakly_canonical(vpc::UserProfileFolder(), error))
    which = "'" + folder.filename().string() + "'";
  std::string about = vpc::ProfileDescription(folder);
  // Control characters become spaces, which keeps the message on one line and escape sequences out
  // of the terminal. The cast keeps UTF-8 bytes, 0x80 and above, from comparing as negative.
  for (char& c : about)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  if (!about.empty()) about = (vpc::LocaleIsUtf8() ? " \u2014 " : " - ") + about;
  std::fprintf(stderr, "%s: virtual PC %s%s%s\n", command, which.c_str(), about.c_str(),
               whose.c_str());
}

}  // namespace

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
    "  HMPC_TEXT          unix (the default): UTF-8 with LF line ends to pipes and\n"
    "                     files; dos: the DOS bytes (code page 437, CR LF)\n"
    "  NO_COLOR           set: the terminal shows no colours\n"
    "  LC_ALL, LC_CTYPE, LANG  a character set other than UTF-8: ASCII stand-ins\n"
    "                     for the PC's graphics on the terminal and pipes\n";

std::string VersionText(const std::string& name) {
  return name + " (hmpc) " HMPC_VERSION "\n" +
         "Copyright (c) 2026-2027 the hmpc developers. License: MIT (see LICENSE).\n"
         "The DOS PC-inventory programs HMINFO and HMTALVIK on a virtual PC.\n";
}

CommandLine ParseCommandLine(const DosCommand& command, const std::vector<std::string>& arguments) {
  return command.ownsDashOptions ? ParseOwnOptions(arguments) : ParseLeadingOptions(arguments);
}

int RunDosCommand(const DosCommand& command, int argc, char** argv,
                  int (*dosMain)(int argc, char** argv), const CommandBeforeRun& beforeRun,
                  const CommandAfterRun& afterRun) {
  // Tested before any parsing, so a child's "--help" reaches the DOS program; both hooks and the
  // exit message are skipped as well.
  if (std::getenv("HMPC_CHILD") != nullptr) return vpc::RunDosProgram(argc, argv, dosMain);
  // An argc of 0 is allowed for: there is then no program name to step over, and the list is
  // empty.
  CommandLine line =
      ParseCommandLine(command, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (line.ask) {
    case CommandLine::Ask::kHelp:
      return Answer(command.name, HelpText(command)) ? 0 : vpc::kWriteErrorExit;
    case CommandLine::Ask::kVersion:
      return Answer(command.name, VersionText(command.name)) ? 0 : vpc::kWriteErrorExit;
    case CommandLine::Ask::kUsageError:
      std::fprintf(stderr, "%s: %s; try '%s --help'\n", command.name, line.error.c_str(),
                   command.name);
      return vpc::kUsageExit;
    case CommandLine::Ask::kRun:
      break;
  }
  // The hook has to run before dosArgv is built, because it may change line.dosArguments, and the
  // pointers taken below would not follow such a change.
  if (beforeRun)
    if (int code = beforeRun(line); code != 0) return code;
  // The array borrows its strings from line, which must stay unchanged while the DOS program runs.
  std::vector<char*> dosArgv{argc > 0 ? argv[0] : const_cast<char*>(command.name)};
  for (const std::string& argument : line.dosArguments)
    dosArgv.push_back(const_cast<char*>(argument.c_str()));
  // C programs expect argv[argc] to be null; the size less one passed below leaves this entry out
  // of the count.
  dosArgv.push_back(nullptr);
  return vpc::RunDosProgram(
      static_cast<int>(dosArgv.size() - 1), dosArgv.data(), dosMain,
      [&](vpc::Machine& machine, int code) {
        // Said at the end, where the terminal is the shell's again.
        SayWhichMachine(command.name);
        if (afterRun) code = afterRun(machine, code, line);
        // The DOS program's own codes are 1 to 3; the others are said where
        // they arise.
        if (code > 0 && code < 64 && command.exitMeaning != nullptr)
          if (std::string meaning = command.exitMeaning(code, line.dosArguments); !meaning.empty())
            std::fprintf(stderr, "%s: %s (exit %d)\n", command.name, meaning.c_str(), code);
        // This is the code as afterRun left it, so the message above explains the replaced value,
        // not the DOS program's original one.
        return code;
      },
      command.runFolder);
}

}  // namespace hmpc_cli
