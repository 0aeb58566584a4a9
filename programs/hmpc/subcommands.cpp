// The subcommands of hmpc: one entry each.
#include "programs/hmpc/hmpc.h"

namespace hmpc {

namespace {
constexpr Subcommand kSubcommands[] = {
    {"machines", "", "list the machine profiles found, with a line on each", RunMachines},
    {"show", "NAME|DIR", "summarise a profile: processor, memory, PCI, disks, drives", RunShow},
    {"check", "NAME|DIR", "validate a profile as a run would (exit 78 when refused)", RunCheck},
};
}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

}  // namespace hmpc
