// hmpc fleet COMMAND: the table of the fleet's commands, their help, and the
// errors they end with.
#include "programs/hmpc/fleet.h"

#include <span>

#include "fleet/query/filter.h"
#include "programs/hmpc/hmpc.h"
#include "virtualpc/core/machine_folders.h"

namespace hmpc {

namespace query = fleet::query;

namespace {

// One row of the command table. Help, option parsing and dispatch all read it, so a new command
// needs only a row here and its function.
struct FleetCommand {
  const char* name;
  const char* synopsis;
  const char* summary;
  // Options that take a value, and below them those that stand alone. --db, --json, --csv and
  // --help are accepted by ParseFleetArgs for each command and so are not listed.
  std::set<std::string> valued;
  std::set<std::string> flagged;
  int (*run)(const FleetArgs& args, std::FILE* out);
};

const std::vector<FleetCommand>& Commands() {
  // Built on the first call and kept until the program ends, so references to its rows stay valid
  // while a command runs.
  static const std::vector<FleetCommand> kCommands = {
      {"add",
       "[--name NAME] [--profile DIR] [FILE]...",
       "record reports (HMINFO.TXT files; - is standard input) or a profile's run",
       {"--name", "--profile"},
       {},
       FleetAdd},
      {"list",
       "[--sort COLUMN] [--reverse] [--limit N] [--offset N] [FILTER]...",
       "the PCs with their latest inventory",
       {"--sort", "--limit", "--offset"},
       {"--reverse"},
       FleetList},
      {"find",
       "[--holders] FILTER...",
       "the PCs whose latest inventory matches; --holders: every PC that held a device",
       {"--sort", "--limit", "--offset"},
       {"--reverse", "--holders"},
       FleetFind},
      {"show",
       "PC [--run N] [--raw]",
       "a PC's latest (or Nth) report; --raw: its bytes as added",
       {"--run"},
       {"--raw"},
       FleetShow},
      {"history", "PC", "a PC's runs, oldest first", {}, {}, FleetHistory},
      {"diff",
       "PC [RUN RUN]",
       "what changed between two runs (default: the last two)",
       {},
       {},
       FleetDiff},
      {"changes",
       "[--limit N]",
       "the latest changes across the fleet, newest first",
       {"--limit"},
       {},
       FleetChanges},
      {"export", "[--csv]", "every run: JSON Lines with its record, or CSV", {}, {}, FleetExport},
      {"rename", "PC NEW-NAME", "give a PC another name", {}, {}, FleetRename},
      {"merge",
       "PC INTO-PC",
       "move a PC's runs to another PC (one PC known twice)",
       {},
       {},
       FleetMerge},
      {"serve",
       "[--listen ADDR:PORT] [--token-file FILE]",
       "a read-only web view of the store, at http://127.0.0.1:8080/ by default",
       {"--listen", "--token-file"},
       {},
       FleetServe},
  };
  return kCommands;
}

void PrintFleetHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: hmpc fleet COMMAND [--db LOCATION] [--json|--csv] [ARGUMENTS]\n"
               "The inventories of many PCs in one store, searched and compared over time.\n\n"
               "Commands:\n");
  // The summary goes on a second line indented by 11 columns, the 2 spaces, 8 for the name and 1
  // space that precede the synopsis above it. A name longer than 8 characters would push its
  // synopsis out of line.
  for (const FleetCommand& command : Commands())
    std::fprintf(out, "  %-8s %s\n           %s\n", command.name, command.synopsis,
                 command.summary);
  std::fprintf(out,
               "\n%s\n"
               "The store: --db LOCATION, else HMPC_FLEET_DB, else\n"
               "$XDG_DATA_HOME/hmpc/fleet.sqlite. LOCATION is a file (SQLite) or a\n"
               "PostgreSQL URI (postgresql://host/db).\n\n"
               "Exit status: 0 done, 64 wrong command line, 65 a file that is not a report,\n"
               "66 no such PC or run, 69 the server cannot be reached, 73 the store cannot be\n"
               "created, 74 a database or write error, 78 the store is of a newer version.\n",
               query::kFilterHelp);
}

}  // namespace

std::string FleetLocation(const FleetArgs& args) {
  // An option given on the command line wins over the default, even when its value is empty, as
  // with "--db=".
  if (auto given = args.Value("--db")) return *given;
  return fleet::DefaultLocation(vpc::UserDataFolder());
}

std::unique_ptr<fleet::Store> OpenFleetStore(const FleetArgs& args) {
  // The caller owns the store. A command calls this after checking its own arguments, so a wrong
  // command line opens no store.
  return fleet::Store::Open(FleetLocation(args));
}

int FleetError(const std::string& command, const std::string& message, int code) {
  std::fprintf(stderr, "hmpc fleet %s: %s\n", command.c_str(), message.c_str());
  return code;
}

int RunFleet(const std::vector<std::string>& arguments, std::FILE* out) {
  if (arguments.empty()) return UsageError("fleet: no command given (see hmpc fleet --help)");
  // Only --help as the first word asks for the whole table; after a command's name it asks for
  // that command's help further down.
  if (arguments.front() == "--help") {
    PrintFleetHelp(out);
    return 0;
  }
  for (const FleetCommand& command : Commands()) {
    // The name must match exactly; abbreviations are not accepted.
    if (arguments.front() != command.name) continue;
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::optional<FleetArgs> args =
        ParseFleetArgs(command.name, rest, command.valued, command.flagged);
    // ParseFleetArgs has already printed the reason, so only the exit code is left to give.
    if (!args) return kExitUsage;
    // Tested before the command runs, so help needs no operands and no store. An unrecognized
    // option on the same line is still refused first, by the parser.
    if (args->Has("--help")) {
      std::fprintf(out, "Usage: hmpc fleet %s %s\n%s\n", command.name, command.synopsis,
                   command.summary);
      return 0;
    }
    // The one place where errors of the store and of filters end: the commands let them pass
    // through. A StoreError carries its own exit code, while a FilterError comes from what the
    // user typed and is a usage error.
    try {
      return command.run(*args, out);
    } catch (const fleet::StoreError& error) {
      return FleetError(command.name, error.what(), error.exitCode());
    } catch (const query::FilterError& error) {
      return UsageError(std::string("fleet ") + command.name + ": " + error.what());
    }
  }
  return UsageError("fleet: unknown command '" + arguments.front() + "'");
}

}  // namespace hmpc
