// The HMPC_ variables a run takes from the Linux environment, checked before
// the virtual PC starts so that a mistyped one is an error, not a run that
// quietly does something else.
#pragma once

#include <optional>
#include <string>

namespace vpc {

// What is wrong with HMPC_CONSOLE, HMPC_PRINTER or HMPC_TEXT, as a message
// naming the variable; nothing when all are usable or unset.
std::optional<std::string> RunEnvironmentProblem();

// HMPC_TEXT=dos: the standard streams carry the programs' DOS bytes to
// pipes and files unchanged.
bool DosTextWanted();

}  // namespace vpc
