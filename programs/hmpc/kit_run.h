// HMINFO and the report kit's HMTALVIK run on a profile folder, as a
// technician runs them: the report and the terse PCI listing of one PC.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace hmpc {

struct KitRun {
  std::string report;   // HMINFO.TXT, its DOS bytes
  std::string listing;  // `HMTALVIK -t *` as DOS text, with the IDs it cannot name
};

// A run that failed: what and why, one line, and the exit code to end with.
class KitRunError : public std::runtime_error {
 public:
  KitRunError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// Runs `HMINFO HMINFO.TXT /NOVIEW` and `HMTALVIK -t *` on `profile` in a
// private temporary folder (removed afterwards) and returns what they wrote.
KitRun RunKitOnProfile(const std::filesystem::path& profile);

}  // namespace hmpc
