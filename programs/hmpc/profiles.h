// What hmpc says about machine profiles: the list of those it finds and a
// summary of one, made from the assembled virtual PC.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hmpc {

struct ProfileListing {
  std::string name;              // the folder's name, as HMPC_MACHINE takes it
  std::filesystem::path folder;  // where it is
  std::string description;       // one line
};

// The profiles of every search folder, sorted by name; a name found again
// in a later folder is hidden by the first, as the lookup does.
std::vector<ProfileListing> ListProfiles();

// One line on a profile: its [machine] description, else the first comment
// line of machine.toml, else nothing.
std::string ProfileDescription(const std::filesystem::path& folder);

// Assembles the profile's machine and describes it: processor, memory, PCI
// functions, disks, drives and what it was made from. Throws ProfileError
// when the profile is refused.
std::string ProfileSummary(const std::filesystem::path& folder);

}  // namespace hmpc
