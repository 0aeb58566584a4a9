// What a profile says of itself, read from machine.toml as text without
// assembling anything, so that a listing stays cheap and a profile with
// errors is still described: the [machine] description and the comment
// block that opens the file.
#pragma once

#include <filesystem>
#include <string>

namespace vpc {

struct ProfileAbout {
  std::string description;   // [machine] description = "..." (one line)
  std::string firstComment;  // the opening comment block, as one line
};

ProfileAbout ReadProfileAbout(const std::filesystem::path& folder);

// One line on a profile: its description, else the first sentence of the
// opening comment, else nothing.
std::string ProfileDescription(const std::filesystem::path& folder);

}  // namespace vpc
