// HMTALVIK's run state: the run settings, the configuration image of the
// function being reported, whether a report was printed yet and the loaded
// name list, in one record. A run starts by assigning a fresh record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pcibase/config_image.h"
#include "pcibase/settings.h"

namespace talvik {

struct DeviceEntry {
  std::uint16_t deviceId = 0;  // never 0xFFFF
  std::string name;            // at most kNameLength characters
};

struct VendorEntry {
  std::uint16_t vendorId = 0;
  std::string name;  // at most kNameLength characters
  std::vector<DeviceEntry> devices;
  // Set on the entries that carry on a section whose entry became full: they
  // hold the section's later device lines under the same vendor ID and name.
  bool continuation = false;
};

// The loaded list, in file order.
using NameDatabase = std::vector<VendorEntry>;

// Where the lookups find a vendor's names: the index of its first section,
// and per vendor looked up, the name of each device ID in that section and
// the ones that carry it on (the first of each ID). Made from the loaded list
// when a lookup finds it of another size than the index covers.
struct NameIndex {
  std::size_t entries = 0;  // of the list, when the index was made
  std::unordered_map<std::uint16_t, std::size_t> firstSection;
  std::unordered_map<std::uint16_t, std::unordered_map<std::uint16_t, const char*>> devicesOf;
};

struct TalvikState {
  RunSettings settings;
  // The function being reported; refilled by every ReadConfigSpace.
  ConfigImage configImage;
  // The next reported function gets no separator line.
  bool firstReport = true;
  NameDatabase database;
  NameIndex nameIndex;
  // The memory DOS can still give the program, in bytes: the loader reserves
  // the working area of each section from it and keeps what the section
  // stores. Unlimited unless a test sets a budget.
  std::size_t memoryFree = SIZE_MAX;
};

// The state of the running program.
TalvikState& State();
// Back to the state of a program that has just started.
void ResetState();

}  // namespace talvik
