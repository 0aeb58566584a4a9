// A profile's values in a compact binary form. The first program of a run
// writes it once into the run's private folder; the programs it starts
// assemble the same machine from it without reading machine.toml again, so
// that they see the profile as the run began even when its file changes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "virtualpc/core/profile_tree.h"

namespace vpc {

class Profile;

std::string EncodeProfileTree(const ProfileNode& root);
// Throws ProfileError naming `source` when `bytes` is not a whole snapshot.
ProfileNode DecodeProfileTree(std::string_view bytes, const std::string& source);

// The host variable that names the snapshot to a child.
inline constexpr const char* kProfileSnapshotVariable = "HMPC_PROFILE_SNAPSHOT";

// The run's snapshot of `profile`, written on first use (the one it was
// read from when it came from one); empty when it cannot be written.
std::filesystem::path RunProfileSnapshot(Profile& profile);

// The profile of `folder` for a program started by a run: from the run's
// snapshot when its parent named one, else from machine.toml.
std::unique_ptr<Profile> LoadRunProfile(const std::filesystem::path& folder);

}  // namespace vpc
