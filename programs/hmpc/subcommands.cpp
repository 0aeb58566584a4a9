// The subcommands of hmpc: one entry each.
#include "programs/hmpc/hmpc.h"

namespace hmpc {

namespace {
// Each entry gives the word typed after hmpc, its operand synopsis, a help line and the handler;
// three of them also end with an extra true.
constexpr Subcommand kSubcommands[] = {
    {"machines", "", "list the machine profiles found, with a line on each", RunMachines},
    {"show", "NAME|DIR", "a profile's processor, memory, PCI, disks and drives", RunShow},
    {"check", "NAME|DIR", "validate a profile as a run would (78 when refused)", RunCheck},
    {"capture", "[OPTION]... DIR", "turn this PC into a new profile folder (run as root)",
     RunCapture, true},
    {"record", "[-l] FILE...", "report files as JSON records (65 when one is not a report)",
     RunRecord},
    {"fleet", "COMMAND ...", "many PCs' inventories in one store (hmpc fleet --help)", RunFleet,
     true},
    {"inventory", "[OPTION]...", "capture this PC, run HMINFO, write (--add: record) its report",
     RunInventory, true},
};
}  // namespace

// The span points into the static table and copies nothing, so it stays valid for the whole run,
// and its length follows the entries.
std::span<const Subcommand> Subcommands() { return kSubcommands; }

}  // namespace hmpc
