// What hmpc says about machine profiles: the list of those it finds and a
// summary of one, made from the assembled virtual PC.
#pragma once

#include <cstdint>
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

// What hmpc show says of a profile, taken from its assembled machine.
struct PciFact {
  unsigned bus, device, function, vendor, deviceId, classCode;  // classCode: base << 8 | sub
  std::string className;
};
struct IdeFact {
  std::string channel, position;  // "primary", "master"
  bool packet;                    // ATAPI
  std::string model;
  std::uint64_t sectors;  // 0 for ATAPI
};
struct ScsiFact {
  unsigned id;
  std::string type, name;
  std::uint64_t blocks;
};
struct BiosDiskFact {
  unsigned number;  // 0x80, ...
  std::uint64_t sectors;
  unsigned cylinders, heads, sectorsPerTrack;
  std::string name;
};
struct DiskFacts {
  std::vector<IdeFact> ide;
  std::vector<ScsiFact> scsi;
  std::vector<BiosDiskFact> bios;
};
struct DriveFact {
  char letter;
  std::string folder;  // relative to the profile; empty: made for each run
};
struct ProfileFacts {
  std::filesystem::path folder;
  std::string about;     // [machine] description
  std::string madeFrom;  // the comment block that opens machine.toml
  std::string processor, memory;
  std::vector<PciFact> pci;
  DiskFacts disks;
  std::vector<DriveFact> drives;
  std::vector<std::string> dataFiles;
};

// Assembles the profile's machine and gathers the facts above. Throws
// ProfileError when the profile is refused.
ProfileFacts GatherProfile(const std::filesystem::path& folder);

// The facts as hmpc show prints them: processor, memory, PCI functions,
// disks, drives and what it was made from.
std::string ProfileSummary(const std::filesystem::path& folder);

// The facts as one JSON object (hmpc show --json).
std::string ProfileJson(const std::filesystem::path& folder);

}  // namespace hmpc
