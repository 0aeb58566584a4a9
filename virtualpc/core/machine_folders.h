// Where machine profiles are found: HMPC_MACHINE and the hmpc command take a
// profile name (looked up in the installed and the source tree's profile
// folders) or a path (anything holding a "/").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vpc {

// The folders that hold named profiles, in lookup order: the installed
// share/hmpc/machines (or the machines folder of the tree the program was
// built in) found from the program's own place, then the source tree's.
// Only folders that exist are listed; none is listed twice.
std::vector<std::filesystem::path> ProfileSearchFolders();

// True when `choice` names a profile by path rather than by name.
bool IsProfilePath(const std::string& choice);

// The profile folder `choice` stands for: a path as given, a name looked up
// in ProfileSearchFolders(). Throws ProfileError when no profile has that
// name (the folders looked in are named).
std::filesystem::path FindMachineProfile(const std::string& choice);

// The profile folder of a run: HMPC_MACHINE (a name or a path), else the
// profile named "default".
std::filesystem::path MachineFolder();

}  // namespace vpc
