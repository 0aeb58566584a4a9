#include "virtualpc/dos/drive_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "virtualpc/core/folder_handle.h"
#include "virtualpc/core/folder_listing.h"
#include "virtualpc/core/real_path.h"
#include "virtualpc/dos/leftovers.h"
#include "virtualpc/dos/run_folder.h"

namespace vpc {
namespace {

namespace fs = std::filesystem;

// A listing read this close to its folder's last change may miss a change
// made in the same tick of the file system's clock: it is read again.
constexpr long kRacyNanoseconds = 50'000'000;

// True when `path` is `root` or lies below it.
bool IsWithin(const fs::path& path, const fs::path& root) {
  // A common prefix is not enough: "/srv/disk2" begins with "/srv/disk" but is not below it, so
  // the next character must be a slash unless the root itself ends in one. The paths are compared
  // as text, so links must be resolved beforehand.
  const std::string& p = path.native();
  const std::string& r = root.native();
  if (p.compare(0, r.size(), r) != 0) return false;
  return p.size() == r.size() || p[r.size()] == '/' || (!r.empty() && r.back() == '/');
}

// Classifies a host entry of a layer whose root is `root`: folders and
// regular files are shown; a host link only when what it leads to lies in
// the same layer; special files, dangling links and links out never.
bool Classify(std::string path, const fs::path& root, unsigned char type, DosDirEntry& entry,
              std::string& host) {
  struct stat info {};
  if (type == DT_UNKNOWN) {
    if (::lstat(path.c_str(), &info) != 0) return false;
    type = S_ISDIR(info.st_mode)   ? DT_DIR
           : S_ISREG(info.st_mode) ? DT_REG
           : S_ISLNK(info.st_mode) ? DT_LNK
                                   : DT_FIFO;
  }
  if (type == DT_DIR || type == DT_REG) {
    entry.directory = type == DT_DIR;
    host = std::move(path);
    return true;
  }
  if (type != DT_LNK) return false;
  std::string real;
  int error = 0;
  if (!RealPath(path, real, error) || !IsWithin(real, root)) return false;
  if (::stat(real.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
    return false;
  entry.directory = S_ISDIR(info.st_mode);
  host = real;
  return true;
}

// Adds the host entry `name` (its dirent type `type`) of the layer folder
// `folder` ("/" at its end) to what is shown, or to what is hidden.
void AddLayerEntry(const std::string& folder, std::string_view name, unsigned char type,
                   const fs::path& root, bool upper, std::vector<DosDirEntry>& out,
                   std::set<std::string>& hidden) {
  if (name == "." || name == ".." || name.starts_with(kOwnFilePrefix)) return;
  DosDirEntry entry;
  entry.hostName = std::string(name);
  std::string path;
  path.reserve(folder.size() + name.size());
  path.append(folder).append(name);
  std::string host;
  if (!Classify(std::move(path), root, type, entry, host)) {
    hidden.insert(UpperDos(entry.hostName));
    return;
  }
  (upper ? entry.upperHost : entry.lowerHost) = std::move(host);
  out.push_back(std::move(entry));
}

// The folder's path with the separator its entries' names follow.
std::string FolderPrefix(const fs::path& dir) {
  std::string folder = dir.native();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Reads one host folder of a layer; false when it cannot be read.
bool ReadLayer(const fs::path& dir, const fs::path& root, bool upper, std::vector<DosDirEntry>& out,
               std::set<std::string>& hidden) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string folder = FolderPrefix(dir);
  const std::unique_ptr<char[]> block(new char[kFolderListingBlock]);
  ForEachListed(fd, {block.get(), kFolderListingBlock}, [&](const char* name, unsigned char type) {
    AddLayerEntry(folder, name, type, root, upper, out, hidden);
  });
  ::close(fd);
  return true;
}

// The same from the names a walk over the drive read.
void ReadWalkedLayer(const WalkedFolder& walked, const fs::path& dir, const fs::path& root,
                     bool upper, std::vector<DosDirEntry>& out, std::set<std::string>& hidden) {
  const std::string folder = FolderPrefix(dir);
  out.reserve(walked.types.size());
  std::size_t start = 0;
  for (unsigned char type : walked.types) {
    const std::size_t end = walked.names.find('\0', start);
    AddLayerEntry(folder, std::string_view(walked.names).substr(start, end - start), type, root,
                  upper, out, hidden);
    start = end + 1;
  }
}

FolderListing::Stamp StampOf(const fs::path& dir) {
  FolderListing::Stamp stamp;
  struct stat info {};
  // An empty path, a missing folder and a path that is no folder share the default stamp, so the
  // comparison treats them alike.
  if (dir.empty() || ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return stamp;
  stamp.exists = true;
  stamp.inode = info.st_ino;
  stamp.modified = info.st_mtim;
  return stamp;
}

bool Same(const FolderListing::Stamp& a, const FolderListing::Stamp& b) {
  return a.exists == b.exists && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

timespec Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool Racy(const FolderListing::Stamp& stamp, const timespec& now) {
  // An absent folder has no entries to miss. A change time in the future gives a negative age and
  // so counts as racy too.
  if (!stamp.exists) return false;
  long long age = (static_cast<long long>(now.tv_sec) - stamp.modified.tv_sec) * 1'000'000'000LL +
                  (now.tv_nsec - stamp.modified.tv_nsec);
  return age < kRacyNanoseconds;
}

// A record takes one line, so a newline in a host name must not appear as such. Doubling the
// backslash keeps the text reversible: a name holding a backslash and an "n" does not come back as
// a newline.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      // After a backslash only "n" has a special meaning; any other character stands for itself. A
      // single backslash at the very end is kept.
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The slash test keeps whole path parts together: "/d/DATA/X" is below "/d/DATA", while
// "/d/DATABASE" is not.
bool Below(const std::string& key, const std::string& prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
         (key.size() == prefix.size() || key[prefix.size()] == '/');
}

}  // namespace

std::optional<std::uint8_t> ViewRecords::Attributes(const std::string& key) const {
  auto it = attributes_.find(key);
  if (it == attributes_.end()) return std::nullopt;
  return it->second;
}

// No value removes the record, after which Attributes again reports that nothing was set for the
// key.
void ViewRecords::SetAttributes(const std::string& key, std::optional<std::uint8_t> attributes) {
  if (attributes)
    attributes_[key] = *attributes;
  else
    attributes_.erase(key);
  changed_ = true;
}

void ViewRecords::SetDeleted(const std::string& key, bool deleted) {
  if (deleted)
    deleted_.insert(key);
  else
    deleted_.erase(key);
  changed_ = true;
}

void ViewRecords::Move(const std::string& from, const std::string& to) {
  // Moved keys are collected apart and merged after the loop. Put straight into attributes_, a new
  // key that still lies below `from` could be visited and moved again. With "/d/A" moved to
  // "/d/B", "/d/A/X" becomes "/d/B/X". Only attributes move; the deletion marks keep their keys.
  std::map<std::string, std::uint8_t> attributes;
  for (auto it = attributes_.begin(); it != attributes_.end();) {
    if (Below(it->first, from)) {
      attributes[to + it->first.substr(from.size())] = it->second;
      it = attributes_.erase(it);
    } else {
      ++it;
    }
  }
  attributes_.merge(attributes);
  changed_ = true;
}

// Writes one line per record, the form that Load reads: attributes 0x21 become "A 21 " and the
// escaped key, a deletion "D " and the key. An empty prefix writes all records, any other only
// those of that path and below.
std::string ViewRecords::Serialize(const std::string& prefix) const {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (const auto& [key, value] : attributes_)
    if (prefix.empty() || Below(key, prefix))
      text +=
          std::string("A ") + digits[value >> 4] + digits[value & 15] + ' ' + Escape(key) + '\n';
  for (const std::string& key : deleted_)
    if (prefix.empty() || Below(key, prefix)) text += "D " + Escape(key) + '\n';
  return text;
}

void ViewRecords::Load(const std::string& text) {
  attributes_.clear();
  deleted_.clear();
  changed_ = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // An attribute line has two hex digits at positions 2 and 3, a blank at 4 and at least one
    // character of key from 5 on. Lines of neither form are skipped. Loading replaces the old
    // records and does not count as a change.
    if (line.size() > 5 && line.substr(0, 2) == "A " && line[4] == ' ') {
      unsigned value =
          static_cast<unsigned>(std::strtoul(std::string(line.substr(2, 2)).c_str(), nullptr, 16));
      attributes_[Unescape(line.substr(5))] = static_cast<std::uint8_t>(value);
    } else if (line.size() > 2 && line.substr(0, 2) == "D ") {
      deleted_.insert(Unescape(line.substr(2)));
    }
  }
}

ViewRecords& RunRecords() {
  // One set serves all drives of the process; the keys begin with a host path, which keeps the
  // drives apart.
  static ViewRecords records;
  return records;
}

WalkedFolder::WalkedFolder(const struct stat& folder) {
  stamp.exists = true;
  stamp.inode = folder.st_ino;
  stamp.modified = folder.st_mtim;
}

void WalkedFolder::Add(std::string_view name, unsigned char type) {
  names.append(name).push_back('\0');
  types.push_back(type);
}

void WalkedFolder::Finish() { racy = Racy(stamp, Now()); }

ViewFolder DriveRoot(const DriveLayers& layers) { return {"", layers.upper, layers.lower}; }

std::string RecordKey(const DriveLayers& layers, const ViewFolder& folder,
                      const std::string& hostName) {
  std::string key = (layers.upper.empty() ? layers.lower : layers.upper).native();
  if (!folder.relative.empty()) key += "/" + folder.relative;
  if (!hostName.empty()) key += "/" + hostName;
  return key;
}

namespace {

// The host folder `dir` of the layer whose root is `root`, read now or kept
// from before; nothing when it cannot be read. `own`: the run's own folder,
// read each time (the run forgets its listings when it changes one).
std::shared_ptr<LayerRead> ReadLayerOnce(DriveState& drive, const fs::path& dir,
                                         const fs::path& root, bool upper,
                                         const FolderListing::Stamp& stamp, bool own) {
  const std::string key = (upper ? "U" : "L") + dir.native();
  if (!own)
    if (auto kept = drive.layerReads.find(key);
        kept != drive.layerReads.end() && !kept->second->racy && Same(kept->second->stamp, stamp))
      return kept->second;
  auto read = std::make_shared<LayerRead>();
  read->stamp = stamp;
  bool walked = false;
  if (auto names = drive.walked.find(dir.native()); names != drive.walked.end()) {
    walked = !own && !names->second.racy && Same(names->second.stamp, stamp);
    if (walked) ReadWalkedLayer(names->second, dir, root, upper, read->entries, read->hidden);
    drive.walked.erase(names);
  }
  if (!walked && !ReadLayer(dir, root, upper, read->entries, read->hidden)) {
    drive.layerReads.erase(key);
    return nullptr;
  }
  // The walk's reading was not racy, or it would not have served.
  read->racy = !walked && Racy(stamp, Now());
  if (own)
    drive.layerReads.erase(key);
  else
    drive.layerReads[key] = read;
  return read;
}

// True for a layer folder that is absent, could not be read, or is empty.
bool HoldsNothing(const LayerRead* read) {
  return read == nullptr || (read->Entries().empty() && read->hidden.empty());
}

// The entries of a layer folder that shows alone as they are, named once
// for every listing made of that reading.
std::shared_ptr<const NamedEntries> NamedAlone(LayerRead& read) {
  if (!read.alone) {
    auto named = std::make_shared<NamedEntries>();
    named->entries.swap(read.entries);
    named->byDosName = AssignDosNames(named->entries);
    read.alone = std::move(named);
  }
  return read.alone;
}

}  // namespace

std::shared_ptr<const FolderListing> ListDriveFolder(DriveState& drive, const ViewFolder& folder) {
  auto cached = drive.listings.find(folder.relative);
  // A listing holds for the run: the run forgets it when it changes the
  // folder (and all of them after a child ran), so only one read so close
  // to a change of the folder that the change could slip past it is looked
  // at again.
  if (cached != drive.listings.end() && !cached->second->racy) return cached->second;
  FolderListing::Stamp upperStamp = StampOf(folder.upperDir);
  FolderListing::Stamp lowerStamp = StampOf(folder.lowerDir);

  auto listing = std::make_shared<FolderListing>();
  listing->upperStamp = upperStamp;
  listing->lowerStamp = lowerStamp;
  const DriveLayers& layers = drive.layers;
  // The run's own folder changes only by the run's programs, one at a time,
  // and each forgets its listings when it changes a folder or a child ran:
  // no change there can slip past a listing.
  const bool ownUpper = layers.privateUpper && InRunFolder(folder.upperDir);
  std::shared_ptr<LayerRead> upperRead, lowerRead;
  if (upperStamp.exists) {
    upperRead = ReadLayerOnce(drive, folder.upperDir, layers.upper, true, upperStamp, ownUpper);
    if (!upperRead) listing->complete = false;
  }
  if (lowerStamp.exists) {
    lowerRead = ReadLayerOnce(drive, folder.lowerDir, layers.lower, false, lowerStamp, false);
    if (!lowerRead) listing->complete = false;
  }

  const ViewRecords& records = RunRecords();
  const bool deletions = layers.privateUpper && records.HasDeleted();
  const bool upperEmpty = HoldsNothing(upperRead.get());
  const bool lowerEmpty = HoldsNothing(lowerRead.get());
  if (upperEmpty && lowerEmpty) {
    static const auto kNone = std::make_shared<const NamedEntries>();
    listing->named = kNone;
  } else if (lowerEmpty || (upperEmpty && !deletions)) {
    LayerRead& alone = lowerEmpty ? *upperRead : *lowerRead;
    listing->named = NamedAlone(alone);
    listing->hidden = alone.hidden;
  } else {
    auto named = std::make_shared<NamedEntries>();
    std::vector<DosDirEntry>& entries = named->entries;
    // Here the lower folder holds something; the upper one may be absent
    // (entries recorded deleted are left out).
    static const std::vector<DosDirEntry> kNoEntries;
    const std::vector<DosDirEntry>& upperEntries = upperRead ? upperRead->Entries() : kNoEntries;
    const std::vector<DosDirEntry>& lowerEntries = lowerRead->Entries();
    // Room for both: the names the map points at stay where they are.
    entries.reserve(upperEntries.size() + lowerEntries.size());
    entries.insert(entries.end(), upperEntries.begin(), upperEntries.end());
    std::unordered_map<std::string_view, std::size_t> byHost;
    for (std::size_t i = 0; i < entries.size(); ++i) byHost.emplace(entries[i].hostName, i);
    if (upperRead) listing->hidden = upperRead->hidden;
    listing->hidden.insert(lowerRead->hidden.begin(), lowerRead->hidden.end());
    for (const DosDirEntry& entry : lowerEntries) {
      if (deletions && records.Deleted(RecordKey(layers, folder, entry.hostName))) continue;
      auto same = byHost.find(entry.hostName);
      if (same == byHost.end()) {
        entries.push_back(entry);
      } else if (entries[same->second].upperHost != entry.lowerHost) {  // not one host file
        entries[same->second].hidesLower = true;
        if (entries[same->second].directory && entry.directory)
          entries[same->second].lowerHost = entry.lowerHost;  // one folder of both
      }
    }
    named->byDosName = AssignDosNames(entries);
    listing->named = std::move(named);
  }

  const timespec now = Now();
  listing->racy = (!ownUpper && Racy(upperStamp, now)) || Racy(lowerStamp, now);
  drive.listings[folder.relative] = listing;
  return listing;
}

std::optional<DosDirEntry> FindInFolder(DriveState& drive, const ViewFolder& folder,
                                        const FolderListing& listing, const std::string& dosName,
                                        bool* blocked) {
  if (std::optional<std::size_t> at = listing.named->byDosName.Find(listing.entries(), dosName))
    return listing.entries()[*at];
  if (blocked) *blocked = listing.hidden.count(dosName) != 0;
  if (listing.complete) return std::nullopt;
  // A folder that can be traversed but not read: the host name is the DOS
  // name, in upper or lower case.
  const DriveLayers& layers = drive.layers;
  std::string lowerCase = dosName;
  for (char& c : lowerCase)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& hostName : {dosName, lowerCase}) {
    DosDirEntry entry;
    entry.hostName = hostName;
    entry.dosName = dosName;
    std::string host;
    if (!folder.upperDir.empty() &&
        Classify((folder.upperDir / hostName).native(), layers.upper, DT_UNKNOWN, entry, host)) {
      entry.upperHost = host;
      return entry;
    }
    if (!folder.lowerDir.empty() &&
        !(layers.privateUpper && RunRecords().Deleted(RecordKey(layers, folder, hostName))) &&
        Classify((folder.lowerDir / hostName).native(), layers.lower, DT_UNKNOWN, entry, host)) {
      entry.lowerHost = host;
      return entry;
    }
  }
  return std::nullopt;
}

ViewFolder Subfolder(const ViewFolder& folder, const DosDirEntry& entry) {
  ViewFolder sub;
  sub.relative = folder.relative.empty() ? entry.hostName : folder.relative + "/" + entry.hostName;
  sub.upperDir = entry.upperHost.empty()
                     ? (folder.upperDir.empty() ? fs::path() : folder.upperDir / entry.hostName)
                     : fs::path(entry.upperHost);
  sub.lowerDir = entry.lowerHost;
  return sub;
}

bool PlaceUpper(DriveState& drive) {
  DriveLayers& layers = drive.layers;
  if (!layers.upper.empty() || !layers.privateUpper) return true;
  try {
    layers.upper = RunFolder() / layers.viewName;
  } catch (const RunSetupError&) {
    return false;
  }
  layers.makeUpper = true;
  drive.ForgetListings();
  return true;
}

std::optional<fs::path> MakeUpperFolder(DriveState& drive, const ViewFolder& folder) {
  if (!PlaceUpper(drive)) {
    errno = ENOSPC;
    return std::nullopt;
  }
  const DriveLayers& layers = drive.layers;
  if (layers.upper.empty()) {
    errno = EROFS;
    return std::nullopt;
  }
  const mode_t mode = layers.privateUpper ? 0700 : 0777;
  bool made = false;
  if (layers.makeUpper) {
    std::error_code error;
    if (!fs::is_directory(layers.upper, error)) {
      fs::create_directories(layers.upper, error);
      if (!error) fs::permissions(layers.upper, fs::perms::owner_all, error);
      if (error) {
        errno = error.value();
        return std::nullopt;
      }
      made = true;
    }
  }
  fs::path at = layers.upper;
  for (const auto& part : fs::path(folder.relative)) {
    fs::path next = at / part;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT || (::mkdir(next.c_str(), mode) != 0 && errno != EEXIST))
        return std::nullopt;
      made = true;
      if (::lstat(next.c_str(), &info) != 0) return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
      // A host link of the folder itself may lead elsewhere in it, never out.
      char real[PATH_MAX];
      if (::realpath(next.c_str(), real) == nullptr || !IsWithin(real, layers.upper) ||
          ::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return std::nullopt;
      }
      next = real;
    } else if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return std::nullopt;
    }
    at = std::move(next);
  }
  if (made) drive.ForgetListings();
  return at;
}

bool CopyHostFile(const fs::path& from, const fs::path& folder, const std::string& hostName) {
  fs::path name;
  int out = CreateNewHostFile(folder, 0600, name);
  if (out < 0) return false;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  bool copied = in >= 0 && ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
  char block[65536];
  for (ssize_t got = 0; copied && (got = ::read(in, block, sizeof block)) != 0;) {
    if (got < 0) {
      copied = errno == EINTR;
      continue;
    }
    for (ssize_t done = 0; copied && done < got;) {
      ssize_t put = ::write(out, block + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      copied = put > 0;
      if (put > 0) done += put;
    }
  }
  if (copied) copied = ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  // Renamed while its lock is held: a starting run leaves it alone.
  if (copied) copied = ::rename(name.c_str(), (folder / hostName).c_str()) == 0;
  if (!copied) {
    int saved = errno;
    ::unlink(name.c_str());
    errno = saved;
  }
  if (::close(out) != 0 && copied) copied = false;
  return copied;
}

}  // namespace vpc
