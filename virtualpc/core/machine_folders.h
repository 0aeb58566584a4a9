// Where machine profiles are found: HMPC_MACHINE and the hmpc command take a
// profile name (looked up in the shipped profiles, then in the user's) or a
// path (anything holding a "/").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "virtualpc/core/profile.h"

namespace vpc {

// The user's data folder of the virtual PC: $XDG_DATA_HOME/hmpc, else
// ~/.local/share/hmpc; empty when neither variable is usable.
std::filesystem::path UserDataFolder();
// Why UserDataFolder() found none, for the message of a program that needed
// it ("HOME (/x): No such file or directory").
std::string NoDataFolderReason();

// The folder of the profiles the user captured: $XDG_DATA_HOME/hmpc/machines
// (~/.local/share/hmpc/machines); empty when neither variable is usable.
std::filesystem::path UserProfileFolder();

// The shipped profiles: an installed program's <prefix>/share/hmpc/machines,
// found from its own place; any other program (the build tree's, a test's)
// the source tree's machines folder. An installed program never looks in
// the tree it was built from.
std::vector<std::filesystem::path> ShippedProfileFolders();

// The folders that hold named profiles, in lookup order: the shipped ones,
// then the user's. Only folders that exist are listed; none twice.
std::vector<std::filesystem::path> ProfileSearchFolders();

// Every profile name the search folders hold, sorted, each once.
std::vector<std::string> ProfileNames();

// Of `names`, those nearest to `typed` that a slip of the keys could have
// made of it; none when none is near.
std::vector<std::string> ClosestNames(const std::string& typed,
                                      const std::vector<std::string>& names);

// A name that no search folder holds: a usage error of the command line
// or of HMPC_MACHINE rather than a profile refused.
struct UnknownProfileName : ProfileError {
  using ProfileError::ProfileError;
};

// True when `choice` names a profile by path rather than by name.
bool IsProfilePath(const std::string& choice);

// The profile folder `choice` stands for: a path as given, a name looked up
// in ProfileSearchFolders(). Throws ProfileError when no profile has that
// name (UnknownProfileName, naming the folders looked in and the names
// nearest to the one given).
std::filesystem::path FindMachineProfile(const std::string& choice);

// The profile folder of a run: HMPC_MACHINE (a name or a path), else the
// profile named "default".
std::filesystem::path MachineFolder();

}  // namespace vpc
