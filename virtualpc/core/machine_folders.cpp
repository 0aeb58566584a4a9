/*
 * Turns a machine choice into a profile folder: MachineFolder takes the choice from the
 * environment, and FindMachineProfile passes a path through or tries a name in each search folder,
 * the first hit winning. The search list is built afresh on each call from the executable's own
 * place and the environment, so nothing is cached and no order of calls is needed. A failed lookup
 * gathers the names on disk and compares them with the choice by edit distance, to put suggestions
 * in the exception.
 */
#include "virtualpc/core/machine_folders.h"

#include <algorithm>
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

// The error_code overload makes a missing or unreadable folder count as holding no profile, where
// the plain overload could throw in the middle of a search.
bool HoldsProfile(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "machine.toml", error);
}

void AddOnce(std::vector<fs::path>& folders, const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return;
  // Links and ".." are resolved before the comparison, so one folder reached by two spellings is
  // listed once. Should that fail, the path as given is compared instead.
  fs::path canonical = fs::weakly_canonical(folder, error);
  if (error) canonical = folder;
  for (const fs::path& known : folders)
    if (known == canonical) return;
  folders.push_back(canonical);
}

// The installed profiles of a program laid out as the install lays it out
// (<prefix>/bin/NAME, <prefix>/lib/hmpc/dos/NAME or its TALVIK folder):
// <prefix>/share/hmpc/machines; empty for any other place (the build tree).
fs::path InstalledProfiles() {
  fs::path dir = OwnExecutable().parent_path();
  // /usr/lib/hmpc/dos/TALVIK/X first drops to /usr/lib/hmpc/dos, then loses three levels to give
  // /usr; /usr/bin/X loses one and gives /usr too.
  if (dir.filename() == "TALVIK") dir = dir.parent_path();
  fs::path prefix;
  if (dir.filename() == "bin") {
    prefix = dir.parent_path();
  } else if (dir.filename() == "dos" && dir.parent_path().filename() == "hmpc" &&
             dir.parent_path().parent_path().filename() == "lib") {
    prefix = dir.parent_path().parent_path().parent_path();
  }
  fs::path machines = prefix / "share" / "hmpc" / "machines";
  // With an empty prefix, machines is a relative path, so the prefix test keeps the current
  // directory from passing as an installation.
  return !prefix.empty() && HoldsProfile(machines / "default") ? machines : fs::path();
}

// The edit distance of two names (insertions, deletions, replacements).
std::size_t Distance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: row[j] is the cost of turning the first i letters of
  // a into the first j of b. diagonal saves the previous row's value at j - 1, already overwritten
  // by then. "defualt" against "default" gives 2, two replacements.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> ClosestNames(const std::string& typed,
                                      const std::vector<std::string>& names) {
  // A slip of a key or two, or a third of a long name.
  const std::size_t limit = std::max<std::size_t>(2, typed.size() / 3);
  std::size_t best = limit + 1;
  std::vector<std::string> closest;
  for (const std::string& name : names) {
    std::size_t distance = Distance(typed, name);
    if (distance > best) continue;
    // A strictly nearer name throws out those gathered so far; names at equal distance stay
    // together, in the order of the input.
    if (distance < best) closest.clear();
    best = distance;
    closest.push_back(name);
  }
  return closest;
}

fs::path UserDataFolder() {
  // A relative XDG_DATA_HOME is passed over and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / "hmpc";
  // XDG_DATA_HOME is made when missing, as the user named it; a missing HOME
  // is not: there is then no data folder.
  std::error_code error;
  if (const char* home = std::getenv("HOME"); home && *home == '/' && fs::is_directory(home, error))
    return fs::path(home) / ".local" / "share" / "hmpc";
  return {};
}

std::string NoDataFolderReason() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return "neither XDG_DATA_HOME nor HOME names a folder (an absolute path)";
  if (*home != '/') return "HOME (" + std::string(home) + ") is no absolute path";
  std::error_code error;
  // A HOME that exists but is a plain file sets no error, so one is supplied here; otherwise the
  // message would end in the text for success.
  if (!fs::is_directory(home, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  return "HOME (" + std::string(home) + "): " + error.message();
}

fs::path UserProfileFolder() {
  fs::path data = UserDataFolder();
  return data.empty() ? data : data / "machines";
}

std::vector<fs::path> ShippedProfileFolders() {
  std::vector<fs::path> folders;
  fs::path installed = InstalledProfiles();
  AddOnce(folders, installed.empty() ? fs::path(HMPC_SOURCE_MACHINES) : installed);
  return folders;
}

std::vector<fs::path> ProfileSearchFolders() {
  std::vector<fs::path> folders = ShippedProfileFolders();
  AddOnce(folders, UserProfileFolder());
  return folders;
}

bool IsProfilePath(const std::string& choice) { return choice.find('/') != std::string::npos; }

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  for (const fs::path& folder : ProfileSearchFolders()) {
    std::error_code error;
    // An error while opening or advancing ends this folder's listing quietly; names found before
    // it are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (HoldsProfile(it->path()) && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

fs::path FindMachineProfile(const std::string& choice) {
  if (IsProfilePath(choice)) return choice;
  std::vector<fs::path> folders = ProfileSearchFolders();
  std::string looked;
  // Joined to a search folder, these would name that folder itself or its parent and not a profile
  // in it. They skip the loop, so looked stays empty and the message names no folders.
  if (choice != "." && choice != ".." && !choice.empty())
    for (const fs::path& folder : folders) {
      if (HoldsProfile(folder / choice)) return folder / choice;
      looked += (looked.empty() ? "" : ", ") + folder.string();
    }
  std::vector<std::string> names = ProfileNames();
  std::string known;
  for (const std::string& name : ClosestNames(choice, names))
    known += (known.empty() ? "" : " or ") + name;
  // With no near name, the message lists every known profile instead.
  if (known.empty()) {
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    known = known.empty() ? "" : "; the profiles are " + known;
  } else {
    known = "; did you mean " + known + "?";
  }
  throw UnknownProfileName("no machine profile named \"" + choice + "\"" +
                           (looked.empty() ? std::string() : " in " + looked) + known +
                           " (a path to a profile folder holds a \"/\", as in ./" + choice + ")");
}

fs::path MachineFolder() {
  const char* chosen = std::getenv("HMPC_MACHINE");
  return FindMachineProfile(chosen != nullptr && *chosen != '\0' ? chosen : "default");
}

}  // namespace vpc
