// `hmpc capture`: the machine this runs on (or a tree standing in for it)
// turned into a profile folder that the virtual PC replays.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace capture {

struct Outcome {
  std::vector<std::string> missing;  // sources the host did not give
  std::vector<std::string> files;    // written, relative to the folder
};

// Captures the host under `root` into `folder`, which must not exist or be
// empty. Throws std::runtime_error when the folder cannot be written.
Outcome CaptureProfile(const std::filesystem::path& root, const std::filesystem::path& folder,
                       bool anonymize);
class Host;
Outcome CaptureProfile(const Host& host, const std::filesystem::path& folder, bool anonymize);

// Exit codes of the command (sysexits.h).
inline constexpr int kExitUsage = 64;       // a wrong command line
inline constexpr int kExitCantCreate = 73;  // the folder could not be written

// The command: arguments after "capture". Exit codes: 0 done (also with
// sources missing, each said on `err`), kExitUsage, kExitCantCreate.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace capture
