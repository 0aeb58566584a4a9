/*
 * Turns a machine choice, either a bare name or a path, into the folder of its profile. A bare
 * name is tried in a list of folders that is built anew on each lookup, from the program's own
 * location and a folder set at compile time, and the first match wins.
 */
#include "virtualpc/core/machine_folders.h"

#include <cstdlib>
#include <system_error>

#include "virtualpc/core/profile.h"
#include "virtualpc/core/program.h"

#ifndef HMPC_SOURCE_MACHINES
#define HMPC_SOURCE_MACHINES ""
#endif

namespace vpc {
namespace {

namespace fs = std::filesystem;

// The error_code form keeps a folder that cannot be examined from throwing; it counts as holding
// no profile.
bool HoldsProfile(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "machine.toml", error);
}

void AddOnce(std::vector<fs::path>& folders, const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return;
  // Comparing canonical paths lists a folder once even when it is reached both directly and
  // through a link or "..".
  fs::path canonical = fs::weakly_canonical(folder, error);
  if (error) canonical = folder;
  for (const fs::path& known : folders)
    if (known == canonical) return;
  folders.push_back(canonical);
}

}  // namespace

std::vector<fs::path> ProfileSearchFolders() {
  std::vector<fs::path> folders;
  // A few levels up from the program: <prefix>/share/hmpc/machines when
  // installed (the programs are in <prefix>/bin, <prefix>/lib/hmpc/dos or its
  // TALVIK folder), the machines folder of a source tree holding the build.
  fs::path dir = OwnExecutable().parent_path();
  // Five folders are tried, the program's own included: from /usr/lib/hmpc/dos/TALVIK the fifth
  // and last is /usr.
  for (int up = 0; up < 5 && !dir.empty(); ++up, dir = dir.parent_path()) {
    bool found = false;
    for (const fs::path& candidate : {dir / "share" / "hmpc" / "machines", dir / "machines"})
      if (!found && HoldsProfile(candidate / "default")) {
        AddOnce(folders, candidate);
        found = true;
      }
    if (found || dir == dir.root_path()) break;
  }
  AddOnce(folders, HMPC_SOURCE_MACHINES);
  return folders;
}

bool IsProfilePath(const std::string& choice) { return choice.find('/') != std::string::npos; }

fs::path FindMachineProfile(const std::string& choice) {
  // A path is returned unchecked, so a missing profile there shows only when it is loaded.
  if (IsProfilePath(choice)) return choice;
  std::vector<fs::path> folders = ProfileSearchFolders();
  std::string looked;
  // "." and ".." hold no "/" and so count as names, but joined to a folder they would not name a
  // profile in it.
  if (choice != "." && choice != ".." && !choice.empty())
    for (const fs::path& folder : folders) {
      if (HoldsProfile(folder / choice)) return folder / choice;
      looked += (looked.empty() ? "" : ", ") + folder.string();
    }
  throw ProfileError("no machine profile named \"" + choice + "\"" +
                     (looked.empty() ? std::string() : " in " + looked) +
                     " (a path to a profile folder holds a \"/\", as in ./" + choice + ")");
}

fs::path MachineFolder() {
  const char* chosen = std::getenv("HMPC_MACHINE");
  // A variable that is set but empty counts as unset.
  return FindMachineProfile(chosen != nullptr && *chosen != '\0' ? chosen : "default");
}

}  // namespace vpc
