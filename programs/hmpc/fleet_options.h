// The command line of one `hmpc fleet` command: its options (--db given
// anywhere, --name NAME or --name=NAME, flags) and its operands.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "programs/hmpc/fleet_output.h"

namespace hmpc {

struct FleetArgs {
  std::map<std::string, std::string> values;  // "--name" -> "lab3"
  std::set<std::string> flags;                // "--json"
  std::vector<std::string> operands;

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Value(const std::string& option) const;
  OutputForm Form() const;  // --json, --csv, else a table
};

// Reads `arguments` taking the options with a value in `valued` and the
// flags in `flagged` (--db, --json, --csv and --help always). Returns
// nullopt after a usage message (UsageError) for anything else.
std::optional<FleetArgs> ParseFleetArgs(const std::string& command,
                                        const std::vector<std::string>& arguments,
                                        const std::set<std::string>& valued,
                                        const std::set<std::string>& flagged);

// A number option (--run 3, --limit 20): nullopt when absent; a usage error
// (-1 returned in `bad`) when not a whole number >= `least`.
std::optional<long long> NumberOption(const FleetArgs& args, const std::string& option,
                                      long long least, bool& bad);

}  // namespace hmpc
