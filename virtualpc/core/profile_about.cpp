/*
 * Picks a one-line description of a profile out of machine.toml by scanning its lines, without a
 * TOML parser. One pass collects the opening comment and stops at the [machine] description; the
 * comment's first sentence is used when that is empty. A file that cannot be opened gives empty
 * results.
 */
#include "virtualpc/core/profile_about.h"

#include <fstream>
#include <istream>

namespace vpc {
namespace {

std::string Trimmed(std::string text) {
  // For a blank text find_first_not_of gives npos, so this clears it and the next erase starts at
  // 0.
  text.erase(0, text.find_first_not_of(" \t\r"));
  text.erase(text.find_last_not_of(" \t\r") + 1);
  return text;
}

// The value of a one-line `description = "..."` inside [machine]; the
// opening comment block goes to `firstComment`.
std::string DescriptionKey(std::istream& in, std::string& firstComment) {
  std::string section;
  bool blockEnded = false;
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.starts_with("#")) {
      // The comment block that opens the file.
      if (!blockEnded) firstComment += (firstComment.empty() ? "" : " ") + Trimmed(line.substr(1));
      continue;
    }
    // A blank line gets here too, so it ends the opening block.
    blockEnded = true;
    if (line.starts_with("[")) {
      section = line;
      continue;
    }
    if (section != "[machine]" || !line.starts_with("description")) continue;
    std::size_t equals = line.find('=');
    // The name is 11 letters long; other text between it and the equals sign, as in
    // description_long, means a different key.
    if (equals == std::string::npos || Trimmed(line.substr(11, equals - 11)) != "") continue;
    std::string value = Trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      std::size_t close = value.find(value.front(), 1);
      if (close != std::string::npos) return value.substr(1, close - 1);
    }
  }
  return {};
}

}  // namespace

ProfileAbout ReadProfileAbout(const std::filesystem::path& folder) {
  std::ifstream in(folder / "machine.toml");
  ProfileAbout about;
  about.description = DescriptionKey(in, about.firstComment);
  return about;
}

std::string ProfileDescription(const std::filesystem::path& folder) {
  ProfileAbout about = ReadProfileAbout(folder);
  if (!about.description.empty()) return about.description;
  // The opening comment's first sentence, as a line.
  std::size_t stop = about.firstComment.find(". ");
  return stop == std::string::npos ? about.firstComment : about.firstComment.substr(0, stop + 1);
}

}  // namespace vpc
