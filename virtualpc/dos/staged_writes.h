// The kit drive (Z:) shows the kit through the folder the run was started
// from, and what the programs write there lands in that folder. A Linux
// command that puts the result somewhere else (hminfo -o FILE) stages those
// writes in a folder of the run instead, so that nothing in the current
// folder is written, and takes the result from there.
#pragma once

#include <filesystem>
#include <optional>

namespace vpc {

// Stages the kit drive's writes of this run (this program and the programs
// it starts) in a folder of the run.
void StageKitWrites();

// That folder (made on first use) when the run stages them; nothing when
// the writes go to the current folder.
std::optional<std::filesystem::path> StagedKitWrites();

}  // namespace vpc
