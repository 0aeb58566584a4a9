// Directory operations: attributes (kept in the run's records, since host
// permission bits do not hold hidden and system and a profile in git keeps
// no read-only bits), delete, rename and find-first/find-next.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/dos.h"
#include "virtualpc/core/folder_handle.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

// The bits a run's record may hold for an entry. DosSetAttributes masks with them before storing,
// while ReadAttributes takes the directory bit from the entry itself.
constexpr std::uint8_t kStoredBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// What an entry shows while it has no record: archive for a file, directory for a folder, plus
// hidden when the host name starts with a dot. DosSetAttributes compares against this too, so a
// change here also changes which settings need a record.
std::uint8_t DefaultAttributes(const std::string& hostName, bool directory) {
  std::uint8_t attributes = directory ? kAttrDirectory : kAttrArchive;
  if (!hostName.empty() && hostName.front() == '.') attributes |= kAttrHidden;
  return attributes;
}

// Looks at the owner's write bit alone. A host entry whose status cannot be read counts as
// writable, so a failed look does not turn it read-only.
bool HostWritable(const std::filesystem::path& host) {
  std::error_code error;
  auto perms = std::filesystem::status(host, error).permissions();
  return error || (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

// Resolves a name that must exist; the DOS error otherwise.
int ResolveExisting(std::string_view name, ResolvedPath& resolved) {
  resolved = ResolveDosPath(CurrentDos().state(), name);
  if (resolved.error != kDosOk) return resolved.error;
  if (!resolved.exists) return kDosFileNotFound;
  if (resolved.dosParts.empty()) return kDosAccessDenied;  // the root itself
  return kDosOk;
}

// A device is no file to delete or rename, whatever the host folder holds
// by its name.
bool IsDevice(const ResolvedPath& resolved) {
  return !resolved.dosParts.empty() && DeviceNamed(resolved.dosParts.back()) != DosDevice::kNone;
}

// Drops the kept listing of one folder. Delete and rename call it once the host and the records
// have changed, so that later searches do not work from the old names.
void Forget(DriveState& drive, const ViewFolder& folder) { drive.listings.erase(folder.relative); }

}  // namespace

namespace {

// The attributes of `entry` with those the run recorded for it (`stored`);
// `host` is a look at its host file, if one was taken.
std::uint8_t EntryAttributes(std::optional<std::uint8_t> stored, const DosDirEntry& entry,
                             const struct stat* host) {
  const bool directory = entry.directory;
  std::uint8_t attributes = DefaultAttributes(entry.hostName, directory);
  if (stored) attributes = static_cast<std::uint8_t>(*stored | (directory ? kAttrDirectory : 0));
  const bool writable =
      host != nullptr ? (host->st_mode & S_IWUSR) != 0 : HostWritable(entry.host());
  if (!directory && !writable) attributes |= kAttrReadOnly;
  return attributes;
}

}  // namespace

std::uint8_t ReadAttributes(Dos::State& state, const ResolvedPath& resolved,
                            const struct stat* host) {
  return EntryAttributes(RunRecords().Attributes(RecordKeyOf(state, resolved)), resolved.entry,
                         host);
}

}  // namespace vpc

using vpc::ResolvedPath;

int DosDelete(std::string_view name) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  if (vpc::IsDevice(resolved)) return kDosAccessDenied;
  vpc::Dos::State& state = vpc::CurrentDos().state();
  if (resolved.entry.directory || (vpc::ReadAttributes(state, resolved) & kAttrReadOnly) != 0)
    return kDosAccessDenied;
  vpc::DriveState& drive = *vpc::DriveOf(state, resolved.drive);
  const bool inLower = resolved.entry.inLower();
  // A lower file goes only from a view of the run's own; the kit stays.
  if (!vpc::PlaceUpper(drive) || drive.layers.upper.empty() ||
      (inLower && !drive.layers.privateUpper))
    return kDosAccessDenied;
  // The incomplete new contents of a file go; its old ones never left.
  if (state.unfinishedReplacements.erase(resolved.entry.upperHost) != 0) return kDosOk;
  if (!resolved.entry.upperHost.empty() && ::unlink(resolved.entry.upperHost.c_str()) != 0)
    return kDosAccessDenied;
  std::string key = vpc::RecordKeyOf(state, resolved);
  vpc::RunRecords().SetAttributes(key, std::nullopt);
  if (inLower) vpc::RunRecords().SetDeleted(key, true);
  vpc::Forget(drive, resolved.parent);
  ++state.changes;
  return kDosOk;
}

int DosRename(std::string_view from, std::string_view to) {
  ResolvedPath source;
  if (int error = vpc::ResolveExisting(from, source)) return error;
  vpc::Dos::State& state = vpc::CurrentDos().state();
  ResolvedPath target = vpc::ResolveDosPath(state, to);
  if (target.error != kDosOk) return target.error;
  if (vpc::IsDevice(source) || vpc::IsDevice(target)) return kDosAccessDenied;
  if (target.exists || target.drive != source.drive) return kDosAccessDenied;
  vpc::DriveState& drive = *vpc::DriveOf(state, source.drive);
  const bool inLower = source.entry.inLower();
  // A folder moves only when the upper folder holds all of it.
  if (!vpc::PlaceUpper(drive) || drive.layers.upper.empty() ||
      (inLower && !drive.layers.privateUpper) || (inLower && source.entry.directory))
    return kDosAccessDenied;
  std::optional<std::filesystem::path> folder = vpc::MakeUpperFolder(drive, target.parent);
  const std::string hostName = target.dosParts.back();
  if (!folder || (!source.entry.upperHost.empty()
                      ? ::rename(source.entry.upperHost.c_str(), (*folder / hostName).c_str()) != 0
                      : !vpc::CopyHostFile(source.entry.lowerHost, *folder, hostName))) {
    vpc::NoteDriveWriteFault(state, source.drive, errno);
    return kDosAccessDenied;
  }
  std::string fromKey = vpc::RecordKeyOf(state, source);
  target.entry.hostName = hostName;
  target.exists = true;
  std::string toKey = vpc::RecordKeyOf(state, target);
  vpc::RunRecords().Move(fromKey, toKey);
  vpc::RunRecords().SetDeleted(toKey, false);
  if (inLower) vpc::RunRecords().SetDeleted(fromKey, true);
  vpc::Forget(drive, source.parent);
  vpc::Forget(drive, target.parent);
  ++state.changes;
  return kDosOk;
}

int DosSetAttributes(std::string_view name, std::uint8_t attributes) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  // The directory and volume bits cannot be set, not even on a folder: a caller passing back what
  // DosGetAttributes gave for a folder must first clear the directory bit.
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0) return kDosAccessDenied;
  vpc::Dos::State& state = vpc::CurrentDos().state();
  vpc::DriveState& drive = *vpc::DriveOf(state, resolved.drive);
  if (!vpc::PlaceUpper(drive) || drive.layers.upper.empty()) return kDosAccessDenied;
  ++state.changes;
  const std::filesystem::path& host = resolved.entry.host();
  std::uint8_t stored = attributes & vpc::kStoredBits;
  std::string key = vpc::RecordKeyOf(state, resolved);
  // A setting equal to the defaults needs no record. For README.TXT, archive alone removes the
  // record, while archive with read-only, or no bits at all, is stored.
  if (stored == (vpc::DefaultAttributes(resolved.entry.hostName, resolved.entry.directory) &
                 vpc::kStoredBits))
    vpc::RunRecords().SetAttributes(key, std::nullopt);
  else
    vpc::RunRecords().SetAttributes(key, stored);
  // Clearing read-only on a host file without write permission gives it one
  // (a file of the upper folder; a lower one is replaced, not written).
  if ((stored & kAttrReadOnly) == 0 && !resolved.entry.directory && !vpc::HostWritable(host) &&
      !resolved.entry.upperHost.empty()) {
    std::error_code error;
    std::filesystem::permissions(host, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  }
  return kDosOk;
}

int DosGetAttributes(std::string_view name, std::uint8_t& attributes) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  attributes = vpc::ReadAttributes(vpc::CurrentDos().state(), resolved);
  return kDosOk;
}

namespace {

// A look at the host file of an entry.
struct Look {
  bool taken = false;   // taken ahead of the search
  bool looked = false;  // the host file answered
  struct stat info {};
};

// The host folder of the entries a search found last, for one listing
// (the run's reading of the folder): opened again with the next one. In a
// folder of thousands, the looks at the profile's own files are taken
// ahead a block at a time, shared by a few threads, and kept with the
// listing: a lower file of a private view changes only from outside the
// run, like the names the listing holds (what the run writes there is a
// copy above it, and its folder is listed anew).
struct SearchedFolder {
  std::shared_ptr<const vpc::FolderListing> listing;
  vpc::FolderHandle handle;
  std::size_t aheadFrom = 0;  // the position of ahead[0] among the entries
  std::vector<Look> ahead;
};

constexpr std::size_t kLooksAhead = vpc::kItemsForHelpers;

bool TakenAhead(const vpc::DriveLayers& layers, const vpc::DosDirEntry& entry) {
  return layers.privateUpper && entry.upperHost.empty() && !entry.lowerHost.empty() &&
         !entry.directory;
}

// Looks ahead at the profile's own files the search may show from
// `position` on (those `pattern` matches) in the next block of entries.
void LookAhead(SearchedFolder& searched, const vpc::DriveLayers& layers,
               const vpc::DosPattern& pattern, std::size_t position) {
  const std::vector<vpc::DosDirEntry>& entries = searched.listing->entries();
  const std::size_t end = std::min(entries.size(), position + kLooksAhead);
  searched.aheadFrom = position;
  searched.ahead.assign(end - position, Look{});
  std::vector<std::size_t> wanted;
  for (std::size_t at = position; at < end; ++at)
    if (TakenAhead(layers, entries[at]) && pattern.Matches(entries[at].dosName))
      wanted.push_back(at);
  vpc::ShareLooks(wanted.size(), [&](std::size_t begin, std::size_t stop) {
    vpc::FolderHandle handle;
    for (std::size_t i = begin; i < stop; ++i) {
      Look& look = searched.ahead[wanted[i] - position];
      look.looked = handle.Stat(entries[wanted[i]].host(), look.info);
      look.taken = true;
    }
  });
}

// One look at the host file of the listing's entry at `position`: its size
// and its read-only bit.
bool StatFound(const std::shared_ptr<const vpc::FolderListing>& listing,
               const vpc::DriveLayers& layers, const vpc::DosPattern& pattern, std::size_t position,
               struct stat& info) {
  static SearchedFolder searched;
  if (searched.listing != listing) {
    searched.handle.Close();
    searched.listing = listing;
    searched.ahead.clear();
  }
  const vpc::DosDirEntry& entry = listing->entries()[position];
  if (listing->entries().size() >= kLooksAhead && TakenAhead(layers, entry)) {
    if (position < searched.aheadFrom || position >= searched.aheadFrom + searched.ahead.size() ||
        !searched.ahead[position - searched.aheadFrom].taken)
      LookAhead(searched, layers, pattern, position);
    const Look& look = searched.ahead[position - searched.aheadFrom];
    info = look.info;
    return look.looked;
  }
  return searched.handle.Stat(entry.host(), info);
}

// Finds the next entry from search.position on; the search's pattern holds
// the absolute DOS folder and the name pattern.
int FindFrom(DosSearch& search) {
  const std::string_view pattern = search.pattern;
  const std::size_t cut = pattern.find_last_of("\\/");
  const std::string_view folder = pattern.substr(0, cut + 1);
  const std::string_view names = pattern.substr(cut + 1);
  vpc::Dos::State& state = vpc::CurrentDos().state();
  auto& memo = state.searchFolder;
  if (!memo || memo->dosPath != folder || memo->changes != state.changes) {
    memo = vpc::Dos::State::SearchFolder{
        std::string(folder), state.changes, vpc::ResolveDosPath(state, folder), {}};
    if (memo->resolved.exists) memo->folder = memo->resolved.folder();
  }
  // A fresh memo holds no pattern yet: a search's is never empty.
  if (memo->namePattern != names) {
    memo->pattern = vpc::DosPattern(names);
    memo->namePattern = names;
  }
  const vpc::DosPattern& namePattern = memo->pattern;
  const ResolvedPath& resolved = memo->resolved;
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory)
    return kDosPathNotFound;
  const vpc::ViewFolder& folderView = memo->folder;

  // The folder's listing is read once and kept; each call takes up where
  // the last one stopped.
  std::shared_ptr<const vpc::FolderListing> listing =
      vpc::ListDriveFolder(*vpc::DriveOf(state, resolved.drive), folderView);
  const std::size_t dots = resolved.dosParts.empty() ? 0 : 2;  // the root has no "." and ".."
  const std::size_t count = dots + listing->entries().size();
  const vpc::DriveLayers& layers = vpc::DriveOf(state, resolved.drive)->layers;
  const vpc::ViewRecords& records = vpc::RunRecords();

  constexpr std::uint8_t kSearchBits = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (std::size_t i = search.position; i < count; ++i) {
    if (i < dots) {
      const char* name = i == 0 ? "." : "..";
      if (!namePattern.Matches(name)) continue;
      if ((kAttrDirectory & ~search.mask) != 0) continue;
      search.name = name;
      search.attributes = kAttrDirectory;
      search.size = 0;
      search.position = i + 1;
      return kDosOk;
    }
    const vpc::DosDirEntry& entry = listing->entries()[i - dots];
    if (!namePattern.Matches(entry.dosName)) continue;
    // One look at the host file gives its size and its read-only bit.
    struct stat info {};
    const bool looked = !entry.directory && StatFound(listing, layers, namePattern, i - dots, info);
    const std::optional<std::uint8_t> stored =
        records.HasAttributes()
            ? records.Attributes(vpc::RecordKey(layers, folderView, entry.hostName))
            : std::nullopt;
    std::uint8_t attributes = vpc::EntryAttributes(stored, entry, looked ? &info : nullptr);
    if ((attributes & kSearchBits & ~search.mask) != 0) continue;
    std::uint32_t size = 0;
    if (looked)
      size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.st_size);
    search.name = entry.dosName;
    search.attributes = attributes;
    search.size = size;
    search.position = i + 1;
    return kDosOk;
  }
  search.position = count;
  return kDosNoMoreFiles;
}

bool ValidNamePattern(std::string_view pattern) {
  if (pattern.empty()) return false;
  for (unsigned char c : pattern)
    if (c != '*' && c != '?' && c != '.' && !vpc::IsDosNameCharacter(c)) return false;
  return true;
}

}  // namespace

int DosFindFirst(std::string_view pattern, std::uint8_t attributeMask, DosSearch& search) {
  // Cleared before any check: after a failure below, the pattern stays empty and DosFindNext
  // reports no more files.
  search = DosSearch{};
  std::size_t cut = pattern.find_last_of("\\/");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  // A drive without a separator, as in C:*.TXT, splits into the folder C: and the name *.TXT.
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') {
    folder = name.substr(0, 2);
    name.remove_prefix(2);
  }
  // Checked before the folder, so a pattern ending in a backslash has an empty name and gives "no
  // more files" even where the folder does not exist.
  if (!ValidNamePattern(name)) return kDosNoMoreFiles;
  // Fix the folder now, so that a later change of directory does not move
  // the search.
  vpc::Dos& dos = vpc::CurrentDos();
  ResolvedPath resolved = vpc::ResolveDosPath(dos.state(), folder.empty() ? "." : folder);
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory)
    return kDosPathNotFound;
  std::string absolute = vpc::DosPathText(resolved.drive, resolved.dosParts);
  // FindFrom cuts at the last separator, so the folder part must end in one.
  if (absolute.back() != '\\') absolute += '\\';
  search.pattern = absolute + std::string(name);
  search.mask = attributeMask;
  search.position = 0;
  return FindFrom(search);
}

int DosFindNext(DosSearch& search) {
  if (search.pattern.empty()) return kDosNoMoreFiles;
  return FindFrom(search);
}
