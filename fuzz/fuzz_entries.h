// The work of the fuzz targets, shared with the tests that replay the inputs
// the fuzzers once found: each returns false when an invariant broke.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "pcinames/database.h"
#include "pcinames/describe.h"
#include "pcinames/merge.h"

namespace hmpc_fuzz {

// What a DOS text stream delivers of the bytes: no carriage returns, nothing
// from the first 0x1A on.
inline std::string TextStreamBytes(std::string_view bytes) {
  std::string text;
  for (char c : bytes.substr(0, bytes.find('\x1A')))
    if (c != '\r') text.push_back(c);
  return text;
}

// Input: a 256-byte configuration image (missing bytes zero), then the
// description file.
inline bool DescribeOnce(const std::uint8_t* data, std::size_t size) {
  std::uint8_t image[256] = {};
  std::size_t imageBytes = size < 256 ? size : 256;
  for (std::size_t i = 0; i < imageBytes; ++i) image[i] = data[i];
  std::string file =
      TextStreamBytes({reinterpret_cast<const char*>(data) + imageBytes, size - imageBytes});
  talvik::LineStream stream = talvik::StreamOfText(file);
  talvik::DeviceDescription description;
  if (!talvik::ReadDescription(stream, description)) return true;
  if (description.text.size() > talvik::kRegionLimit) return false;
  std::string out;
  talvik::InterpretDescription(out, image, description);
  // No directive prints more than its width plus its own text.
  return out.size() <= description.text.size() * (talvik::kWidthLimit + 8);
}

using Pairs = std::set<std::pair<unsigned, long>>;  // vendor, device (-1: the vendor)

// The vendor and device IDs a list holds as the merge reads it: signature,
// leading comment lines, then the sections.
inline Pairs ListedIds(const std::string& text, bool database) {
  Pairs ids;
  talvik::LineStream stream = talvik::StreamOfText(text);
  bool signed_ = talvik::CheckSignature(stream, false);
  if (database && !signed_) return ids;
  std::string comments;
  talvik::MergeOutput discarded{nullptr, &comments};
  talvik::CopyLeadingComments(discarded, stream);
  auto format = signed_ ? talvik::ListFormat::kTalvik : talvik::ListFormat::kTavrins;
  talvik::VendorEntry entry;
  while (talvik::ReadVendorEntry(stream, format, talvik::kEntryCapacity, entry)) {
    ids.insert({entry.vendorId, -1});
    for (const auto& device : entry.devices) ids.insert({entry.vendorId, device.deviceId});
  }
  return ids;
}

// Input: one byte of flags (bit 0: verbose), two bytes giving the length of
// the database text (little-endian), the database, then the new list.
inline bool MergeOnce(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return true;
  talvik::ResetState();
  talvik::Settings().verbose = (data[0] & 1) != 0;
  std::size_t databaseSize = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
  const char* bytes = reinterpret_cast<const char*>(data) + 3;
  std::string database = TextStreamBytes({bytes, databaseSize});
  std::string added = TextStreamBytes({bytes + databaseSize, size - 3 - databaseSize});

  // The loader over the database text: every vendor it kept can be named.
  // The not-found text is told by its address: a list may name a vendor "???".
  talvik::ClearNameDatabase();
  talvik::LineStream loadStream = talvik::StreamOfText(database);
  talvik::LoadNameDatabaseFrom(loadStream);
  for (const auto& entry : talvik::LoadedNameDatabase()) {
    if (entry.vendorId == 0 || entry.vendorId == 0xFFFF) continue;
    if (talvik::LookupVendorName(entry.vendorId) == talvik::kNotFound) return false;
  }
  talvik::ClearNameDatabase();

  talvik::LineStream a = talvik::StreamOfText(database);
  talvik::LineStream b = talvik::StreamOfText(added);
  std::string merged;
  talvik::MergeOutput out{nullptr, &merged};
  if (!talvik::MergeStreams(out, a, b)) return true;
  if (merged.rfind(talvik::kSignatureLine, 0) != 0) return false;
  // Nothing either list held is missing from the merged list.
  Pairs result = ListedIds(merged, true);
  for (const Pairs& input : {ListedIds(database, true), ListedIds(added, false)})
    for (const auto& id : input)
      if (result.count(id) == 0) return false;
  return true;
}

}  // namespace hmpc_fuzz
