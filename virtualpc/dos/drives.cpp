// Drive letters on host folders, DOS path resolution confined to a drive's
// root (through the kept folder listings of drive_view.h), and the DOS path
// of a host file.
#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "virtualpc/core/folder_listing.h"
#include "virtualpc/core/real_path.h"
#include "virtualpc/dos/dos_names.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

// Takes a letter in either case to its slot in the drive tables, so 'c' and 'C' both give 2.
// Anything else gives -1, which callers must test before indexing.
int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

// An existing path resolved by the kernel in one look (the library's walk
// reads every name of the path as a link); the rest as the library resolves
// them, a missing tail kept as written.
std::filesystem::path Canonical(const std::filesystem::path& path) {
  // RealPath needs the whole path to exist. When it fails, weakly_canonical resolves the part that
  // does exist, and if that fails too the path is only made absolute and tidied as text, its links
  // left unresolved.
  std::string real;
  int realError = 0;
  if (RealPath(path.native(), real, realError)) return real;
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path, error).lexically_normal() : canonical;
}

// True when `path` is `root` or lies below it.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Compares whole components rather than characters, so /srv/dosbox is not taken to lie within
  // /srv/dos. Both paths must be canonical, as links and ".." are not followed here.
  auto p = path.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

// The root carries its own backslash and separators go only between names: no parts give "C:\",
// and A and B give "C:\A\B".
std::string DosPathText(char drive, const std::vector<std::string>& parts) {
  std::string path{drive, ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '\\';
    path += parts[i];
  }
  return path;
}

// Null for a bad letter as well as for a letter with nothing mounted. The pointer leads into the
// state's own table, so it must not be kept across an Unmount of that letter.
DriveState* DriveOf(Dos::State& state, char drive) {
  int index = DriveIndex(drive);
  return index >= 0 && state.drives[index] ? &*state.drives[index] : nullptr;
}

// The drive of `resolved` must still be mounted, as the result of DriveOf is used unchecked. A
// path to the root has no entry name, and its empty name makes RecordKey give the key of the
// folder itself.
std::string RecordKeyOf(Dos::State& state, const ResolvedPath& resolved) {
  const DriveLayers& layers = DriveOf(state, resolved.drive)->layers;
  return RecordKey(layers, resolved.parent,
                   resolved.dosParts.empty() ? "" : resolved.entry.hostName);
}

void ForgetListings(Dos::State& state) {
  for (auto& drive : state.drives)
    if (drive) drive->ForgetListings();
  // Folders kept by ResolveDosPath are good for one value of this count only, so any change to
  // what a path may lead to has to raise it.
  ++state.changes;
}

// Works in two steps: the path is first reduced to a list of normalized names from the root, then
// those names are looked up folder by folder. A missing last name is no error but gives `exists`
// false, so that a caller can create it; a missing folder on the way is an error.
ResolvedPath ResolveDosPath(Dos::State& state, std::string_view dosPath) {
  ResolvedPath resolved;
  DosPathParts split = SplitDosPath(dosPath);
  int drive = split.drive ? DriveIndex(split.drive) : state.currentDrive - 'A';
  // Only a wholly empty path is refused here. A bare "D:" passes and means the current folder of
  // D.
  if (drive < 0 || !state.drives[drive] ||
      (split.parts.empty() && !split.absolute && split.drive == 0 && dosPath.empty())) {
    resolved.error = kDosPathNotFound;
    return resolved;
  }
  resolved.drive = static_cast<char>('A' + drive);

  // Each drive has its own current folder, so "D:X" starts from D's even while another drive is
  // current.
  std::vector<std::string> names =
      split.absolute ? std::vector<std::string>{} : state.currentDirs[drive];
  for (const std::string& part : split.parts) {
    if (part == ".") continue;
    // Taken from the names alone, before any lookup: in "NONE\..\X" the folder NONE is never
    // looked for.
    if (part == "..") {
      if (names.empty()) {  // nothing lies above a drive's root
        resolved.error = kDosPathNotFound;
        return resolved;
      }
      names.pop_back();
      continue;
    }
    std::optional<std::string> name = NormalizeDosName(part);
    if (!name) {
      resolved.error = kDosPathNotFound;
      return resolved;
    }
    names.push_back(*name);
  }

  DriveState& view = *state.drives[drive];
  ViewFolder folder = DriveRoot(view.layers);
  // The result starts out as the root folder. With no names left the loop below does not run, and
  // this is the answer, with the root as its own parent.
  resolved.exists = true;
  resolved.entry.directory = true;
  resolved.entry.upperHost = view.layers.upper.native();
  resolved.entry.lowerHost = view.layers.lower.native();
  // The deepest folder above the last name resolved before, if any.
  if (view.foldersChanges != state.changes) {
    view.folders.clear();
    view.foldersChanges = state.changes;
  }
  std::string key;
  auto below = [&key](const std::string& name) {
    if (!key.empty()) key += '\\';
    key += name;
  };
  std::size_t start = 0;
  const ViewFolder* deepest = nullptr;
  // The last name is left out, since only folders passed through are kept. A miss does not end the
  // search, as a deeper folder may be kept without those above it. For A\B\C with "A\B" kept,
  // `start` becomes 2 and only C is looked up.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    below(names[i]);
    if (auto it = view.folders.find(key); it != view.folders.end()) {
      deepest = &it->second;
      start = i + 1;
    }
  }
  if (deepest != nullptr) folder = *deepest;
  // The search has run the key on through every folder name; it is built again to match `folder`,
  // so that the names added below continue from there.
  key.clear();
  for (std::size_t i = 0; i < start; ++i) below(names[i]);
  // Once one listing is racy this stays false for the rest of the path, because a folder found
  // through it may be out of date and must not be kept.
  bool steady = true;  // every listing on the way holds for the run
  for (std::size_t i = start; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::shared_ptr<const FolderListing> listing = ListDriveFolder(view, folder);
    steady = steady && !listing->racy;
    bool blocked = false;
    std::optional<DosDirEntry> found = FindInFolder(view, folder, *listing, names[i], &blocked);
    if (!found) {
      // A name held by a hidden host entry fails even in last place; reported as merely missing,
      // it would invite the caller to create something there.
      if (!last || blocked) {
        resolved.error = kDosPathNotFound;
        return resolved;
      }
      resolved.exists = false;
      resolved.entry = DosDirEntry{names[i], names[i], false, 0, {}, {}};
      break;
    }
    if (!last && !found->directory) {
      resolved.error = kDosPathNotFound;
      return resolved;
    }
    resolved.entry = std::move(*found);
    if (!last) {
      // Done for all names but the last, so `folder` ends as the parent of the final entry.
      folder = Subfolder(folder, resolved.entry);
      below(names[i]);
      if (steady) view.folders[key] = folder;
    }
  }
  resolved.parent = std::move(folder);
  // A new file belongs in the upper folder. Where the parent has none, the host path stays empty
  // while `error` is still unset, so callers about to write must check for that.
  if (!resolved.exists)
    resolved.host = resolved.parent.upperDir.empty() ? std::filesystem::path()
                                                     : resolved.parent.upperDir / names.back();
  else
    resolved.host = resolved.entry.host();
  // Moved only now, as the host path above still needs the last name.
  resolved.dosParts = std::move(names);
  return resolved;
}

Dos::Dos() : state_(std::make_unique<State>()) {
  state_->stdOut.kind = DosFile::Kind::kStdOut;
  state_->stdErr.kind = DosFile::Kind::kStdErr;
  state_->stdIn.kind = DosFile::Kind::kStdIn;
  for (DosFile* stream : {&state_->stdOut, &state_->stdErr, &state_->stdIn}) stream->text = true;
  state_->stdOut.writing = state_->stdErr.writing = true;
}

void Dos::Mount(char letter, const std::filesystem::path& hostFolder) {
  // The folder goes in as the upper layer, so the drive can be written to and changes land
  // directly in the user's folder.
  MountLayers(letter, DriveLayers{{}, hostFolder, false});
}

void Dos::MountLayers(char letter, DriveLayers layers) {
  int drive = DriveIndex(letter);
  if (drive < 0) return;
  // DosPath compares canonical host paths with these roots, so a root left as a link would never
  // match.
  if (!layers.lower.empty()) layers.lower = Canonical(layers.lower);
  if (!layers.upper.empty()) layers.upper = Canonical(layers.upper);
  // The whole state is replaced, so listings and folder readings of an earlier mount under this
  // letter go with it.
  state_->drives[drive] = DriveState{std::move(layers), {}, {}};
  state_->currentDirs[drive].clear();
  ++state_->changes;
}

void Dos::Unmount(char letter) {
  int drive = DriveIndex(letter);
  if (drive < 0) return;
  state_->drives[drive].reset();
  state_->currentDirs[drive].clear();
  ++state_->changes;
  // The current drive must not be left on an empty slot, or every path without a letter would fail
  // to resolve.
  if (state_->currentDrive == 'A' + drive) state_->currentDrive = kWorkDrive;
}

std::optional<std::filesystem::path> Dos::DriveFolder(char letter) const {
  std::optional<DriveLayers> layers = Layers(letter);
  if (!layers) return std::nullopt;
  // The upper folder comes first, being the one that receives writes; a read-only drive gives its
  // lower folder.
  return layers->upper.empty() ? layers->lower : layers->upper;
}

std::optional<DriveLayers> Dos::Layers(char letter) const {
  int drive = DriveIndex(letter);
  if (drive < 0 || !state_->drives[drive]) return std::nullopt;
  return state_->drives[drive]->layers;
}

void Dos::AddKitProgram(const std::filesystem::path& host) {
  // Stored in the same canonical form that IsKitProgram looks up, so a program is recognized
  // through links as well.
  state_->kitPrograms.insert(Canonical(host));
}

void Dos::AddKitFolder(const std::filesystem::path& folder) {
  // Only queued here; the next IsKitProgram call reads the folder.
  state_->kitFoldersUnlisted.push_back(folder);
}

void Dos::ListKitFolder(const std::filesystem::path& folder) const {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A plain file of the folder is known by the folder's canonical name and
  // its own; only a link or an entry of no listed type is resolved.
  std::string real;
  int failure = 0;
  const bool resolved = RealPath(folder.native(), real, failure);
  char block[kFolderListingBlock];
  ForEachListed(fd, block, [&](const char* name, unsigned char type) {
    const std::string upper = UpperDos(name);
    // The name was put in upper case first, so "edit.com" counts as well as "EDIT.COM".
    if (!upper.ends_with(".EXE") && !upper.ends_with(".COM") && !upper.ends_with(".BAT")) return;
    if (type == DT_REG && resolved) {
      state_->kitPrograms.insert(std::filesystem::path(real) / name);
      return;
    }
    std::error_code error;
    // Follows links: a link to a regular file passes and is stored below as its target, while
    // folders and dangling links are dropped.
    if (type != DT_REG && !std::filesystem::is_regular_file(folder / name, error)) return;
    state_->kitPrograms.insert(Canonical(folder / name));
  });
  ::close(fd);
}

bool Dos::IsKitProgram(const std::filesystem::path& host) const {
  // The queue is emptied as it is taken, so each queued folder is read once. Programs that appear
  // in it later are not noticed unless it is added again.
  for (const std::filesystem::path& folder : std::exchange(state_->kitFoldersUnlisted, {}))
    ListKitFolder(folder);
  return state_->kitPrograms.count(Canonical(host)) != 0;
}

// A name that does not exist yet still gives the host path it would get. On a drive without an
// upper folder that path is empty, which is not the same as no result.
std::optional<std::filesystem::path> Dos::HostPath(std::string_view dosPath) const {
  ResolvedPath resolved = ResolveDosPath(*state_, dosPath);
  if (resolved.error != kDosOk) return std::nullopt;
  // A device is no file of the host.
  if (!resolved.dosParts.empty() && DeviceNamed(resolved.dosParts.back()) != DosDevice::kNone)
    return std::nullopt;
  return resolved.host;
}

// Finds the drive whose root holds the file, then walks down from that root through the listings,
// because the DOS name of each component is known only there. Gives an empty string when no drive
// holds the file.
std::string Dos::DosPath(const std::filesystem::path& hostPath) const {
  std::filesystem::path canonical = Canonical(hostPath);
  int best = -1;
  std::filesystem::path bestRoot;
  // The longest root wins: with /home/u and /home/u/dos both mounted, /home/u/dos/A.TXT belongs to
  // the second. On equal length the lower drive letter is kept.
  for (int drive = 0; drive < 26; ++drive) {
    if (!state_->drives[drive]) continue;
    const DriveLayers& layers = state_->drives[drive]->layers;
    for (const std::filesystem::path* root : {&layers.upper, &layers.lower})
      if (!root->empty() && IsWithin(canonical, *root) &&
          (best < 0 || root->native().size() > bestRoot.native().size()))
        best = drive, bestRoot = *root;
  }
  if (best < 0) return {};
  DriveState& view = *state_->drives[best];
  ViewFolder folder = DriveRoot(view.layers);
  std::vector<std::string> parts;
  for (const auto& component : canonical.lexically_relative(bestRoot)) {
    std::string hostName = component.string();
    if (hostName.empty() || hostName == ".") continue;
    std::shared_ptr<const FolderListing> listing = ListDriveFolder(view, folder);
    const DosDirEntry* found = nullptr;
    for (const DosDirEntry& entry : listing->entries())
      if (entry.hostName == hostName) found = &entry;
    if (found == nullptr) {
      // Not listed (a folder that cannot be read): its DOS name, if it has one.
      std::optional<std::string> name = NormalizeDosName(hostName);
      // The host name must itself fit 8.3; a shortened name cannot be worked out without the
      // folder's listing, so the result is empty then.
      if (!name || !IsValid83(hostName)) return {};
      DosDirEntry entry{
          hostName,
          *name,
          true,
          0,
          folder.upperDir / hostName,
          folder.lowerDir.empty() ? std::filesystem::path() : folder.lowerDir / hostName};
      parts.push_back(*name);
      folder = Subfolder(folder, entry);
      continue;
    }
    parts.push_back(found->dosName);
    folder = Subfolder(folder, *found);
  }
  return DosPathText(static_cast<char>('A' + best), parts);
}

// Changes the current drive along with its folder when the path names another drive. On failure
// neither is touched.
bool Dos::SetCurrentDirectory(std::string_view dosPath) {
  ResolvedPath resolved = ResolveDosPath(*state_, dosPath);
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory) return false;
  state_->currentDrive = resolved.drive;
  state_->currentDirs[resolved.drive - 'A'] = resolved.dosParts;
  return true;
}

std::string Dos::CurrentDirectory() const {
  char drive = state_->currentDrive;
  return DosPathText(drive, state_->currentDirs[drive - 'A']);
}

}  // namespace vpc
