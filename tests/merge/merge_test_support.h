// Helpers of the merge tests: running MergeStreams over texts and reading a
// merged list back with the database reader.
#pragma once

#include <string>

#include "pcinames/database.h"
#include "pcinames/merge.h"

namespace talvik::merge_testing {

struct StreamMerge {
  bool merged = false;
  std::string text;
};

inline StreamMerge MergeTexts(const std::string& database, const std::string& added) {
  LineStream a = StreamOfText(database);
  LineStream b = StreamOfText(added);
  StreamMerge result;
  MergeOutput out{nullptr, &result.text};
  result.merged = MergeStreams(out, a, b);
  return result;
}

// The sections of a list in the TALVIK format, whole (continuations joined).
inline NameDatabase ReadSections(const std::string& text) {
  LineStream stream = StreamOfText(text);
  NameDatabase sections;
  if (!CheckSignature(stream, false)) return sections;
  VendorEntry entry;
  while (ReadVendorEntry(stream, ListFormat::kTalvik, kEntryCapacity, entry)) {
    if (entry.continuation && !sections.empty()) {
      for (DeviceEntry& device : entry.devices) sections.back().devices.push_back(device);
    } else {
      sections.push_back(std::move(entry));
    }
  }
  return sections;
}

// True when the vendors ascend strictly and so do the devices of each.
inline bool StrictlyAscending(const NameDatabase& sections) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0 && sections[i - 1].vendorId >= sections[i].vendorId) return false;
    const auto& devices = sections[i].devices;
    for (std::size_t j = 1; j < devices.size(); ++j)
      if (devices[j - 1].deviceId >= devices[j].deviceId) return false;
  }
  return true;
}

}  // namespace talvik::merge_testing
