// Reading a file that a machine profile names. A profile is outside input
// (people replay profiles others captured), so the name must resolve, links
// followed, to a regular file inside the profile folder, and its size is
// checked before a byte is read: no FIFO that blocks, no device that never
// ends, nothing of the host beyond the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

// How large a kind of data file may be, and the refusal of a larger one
// ("a ROM image holds 1 to 65536 bytes").
struct FileLimit {
  std::uint64_t maxBytes;
  const char* tooLarge;
};

struct DataFileRead {
  std::vector<std::uint8_t> bytes;
  std::string error;     // empty when the file was read
  bool missing = false;  // refused because nothing is there by that name
};

// Reads `name` (relative to `folder`) whole. On refusal `error` says why in a
// sentence that names the file, except for a file over the limit, which is
// refused with `tooLarge`.
DataFileRead ReadDataFile(const std::filesystem::path& folder, const std::string& name,
                          std::uint64_t maxBytes, const std::string& tooLarge);

// Reads `name` as ReadDataFile does, but straight into the bytes `place`
// gives for the file's size, so that an image lands where it is used
// without a copy on the way: `read` of them (fewer when the file shrank
// meanwhile, none past the span's end). `bytes` stays empty.
DataFileRead ReadDataFileInto(const std::filesystem::path& folder, const std::string& name,
                              std::uint64_t maxBytes, const std::string& tooLarge,
                              const std::function<std::span<std::uint8_t>(std::size_t size)>& place,
                              std::size_t& read);

// Reads `name` as ReadDataFile does, but hands it to `consume` in pieces
// that end at a line feed (the last perhaps not), so that a listing of many
// megabytes is never held whole. A false from `consume` stops the reading
// there; that is not an error. `bytes` stays empty.
DataFileRead ReadDataFileLines(const std::filesystem::path& folder, const std::string& name,
                               std::uint64_t maxBytes, const std::string& tooLarge,
                               const std::function<bool(std::string_view)>& consume);

// `name` as a message shows it: whole, however long, with control characters
// as \xNN so that the message stays one line.
std::string ShownName(const std::string& name);

// A text of a profile (a value, a field of a data file) as a message quotes
// it: in double quotes, control characters as \xNN, and cut with "..." after
// `room` bytes, so that a damaged megabyte of text gives a short message.
std::string QuotedText(std::string_view text, std::size_t room = 64);

}  // namespace vpc
