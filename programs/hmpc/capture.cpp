// hmpc capture: the PC this runs on turned into a profile folder (capture/);
// --name NAME puts it among the user's profiles, where HMPC_MACHINE=NAME
// and every hmpc command find it.
#include "capture/capture.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

#include "programs/hmpc/hmpc.h"
#include "virtualpc/core/machine_folders.h"

namespace hmpc {
namespace {

namespace fs = std::filesystem;

// Added to the help printed by capture::RunCaptureCommand, which knows nothing of --name:
// RunCapture takes that option out before it passes the arguments on.
constexpr const char* kNameHelp =
    "\nTo keep the profile among your own:\n"
    "       hmpc capture [--anonymize] [--root DIR] --name NAME\n"
    "  --name NAME  capture into the user's profiles ($XDG_DATA_HOME/hmpc/machines/\n"
    "               NAME, else ~/.local/share/hmpc/machines/NAME): HMPC_MACHINE=NAME\n"
    "               and hmpc show NAME then find it\n";

// A name HMPC_MACHINE can take: one folder name, not one of the shipped.
std::string NameProblem(const std::string& name) {
  // Joined to the profiles folder, "." would mean that folder itself and ".." its parent, and a
  // leading "-" would read as an option on later command lines.
  if (name.empty() || name == "." || name == ".." || name.starts_with("-"))
    return "--name: '" + name + "' is not a profile name";
  if (name.find('/') != std::string::npos)
    return "--name: a profile name holds no \"/\" (give DIR for a folder of your own)";
  for (const fs::path& shipped : vpc::ShippedProfileFolders()) {
    // The error_code overload keeps exists() from throwing; a folder that cannot be examined
    // counts as not holding the name.
    std::error_code error;
    if (fs::exists(shipped / name, error)) return "--name: a shipped profile is named " + name;
  }
  // An empty string means the name is accepted; the caller tests for that.
  return {};
}

// Whether the arguments already name DIR (the value of --root aside).
bool HasFolder(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The word after --root is its value and is skipped: "--root /mnt" names no folder, "--root
    // /mnt out" does. "--root=/mnt" is one word and falls under the "--" test below.
    if (arguments[i] == "--root")
      ++i;
    else if (!arguments[i].starts_with("--"))
      return true;
  }
  return false;
}

}  // namespace

int RunCapture(const std::vector<std::string>& arguments, std::FILE* out) {
  std::vector<std::string> passed;
  std::optional<std::string> name;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The "--" itself is still passed on, and after it even "--name" goes through as a plain
    // argument.
    if (options && argument == "--") options = false;
    if (options && argument == "--name") {
      if (i + 1 == arguments.size()) return UsageError("capture: --name needs a profile name");
      name = arguments[++i];
    } else if (options && argument.starts_with("--name=")) {
      // "--name=" is 7 characters long, so "--name=lab" gives "lab". An empty value is kept and
      // refused later by NameProblem.
      name = argument.substr(7);
    } else {
      passed.push_back(argument);
    }
  }
  // With --help the name is neither checked nor used, so asking for help creates no folder.
  const bool help = std::find(passed.begin(), passed.end(), "--help") != passed.end();
  if (name && !help) {
    if (std::string problem = NameProblem(*name); !problem.empty())
      return UsageError("capture: " + problem);
    fs::path folder = vpc::UserProfileFolder();
    if (folder.empty()) return UsageError("capture: --name needs HOME or XDG_DATA_HOME set");
    std::error_code error;
    // Makes the folder that holds the profiles, not the one for NAME. The error is tested rather
    // than the returned bool, which is also false when the folder already exists.
    fs::create_directories(folder, error);
    if (error) {
      std::fprintf(stderr, "hmpc capture: cannot make %s: %s\n", folder.c_str(),
                   error.message().c_str());
      return 73;
    }
    // HasFolder does not count words that start with "--", so a "--" on the line, which would let
    // such a word be DIR, is refused together with --name.
    if (!options || HasFolder(passed))
      return UsageError("capture: --name takes the place of DIR; give one of them");
    passed.push_back((folder / *name).string());
  }
  // The output is gathered first because the capture library writes to a stream while this command
  // prints to a FILE; errors go straight to standard error.
  std::ostringstream text;
  int code = capture::RunCaptureCommand(passed, text, std::cerr);
  std::string shown = text.str();
  if (help) shown += kNameHelp;
  std::fputs(shown.c_str(), out);
  return code;
}

}  // namespace hmpc
