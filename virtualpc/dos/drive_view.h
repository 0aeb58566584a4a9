// A drive as the virtual DOS shows it: one or two host folders seen as one.
// Programs read through the lower folder (a profile's drive, the kit) and
// what they write lands in the upper folder (the run's private folder, the
// folder the user started from); an upper entry hides the lower one of the
// same host name, as in an overlay file system. A drive without an upper
// folder is read-only; without a lower one it is a plain host folder.
//
// Folder listings are kept for the run and read again only after the run
// changed the folder (or one read in the same clock tick as a change of
// its folder), so that find-next and path resolution cost one lookup each.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "virtualpc/dos/dos_names.h"

namespace vpc {

struct DriveLayers {
  std::filesystem::path lower;  // empty: none
  std::filesystem::path upper;  // empty: the drive is read-only
  // A view of the run's own: deleting or renaming a lower file is recorded
  // (the lower one stays), and without an upper folder given, one is made
  // in the run's folder under `viewName` when first needed.
  bool privateUpper = false;
  bool makeUpper = false;  // the upper folder is made when first written to
  std::string viewName;
};

// The entries of one drive folder in DOS directory order, named, and where
// each DOS name lies among them.
struct NamedEntries {
  std::vector<DosDirEntry> entries;
  DosNameIndex byDosName;
};

// The merged entries of one drive folder.
struct FolderListing {
  // Shared with the reading of its host folder when only one layer holds
  // the folder: a listing made again after a child ran copies nothing.
  std::shared_ptr<const NamedEntries> named;
  const std::vector<DosDirEntry>& entries() const { return named->entries; }
  // Host names (upper case) of entries not shown: special files, dangling
  // links and links out of the drive. DOS reaches nothing by these names,
  // and creates nothing there.
  std::set<std::string> hidden;
  // False when a host folder could be traversed but not read (mode 0711):
  // names are then looked up one by one.
  bool complete = true;
  struct Stamp {
    bool exists = false;
    std::uint64_t inode = 0;
    timespec modified{};
  } upperStamp, lowerStamp;
  bool racy = false;  // changed within the clock's granularity of the reading
};

// One folder of a drive during path resolution: its host folders.
struct ViewFolder {
  std::string relative;            // host names from the root, "/" between
  std::filesystem::path upperDir;  // where it is or would be in the upper folder
  std::filesystem::path lowerDir;  // where it is in the lower folder; empty: absent
};

// DOS attributes set by programs and lower files deleted in a private view:
// kept by the run (and a kept view), never in the user's folders. Keys are
// host paths in the drive's upper folder (the lower one for a read-only
// drive), existing or not.
class ViewRecords {
 public:
  std::optional<std::uint8_t> Attributes(const std::string& key) const;
  // False while no entry has attributes recorded (a listing skips the keys).
  bool HasAttributes() const { return !attributes_.empty(); }
  void SetAttributes(const std::string& key, std::optional<std::uint8_t> attributes);
  bool Deleted(const std::string& key) const { return deleted_.count(key) != 0; }
  bool HasDeleted() const { return !deleted_.empty(); }
  void SetDeleted(const std::string& key, bool deleted);
  // Moves the records of `from` (and below) to `to`.
  void Move(const std::string& from, const std::string& to);

  // The records as text and back, for the programs a run starts. Only keys
  // below `prefix` when it is given.
  std::string Serialize(const std::string& prefix = {}) const;
  void Load(const std::string& text);
  bool changed() const { return changed_; }
  void MarkSaved() { changed_ = false; }

 private:
  std::map<std::string, std::uint8_t> attributes_;
  std::set<std::string> deleted_;
  bool changed_ = false;
};
// The records of this process's run, shared by its machines.
ViewRecords& RunRecords();

// What one host folder of a layer held when it was read.
struct LayerRead {
  FolderListing::Stamp stamp;
  bool racy = false;  // changed within the clock's granularity of the reading
  std::set<std::string> hidden;
  // The entries in the order read, until the folder is listed alone (no
  // other layer shows that folder, no entry of it is recorded deleted):
  // then named, in DOS order, and shared with the listings.
  std::vector<DosDirEntry> entries;
  std::shared_ptr<const NamedEntries> alone;
  const std::vector<DosDirEntry>& Entries() const { return alone ? alone->entries : entries; }
};

// The names of one host folder as a walk over its drive read them (the
// check of a profile's drive at the start of a run).
struct WalkedFolder {
  FolderListing::Stamp stamp;        // taken before the names were read
  bool racy = false;                 // changed within the clock's granularity of the reading
  std::string names;                 // each ends with a NUL
  std::vector<unsigned char> types;  // the dirent type of each
  // `folder` is the folder's status, looked at before its names are read.
  explicit WalkedFolder(const struct stat& folder);
  void Add(std::string_view name, unsigned char type);
  // Once every name is in.
  void Finish();
};

struct DriveState {
  DriveLayers layers;
  std::map<std::string, std::shared_ptr<const FolderListing>> listings;  // by relative path
  // The layer folders' readings by host path, outliving the listings: one
  // is used again while its folder's stamp is unchanged and it was not racy.
  // The run's own folders are not kept here: their changes are the run's,
  // and it forgets its listings instead.
  std::map<std::string, std::shared_ptr<LayerRead>> layerReads;
  // Folders resolved on the way to a path, by their DOS names below the
  // root ("PROGRA~1\\SUB"), while the run's count of changes is
  // `foldersChanges` and the listings stay: a walk down a deep tree
  // resolves each folder once, not once for every name below it.
  std::unordered_map<std::string, ViewFolder> folders;
  std::uint64_t foldersChanges = 0;
  // The lower folders as the drive's check read them, by host path: the
  // first reading of one takes its names from there while the folder's
  // stamp is unchanged and that walk was not racy (each is used once).
  std::unordered_map<std::string, WalkedFolder> walked;
  void ForgetListings() {
    listings.clear();
    folders.clear();
  }
};

// The root folder of a drive.
ViewFolder DriveRoot(const DriveLayers& layers);
// The listing of a folder, read now or kept from before.
std::shared_ptr<const FolderListing> ListDriveFolder(DriveState& drive, const ViewFolder& folder);
// The entry named `dosName` in a folder, looked up in its listing (or on
// the host when the listing is incomplete). `blocked` tells a name that a
// hidden host entry holds.
std::optional<DosDirEntry> FindInFolder(DriveState& drive, const ViewFolder& folder,
                                        const FolderListing& listing, const std::string& dosName,
                                        bool* blocked = nullptr);
// The subfolder `entry` of `folder`.
ViewFolder Subfolder(const ViewFolder& folder, const DosDirEntry& entry);
// The record key of `hostName` in `folder` (the folder itself when empty).
std::string RecordKey(const DriveLayers& layers, const ViewFolder& folder,
                      const std::string& hostName = {});

// Places the upper folder of a private view in the run's folder if it has
// none yet; false when the run has no folder.
bool PlaceUpper(DriveState& drive);

// Makes the folder in the upper folder (and those above it) for a write;
// its host path, or nothing (errno set) when the drive is read-only or the
// upper path is not a folder of its own.
std::optional<std::filesystem::path> MakeUpperFolder(DriveState& drive, const ViewFolder& folder);

// Copies the host file `from` into `folder` as `hostName`, by way of a new
// host file that replaces the target whole; false (errno set) on failure.
bool CopyHostFile(const std::filesystem::path& from, const std::filesystem::path& folder,
                  const std::string& hostName);

}  // namespace vpc
