// Machine profiles: a folder with machine.toml and data files. Every value is
// read through ProfileTable, which checks type and range and reports a wrong
// one with the file, the line and the key; keys that no model reads are
// refused once the machine is assembled (CheckAllKeysUsed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "virtualpc/core/data_file.h"
#include "virtualpc/core/profile_tree.h"

namespace vpc {

class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Profile;

// A data file a profile names, read whole.
struct DataFile {
  std::string name;  // as the profile gives it
  std::vector<std::uint8_t> bytes;
};

class ProfileTable {
 public:
  ProfileTable(Profile* profile, const ProfileNode* table, std::string path)
      : profile_(profile), table_(table), path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool Has(const std::string& key) const;

  std::optional<ProfileTable> Table(const std::string& key) const;
  std::vector<ProfileTable> TableArray(const std::string& key) const;

  std::optional<std::int64_t> Int(const std::string& key, std::int64_t min, std::int64_t max) const;
  std::int64_t Int(const std::string& key, std::int64_t fallback, std::int64_t min,
                   std::int64_t max) const;
  std::optional<double> Float(const std::string& key, double min, double max) const;
  std::optional<std::string> String(const std::string& key) const;
  std::string String(const std::string& key, const std::string& fallback) const;
  // One of `choices`, else an error listing them.
  std::optional<std::string> Choice(const std::string& key,
                                    const std::vector<std::string>& choices) const;
  std::optional<bool> Bool(const std::string& key) const;
  bool Bool(const std::string& key, bool fallback) const;
  std::optional<std::vector<std::int64_t>> IntArray(const std::string& key, std::int64_t min,
                                                    std::int64_t max) const;
  std::optional<std::vector<std::string>> StringArray(const std::string& key) const;
  // The data file `key` names relative to the profile folder: a regular file
  // inside it (links followed) of at most `limit.maxBytes`, else refused.
  std::optional<DataFile> ReadFile(const std::string& key, const FileLimit& limit) const;
  // The data file `key` names, checked as ReadFile checks it and read into
  // the bytes `place` gives for its size (ReadDataFileInto): how many came.
  std::optional<std::size_t> ReadFileInto(
      const std::string& key, const FileLimit& limit,
      const std::function<std::span<std::uint8_t>(std::size_t size)>& place) const;
  // File `name` of the array of names `key`, checked as ReadFile checks it
  // and handed to `consume` in pieces of whole lines (ReadDataFileLines).
  void ReadFileLines(const std::string& key, const std::string& name, const FileLimit& limit,
                     const std::function<bool(std::string_view)>& consume) const;
  // A folder named relative to the profile folder; it must exist.
  std::optional<std::filesystem::path> Folder(const std::string& key) const;

  // Refuses the value of `key` with `message` (file, line and key named).
  [[noreturn]] void Fail(const std::string& key, const std::string& message) const;

 private:
  const ProfileNode* Node(const std::string& key) const;
  std::string KeyPath(const std::string& key) const;

  Profile* profile_;
  const ProfileNode* table_;
  std::string path_;
};

class Profile {
 public:
  // Reads `folder`/machine.toml (a regular file of at most 4 MB); throws
  // ProfileError.
  static std::unique_ptr<Profile> Load(const std::filesystem::path& folder);
  // A profile from TOML text (tests); files resolve relative to `folder`.
  static std::unique_ptr<Profile> FromText(const std::string& text,
                                           const std::filesystem::path& folder);
  // A profile from values read already (a run's snapshot).
  static std::unique_ptr<Profile> FromTree(ProfileNode root, const std::filesystem::path& folder);
  ~Profile();

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& FileName() const { return fileName_; }
  ProfileTable Root();
  const ProfileNode& Tree() const { return root_; }
  // The run's snapshot of this profile, once written or read.
  const std::filesystem::path& SnapshotFile() const { return snapshotFile_; }
  void SetSnapshotFile(const std::filesystem::path& file) { snapshotFile_ = file; }

  // Throws ProfileError naming the first key that no model has read.
  void CheckAllKeysUsed() const;

  // Used by ProfileTable.
  static void MarkUsed(const ProfileNode* node) { node->used = true; }
  [[noreturn]] void Fail(const ProfileNode* node, const std::string& key,
                         const std::string& message) const;

 private:
  Profile() = default;
  void CheckUsed(const ProfileNode& node, const std::string& path) const;

  std::filesystem::path folder_;
  std::string fileName_;
  ProfileNode root_;
  std::filesystem::path snapshotFile_;
};

}  // namespace vpc
