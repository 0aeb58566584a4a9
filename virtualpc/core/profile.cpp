#include "virtualpc/core/profile.h"

#include <toml++/toml.h>

#include <sstream>

#include "virtualpc/core/data_file.h"
#include "virtualpc/core/toml_depth.h"

namespace vpc {

namespace {

constexpr FileLimit kProfileText{4 << 20, "a machine profile holds at most 4 MB"};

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
  if (std::optional<DepthExcess> excess = FindExcessDepth(text))
    throw ProfileError(profile->fileName_ + ':' + std::to_string(excess->line) + ": " +
                       excess->message);
  try {
    profile->root_ = std::make_unique<toml::table>(toml::parse(text, profile->fileName_));
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << profile->fileName_ << ':' << e.source().begin.line << ": " << e.description();
    throw ProfileError(message.str());
  }
  return profile;
}

Profile::~Profile() = default;

ProfileTable Profile::Root() { return ProfileTable(this, root_.get(), ""); }

void Profile::Fail(const toml::node* node, const std::string& key,
                   const std::string& message) const {
  std::ostringstream text;
  text << fileName_;
  if (node != nullptr && node->source().begin.line > 0) text << ':' << node->source().begin.line;
  text << ": " << key << ": " << message;
  throw ProfileError(text.str());
}

void Profile::CheckUsed(const toml::node& node, const std::string& path) const {
  if (!used_.count(&node)) Fail(&node, path, "unknown key");
  if (const toml::table* table = node.as_table()) {
    for (const auto& [key, child] : *table)
      CheckUsed(child, path.empty() ? std::string(key.str()) : path + "." + std::string(key.str()));
  } else if (const toml::array* array = node.as_array()) {
    std::size_t i = 0;
    for (const toml::node& child : *array) {
      if (child.is_table()) CheckUsed(child, path + "[" + std::to_string(i) + "]");
      ++i;
    }
  }
}

void Profile::CheckAllKeysUsed() const {
  for (const auto& [key, child] : *root_) CheckUsed(child, std::string(key.str()));
}

bool ProfileTable::Has(const std::string& key) const { return table_->contains(key); }

std::string ProfileTable::KeyPath(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

const toml::node* ProfileTable::Node(const std::string& key) const {
  const toml::node* node = table_->get(key);
  if (node != nullptr) profile_->MarkUsed(node);
  return node;
}

void ProfileTable::Fail(const std::string& key, const std::string& message) const {
  // A key that is missing is named at its table's line.
  const toml::node* node = table_->get(key);
  profile_->Fail(node != nullptr ? node : table_, KeyPath(key), message);
}

std::optional<ProfileTable> ProfileTable::Table(const std::string& key) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_table()) Fail(key, "expected a table");
  return ProfileTable(profile_, node->as_table(), KeyPath(key));
}

std::vector<ProfileTable> ProfileTable::TableArray(const std::string& key) const {
  std::vector<ProfileTable> tables;
  const toml::node* node = Node(key);
  if (node == nullptr) return tables;
  const toml::array* array = node->as_array();
  if (array == nullptr) Fail(key, "expected an array of tables");
  std::size_t i = 0;
  for (const toml::node& child : *array) {
    if (!child.is_table()) Fail(key, "expected an array of tables");
    profile_->MarkUsed(&child);
    tables.emplace_back(profile_, child.as_table(), KeyPath(key) + "[" + std::to_string(i++) + "]");
  }
  return tables;
}

std::optional<std::int64_t> ProfileTable::Int(const std::string& key, std::int64_t min,
                                              std::int64_t max) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  const auto* value = node->as_integer();
  if (value == nullptr) Fail(key, "expected an integer");
  std::int64_t v = value->get();
  if (v < min || v > max)
    Fail(key, "value " + std::to_string(v) + " is outside " + std::to_string(min) + " to " +
                  std::to_string(max));
  return v;
}

std::int64_t ProfileTable::Int(const std::string& key, std::int64_t fallback, std::int64_t min,
                               std::int64_t max) const {
  return Int(key, min, max).value_or(fallback);
}

std::optional<double> ProfileTable::Float(const std::string& key, double min, double max) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  double v = 0;
  if (const auto* f = node->as_floating_point())
    v = f->get();
  else if (const auto* i = node->as_integer())
    v = static_cast<double>(i->get());
  else
    Fail(key, "expected a number");
  if (!(v >= min && v <= max)) Fail(key, "value is out of range");
  return v;
}

std::optional<std::string> ProfileTable::String(const std::string& key) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  const auto* value = node->as_string();
  if (value == nullptr) Fail(key, "expected a string");
  return value->get();
}

std::string ProfileTable::String(const std::string& key, const std::string& fallback) const {
  return String(key).value_or(fallback);
}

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
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  const auto* value = node->as_boolean();
  if (value == nullptr) Fail(key, "expected true or false");
  return value->get();
}

bool ProfileTable::Bool(const std::string& key, bool fallback) const {
  return Bool(key).value_or(fallback);
}

std::optional<std::vector<std::int64_t>> ProfileTable::IntArray(const std::string& key,
                                                                std::int64_t min,
                                                                std::int64_t max) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  const toml::array* array = node->as_array();
  if (array == nullptr) Fail(key, "expected an array of integers");
  std::vector<std::int64_t> values;
  for (const toml::node& child : *array) {
    const auto* value = child.as_integer();
    if (value == nullptr) Fail(key, "expected an array of integers");
    if (value->get() < min || value->get() > max)
      Fail(key, "value " + std::to_string(value->get()) + " is outside " + std::to_string(min) +
                    " to " + std::to_string(max));
    values.push_back(value->get());
  }
  return values;
}

std::optional<std::vector<std::string>> ProfileTable::StringArray(const std::string& key) const {
  const toml::node* node = Node(key);
  if (node == nullptr) return std::nullopt;
  const toml::array* array = node->as_array();
  if (array == nullptr) Fail(key, "expected an array of strings");
  std::vector<std::string> values;
  for (const toml::node& child : *array) {
    const auto* value = child.as_string();
    if (value == nullptr) Fail(key, "expected an array of strings");
    values.push_back(value->get());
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

void ProfileTable::ReadFileLines(const std::string& key, const std::string& name,
                                 const FileLimit& limit,
                                 const std::function<bool(std::string_view)>& consume) const {
  DataFileRead read = ReadDataFileLines(profile_->Folder(), name, limit.maxBytes,
                                        ShownName(name) + ": " + limit.tooLarge, consume);
  if (!read.error.empty()) Fail(key, read.error);
}

std::optional<std::filesystem::path> ProfileTable::Folder(const std::string& key) const {
  std::optional<std::string> name = String(key);
  if (!name) return std::nullopt;
  std::filesystem::path path = profile_->Folder() / *name;
  std::error_code error;
  if (!std::filesystem::is_directory(path, error))
    Fail(key, "no folder " + ShownName(*name) + " in the profile folder");
  return path;
}

}  // namespace vpc
