// The hmpc command: the virtual PC's own Linux command, a set of
// subcommands (hmpc machines, hmpc show, hmpc check, ...).
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace hmpc {

// Exit codes of hmpc, from sysexits.h: a wrong command line, a refused
// profile, a write error on standard output (hmpc capture adds 73, a profile
// folder that could not be written).
inline constexpr int kExitUsage = 64;
inline constexpr int kExitProfile = 78;
inline constexpr int kExitWriteError = 74;

// One subcommand: `hmpc NAME ARGS...`. Its run function gets the arguments
// after the name and writes to `out`; it returns the exit code.
struct Subcommand {
  const char* name;
  const char* arguments;  // synopsis of the arguments, for the help
  const char* summary;    // one line, for the help
  int (*run)(const std::vector<std::string>& arguments, std::FILE* out);
  bool ownHelp = false;  // answers --help itself, at length
};

// Every subcommand, in the order the help lists them.
std::span<const Subcommand> Subcommands();

// The whole command: options, subcommand dispatch, exit code.
int HmpcMain(int argc, char** argv);

// A usage error of a subcommand: the message and a hint on standard error;
// returns kExitUsage.
int UsageError(const std::string& message);

// The subcommands of this file set.
int RunMachines(const std::vector<std::string>& arguments, std::FILE* out);
int RunShow(const std::vector<std::string>& arguments, std::FILE* out);
int RunCheck(const std::vector<std::string>& arguments, std::FILE* out);
int RunCapture(const std::vector<std::string>& arguments, std::FILE* out);
int RunRecord(const std::vector<std::string>& arguments, std::FILE* out);
int RunFleet(const std::vector<std::string>& arguments, std::FILE* out);
int RunInventory(const std::vector<std::string>& arguments, std::FILE* out);

}  // namespace hmpc
