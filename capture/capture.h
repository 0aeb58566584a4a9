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
  std::vector<std::string> used;     // sources chosen among others (CMOS, clock)
  std::vector<std::string> files;    // written, relative to the folder
};

// Captures the host under `root` into `folder`, which must not exist or be
// empty; the profile is written beside it and renamed into place, so that
// `folder` ends whole or as it was. Throws Refusal (capture/captures.h) when
// the host gives no processor or memory size, std::runtime_error when the
// folder cannot be written.
Outcome CaptureProfile(const std::filesystem::path& root, const std::filesystem::path& folder,
                       bool anonymize);
class Host;
Outcome CaptureProfile(const Host& host, const std::filesystem::path& folder, bool anonymize);

// Exit codes of the command (sysexits.h).
inline constexpr int kExitUsage = 64;       // a wrong command line
inline constexpr int kExitNoInput = 66;     // the host lacks what every profile needs
inline constexpr int kExitCantCreate = 73;  // the folder could not be written

// The command: arguments after "capture". Exit codes: 0 done (also with
// sources missing, each said on `err`), kExitUsage, kExitNoInput,
// kExitCantCreate.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace capture
