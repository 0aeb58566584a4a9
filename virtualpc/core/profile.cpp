/*
 * Turns the TOML text of a machine profile into a tree of plain nodes and hands its values to
 * models, checked for type and range. Load reads the file and passes its text to FromText, which
 * parses it and copies the parser's nodes; FromTree takes a finished tree instead. Root gives a
 * view into that tree, and the views taken from it share the Profile and extend a key path used in
 * error messages. Reading a value marks its node as used, so CheckAllKeysUsed must come after the
 * models have read theirs.
 */
#include "virtualpc/core/profile.h"

#include <toml++/toml.h>

#include <sstream>

#include "virtualpc/core/data_file.h"
#include "virtualpc/core/toml_depth.h"

namespace vpc {

namespace {

// 4 << 20 is 4,194,304 bytes. Load applies the limit; text given straight to FromText is not
// measured.
constexpr FileLimit kProfileText{4 << 20, "a machine profile holds at most 4 MB"};

// The reader's tree as the models read it, each value with its line.
ProfileNode TreeOf(const toml::node& node) {
  ProfileNode out;
  out.line = node.source().begin.line;
  if (const toml::table* table = node.as_table()) {
    out.kind = ProfileNode::Kind::kTable;
    out.keys.reserve(table->size());
    out.children.reserve(table->size());
    // toml++ keeps a table sorted by key, so the nodes follow that order and not the order of the
    // file. Key and child are appended together because Find and CheckUsed pair them by index.
    for (const auto& [key, child] : *table) {
      out.keys.emplace_back(key.str());
      out.children.push_back(TreeOf(child));
    }
  } else if (const toml::array* array = node.as_array()) {
    out.kind = ProfileNode::Kind::kArray;
    out.children.reserve(array->size());
    for (const toml::node& child : *array) out.children.push_back(TreeOf(child));
  } else if (const auto* integer = node.as_integer()) {
    out.kind = ProfileNode::Kind::kInteger;
    out.integer = integer->get();
  } else if (const auto* number = node.as_floating_point()) {
    out.kind = ProfileNode::Kind::kFloat;
    out.number = number->get();
  } else if (const auto* text = node.as_string()) {
    out.kind = ProfileNode::Kind::kString;
    out.text = text->get();
  } else if (const auto* boolean = node.as_boolean()) {
    out.kind = ProfileNode::Kind::kBool;
    out.boolean = boolean->get();
  } else {
    out.kind = ProfileNode::Kind::kOther;
  }
  return out;
}

}  // namespace

std::unique_ptr<Profile> Profile::Load(const std::filesystem::path& folder) {
  DataFileRead read =
      ReadDataFile(folder, "machine.toml", kProfileText.maxBytes, kProfileText.tooLarge);
  if (!read.error.empty()) {
    std::string file = ShownName((folder / "machine.toml").string());
    throw ProfileError(file + ": cannot read the machine profile" +
                       (read.missing ? "" : ": " + read.error));
  }
  return FromText(std::string(read.bytes.begin(), read.bytes.end()), folder);
}

std::unique_ptr<Profile> Profile::FromText(const std::string& text,
                                           const std::filesystem::path& folder) {
  std::unique_ptr<Profile> profile(new Profile());
  profile->folder_ = folder;
  profile->fileName_ = (folder / "machine.toml").string();
  // TreeOf calls itself once for each level of nesting, so the depth is checked before the parse
  // to bound the stack it needs.
  if (std::optional<DepthExcess> excess = FindExcessDepth(text))
    throw ProfileError(profile->fileName_ + ':' + std::to_string(excess->line) + ": " +
                       excess->message);
  try {
    profile->root_ = TreeOf(toml::parse(text, profile->fileName_));
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << profile->fileName_ << ':' << e.source().begin.line << ": " << e.description();
    throw ProfileError(message.str());
  }
  return profile;
}

std::unique_ptr<Profile> Profile::FromTree(ProfileNode root, const std::filesystem::path& folder) {
  std::unique_ptr<Profile> profile(new Profile());
  profile->folder_ = folder;
  profile->fileName_ = (folder / "machine.toml").string();
  profile->root_ = std::move(root);
  return profile;
}

Profile::~Profile() = default;

// The table points into this Profile and its root_, so it and the tables taken from it must not
// outlive the Profile.
ProfileTable Profile::Root() { return ProfileTable(this, &root_, ""); }

// A message ends like machine.toml:12: cpu.clock: expected an integer. The line is left out when
// there is no node or its line is 0, which means unknown.
void Profile::Fail(const ProfileNode* node, const std::string& key,
                   const std::string& message) const {
  std::ostringstream text;
  text << fileName_;
  if (node != nullptr && node->line > 0) text << ':' << node->line;
  text << ": " << key << ": " << message;
  throw ProfileError(text.str());
}

// The parent is checked before its children, so an unread table is reported under its own name and
// not by its first key.
void Profile::CheckUsed(const ProfileNode& node, const std::string& path) const {
  if (!node.used) Fail(&node, path, "unknown key");
  if (node.IsTable()) {
    for (std::size_t i = 0; i < node.keys.size(); ++i)
      CheckUsed(node.children[i], path.empty() ? node.keys[i] : path + "." + node.keys[i]);
  } else if (node.IsArray()) {
    // Items that are not tables are skipped: IntArray and StringArray mark just the array's own
    // node, so a plain item would look unread. Tables are marked one by one in TableArray and have
    // keys to check.
    for (std::size_t i = 0; i < node.children.size(); ++i)
      if (node.children[i].IsTable())
        CheckUsed(node.children[i], path + "[" + std::to_string(i) + "]");
  }
}

// Starts below root_, which is never marked: Root builds its table without going through Node.
void Profile::CheckAllKeysUsed() const {
  for (std::size_t i = 0; i < root_.keys.size(); ++i) CheckUsed(root_.children[i], root_.keys[i]);
}

// Does not mark the key as used, so a key that is tested here but never read is still refused by
// CheckAllKeysUsed.
bool ProfileTable::Has(const std::string& key) const { return table_->Find(key) != nullptr; }

// In the table disks[0] the key size gives disks[0].size; in the root table, whose path is empty,
// the key stands alone.
std::string ProfileTable::KeyPath(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

const ProfileNode* ProfileTable::Node(const std::string& key) const {
  const ProfileNode* node = table_->Find(key);
  if (node != nullptr) profile_->MarkUsed(node);
  return node;
}

void ProfileTable::Fail(const std::string& key, const std::string& message) const {
  // A key that is missing is named at its table's line.
  const ProfileNode* node = table_->Find(key);
  profile_->Fail(node != nullptr ? node : table_, KeyPath(key), message);
}

std::optional<ProfileTable> ProfileTable::Table(const std::string& key) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (!node->IsTable()) Fail(key, "expected a table");
  return ProfileTable(profile_, node, KeyPath(key));
}

std::vector<ProfileTable> ProfileTable::TableArray(const std::string& key) const {
  std::vector<ProfileTable> tables;
  const ProfileNode* node = Node(key);
  if (node == nullptr) return tables;
  if (!node->IsArray()) Fail(key, "expected an array of tables");
  std::size_t i = 0;
  for (const ProfileNode& child : node->children) {
    if (!child.IsTable()) Fail(key, "expected an array of tables");
    // Items have no key and so do not pass through Node; without this mark CheckUsed would refuse
    // disks[0] as an unknown key.
    Profile::MarkUsed(&child);
    tables.emplace_back(profile_, &child, KeyPath(key) + "[" + std::to_string(i++) + "]");
  }
  return tables;
}

// Both bounds are allowed: with 1 to 8, the values 1 and 8 pass and 9 is refused. A missing key
// gives nullopt, not an error.
std::optional<std::int64_t> ProfileTable::Int(const std::string& key, std::int64_t min,
                                              std::int64_t max) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (node->kind != ProfileNode::Kind::kInteger) Fail(key, "expected an integer");
  std::int64_t v = node->integer;
  if (v < min || v > max)
    Fail(key, "value " + std::to_string(v) + " is outside " + std::to_string(min) + " to " +
                  std::to_string(max));
  return v;
}

// The fallback stands in for a missing key only and is not itself checked against min and max; a
// present value of the wrong type or range still throws.
std::int64_t ProfileTable::Int(const std::string& key, std::int64_t fallback, std::int64_t min,
                               std::int64_t max) const {
  return Int(key, min, max).value_or(fallback);
}

std::optional<double> ProfileTable::Float(const std::string& key, double min, double max) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  double v = 0;
  // TOML reads 8 as an integer and 8.0 as a float, so both kinds are accepted and the integer is
  // converted.
  if (node->kind == ProfileNode::Kind::kFloat)
    v = node->number;
  else if (node->kind == ProfileNode::Kind::kInteger)
    v = static_cast<double>(node->integer);
  else
    Fail(key, "expected a number");
  // TOML allows nan, and comparisons with it are false. Negating the inside test refuses it, where
  // v < min || v > max would let it through.
  if (!(v >= min && v <= max)) Fail(key, "value is out of range");
  return v;
}

std::optional<std::string> ProfileTable::String(const std::string& key) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (node->kind != ProfileNode::Kind::kString) Fail(key, "expected a string");
  return node->text;
}

std::string ProfileTable::String(const std::string& key, const std::string& fallback) const {
  return String(key).value_or(fallback);
}

// The match is exact, letter case included. With choices cga and ega, the value vga is refused
// with the list "cga, ega".
std::optional<std::string> ProfileTable::Choice(const std::string& key,
                                                const std::vector<std::string>& choices) const {
  std::optional<std::string> value = String(key);
  if (!value) return value;
  for (const std::string& choice : choices)
    if (*value == choice) return value;
  std::string list;
  for (const std::string& choice : choices) list += (list.empty() ? "" : ", ") + choice;
  Fail(key, QuotedText(*value) + " is not one of " + list);
}

std::optional<bool> ProfileTable::Bool(const std::string& key) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (node->kind != ProfileNode::Kind::kBool) Fail(key, "expected true or false");
  return node->boolean;
}

bool ProfileTable::Bool(const std::string& key, bool fallback) const {
  return Bool(key).value_or(fallback);
}

// An empty array gives an empty vector, not nullopt, so a caller can tell it from a missing key. A
// bad item is reported at the array's line.
std::optional<std::vector<std::int64_t>> ProfileTable::IntArray(const std::string& key,
                                                                std::int64_t min,
                                                                std::int64_t max) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (!node->IsArray()) Fail(key, "expected an array of integers");
  std::vector<std::int64_t> values;
  values.reserve(node->children.size());
  for (const ProfileNode& child : node->children) {
    if (child.kind != ProfileNode::Kind::kInteger) Fail(key, "expected an array of integers");
    if (child.integer < min || child.integer > max)
      Fail(key, "value " + std::to_string(child.integer) + " is outside " + std::to_string(min) +
                    " to " + std::to_string(max));
    values.push_back(child.integer);
  }
  return values;
}

std::optional<std::vector<std::string>> ProfileTable::StringArray(const std::string& key) const {
  const ProfileNode* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (!node->IsArray()) Fail(key, "expected an array of strings");
  std::vector<std::string> values;
  values.reserve(node->children.size());
  for (const ProfileNode& child : node->children) {
    if (child.kind != ProfileNode::Kind::kString) Fail(key, "expected an array of strings");
    values.push_back(child.text);
  }
  return values;
}

std::optional<DataFile> ProfileTable::ReadFile(const std::string& key,
                                               const FileLimit& limit) const {
  std::optional<std::string> name = String(key);
  if (!name) return std::nullopt;
  DataFileRead read = ReadDataFile(profile_->Folder(), *name, limit.maxBytes, limit.tooLarge);
  if (!read.error.empty()) Fail(key, read.error);
  return DataFile{*name, std::move(read.bytes)};
}

std::optional<std::size_t> ProfileTable::ReadFileInto(
    const std::string& key, const FileLimit& limit,
    const std::function<std::span<std::uint8_t>(std::size_t)>& place) const {
  std::optional<std::string> name = String(key);
  if (!name) return std::nullopt;
  std::size_t read = 0;
  DataFileRead outcome =
      ReadDataFileInto(profile_->Folder(), *name, limit.maxBytes, limit.tooLarge, place, read);
  if (!outcome.error.empty()) Fail(key, outcome.error);
  return read;
}

// The name comes from the caller, so the key is neither looked up for it nor marked as used here;
// StringArray does that. The key serves to place an error.
void ProfileTable::ReadFileLines(const std::string& key, const std::string& name,
                                 const FileLimit& limit,
                                 const std::function<bool(std::string_view)>& consume) const {
  // One key may list several files, so the limit's message gets the file name in front; the key
  // alone would not tell which is too large.
  DataFileRead read = ReadDataFileLines(profile_->Folder(), name, limit.maxBytes,
                                        ShownName(name) + ": " + limit.tooLarge, consume);
  if (!read.error.empty()) Fail(key, read.error);
}

std::optional<std::filesystem::path> ProfileTable::Folder(const std::string& key) const {
  std::optional<std::string> name = String(key);
  if (!name) return std::nullopt;
  std::filesystem::path path = profile_->Folder() / *name;
  // With an error_code is_directory returns false instead of throwing, so a path that cannot be
  // examined ends in the same profile error as a missing folder.
  std::error_code error;
  if (!std::filesystem::is_directory(path, error))
    Fail(key, "no folder " + ShownName(*name) + " in the profile folder");
  return path;
}

}  // namespace vpc
