// Directory operations: attributes (kept in a small file per folder, since
// host permission bits do not hold hidden and system and a profile in git
// keeps no read-only bits), delete, rename and find-first/find-next.
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/dos.h"
#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

constexpr std::uint8_t kStoredBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The attribute file: one line per entry, two hex digits, a blank, the host
// name ("07 MSDOS.SYS").
using AttributeTable = std::map<std::string, std::uint8_t>;

AttributeTable LoadTable(const std::filesystem::path& folder) {
  AttributeTable table;
  std::ifstream in(folder / kAttributeFileName);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 4 || line[2] != ' ') continue;
    unsigned value = 0;
    std::istringstream hex(line.substr(0, 2));
    if (!(hex >> std::hex >> value)) continue;
    table[line.substr(3)] = static_cast<std::uint8_t>(value) & kStoredBits;
  }
  return table;
}

bool SaveTable(const std::filesystem::path& folder, const AttributeTable& table) {
  std::filesystem::path file = folder / kAttributeFileName;
  std::error_code error;
  if (table.empty()) {
    std::filesystem::remove(file, error);
    return !error;
  }
  std::ofstream out(file, std::ios::trunc);
  static const char* digits = "0123456789ABCDEF";
  for (const auto& [name, value] : table)
    out << digits[value >> 4] << digits[value & 15] << ' ' << name << '\n';
  return static_cast<bool>(out.flush());
}

std::uint8_t DefaultAttributes(const std::string& hostName, bool directory) {
  std::uint8_t attributes = directory ? kAttrDirectory : kAttrArchive;
  if (!hostName.empty() && hostName.front() == '.') attributes |= kAttrHidden;
  return attributes;
}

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

}  // namespace

std::uint8_t ReadAttributes(const std::filesystem::path& host, bool directory) {
  std::string name = host.filename().string();
  AttributeTable table = LoadTable(host.parent_path());
  std::uint8_t attributes = DefaultAttributes(name, directory);
  if (auto it = table.find(name); it != table.end())
    attributes = static_cast<std::uint8_t>(it->second | (directory ? kAttrDirectory : 0));
  if (!directory && !HostWritable(host)) attributes |= kAttrReadOnly;
  return attributes;
}

bool WriteAttributes(const std::filesystem::path& host, bool directory, std::uint8_t attributes) {
  std::string name = host.filename().string();
  std::filesystem::path folder = host.parent_path();
  AttributeTable table = LoadTable(folder);
  std::uint8_t stored = attributes & kStoredBits;
  if (stored == (DefaultAttributes(name, directory) & kStoredBits))
    table.erase(name);
  else
    table[name] = stored;
  if ((stored & kAttrReadOnly) == 0 && !HostWritable(host)) {
    std::error_code error;
    std::filesystem::permissions(host, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  }
  return SaveTable(folder, table);
}

void ForgetAttributes(const std::filesystem::path& host) {
  AttributeTable table = LoadTable(host.parent_path());
  if (table.erase(host.filename().string())) SaveTable(host.parent_path(), table);
}

}  // namespace vpc

using vpc::ResolvedPath;

int DosDelete(std::string_view name) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  if (resolved.entry.directory || (vpc::ReadAttributes(resolved.host, false) & kAttrReadOnly) != 0)
    return kDosAccessDenied;
  std::error_code error;
  if (!std::filesystem::remove(resolved.host, error)) return kDosAccessDenied;
  vpc::ForgetAttributes(resolved.host);
  return kDosOk;
}

int DosRename(std::string_view from, std::string_view to) {
  ResolvedPath source;
  if (int error = vpc::ResolveExisting(from, source)) return error;
  ResolvedPath target = vpc::ResolveDosPath(vpc::CurrentDos().state(), to);
  if (target.error != kDosOk) return target.error;
  if (target.exists || target.drive != source.drive) return kDosAccessDenied;
  std::uint8_t attributes = vpc::ReadAttributes(source.host, source.entry.directory);
  std::error_code error;
  std::filesystem::rename(source.host, target.host, error);
  if (error) return kDosAccessDenied;
  vpc::ForgetAttributes(source.host);
  vpc::WriteAttributes(target.host, source.entry.directory, attributes);
  return kDosOk;
}

int DosSetAttributes(std::string_view name, std::uint8_t attributes) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  if ((attributes & (kAttrDirectory | kAttrVolume)) != 0) return kDosAccessDenied;
  return vpc::WriteAttributes(resolved.host, resolved.entry.directory, attributes)
             ? kDosOk
             : kDosAccessDenied;
}

int DosGetAttributes(std::string_view name, std::uint8_t& attributes) {
  ResolvedPath resolved;
  if (int error = vpc::ResolveExisting(name, resolved)) return error;
  attributes = vpc::ReadAttributes(resolved.host, resolved.entry.directory);
  return kDosOk;
}

namespace {

// Finds the next entry from search.position on; the search's pattern holds
// the absolute DOS folder and the name pattern.
int FindFrom(DosSearch& search) {
  std::size_t cut = search.pattern.find_last_of("\\/");
  std::string folder = search.pattern.substr(0, cut + 1);
  std::string namePattern = search.pattern.substr(cut + 1);
  vpc::Dos::State& state = vpc::CurrentDos().state();
  ResolvedPath resolved = vpc::ResolveDosPath(state, folder);
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory)
    return kDosPathNotFound;

  std::vector<vpc::DosDirEntry> entries;
  if (!resolved.dosParts.empty()) {  // the root has no "." and ".." entries
    entries.push_back({".", ".", true, 0});
    entries.push_back({"..", "..", true, 0});
  }
  for (vpc::DosDirEntry& entry : vpc::ListDosDirectory(resolved.host))
    entries.push_back(std::move(entry));

  constexpr std::uint8_t kSearchBits = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (std::size_t i = search.position; i < entries.size(); ++i) {
    const vpc::DosDirEntry& entry = entries[i];
    if (!vpc::MatchesPattern(namePattern, entry.dosName)) continue;
    const bool dots = entry.hostName == "." || entry.hostName == "..";
    std::filesystem::path host = resolved.host / entry.hostName;
    if (!dots && !vpc::OnDrive(state, resolved.drive, host)) continue;  // a link off the drive
    std::uint8_t attributes = dots ? static_cast<std::uint8_t>(kAttrDirectory)
                                   : vpc::ReadAttributes(host, entry.directory);
    if ((attributes & kSearchBits & ~search.mask) != 0) continue;
    search.name = entry.dosName;
    search.attributes = attributes;
    search.size = entry.directory ? 0 : entry.size;
    search.position = i + 1;
    return kDosOk;
  }
  search.position = entries.size();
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
  search = DosSearch{};
  std::size_t cut = pattern.find_last_of("\\/");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') {
    folder = name.substr(0, 2);
    name.remove_prefix(2);
  }
  if (!ValidNamePattern(name)) return kDosNoMoreFiles;
  // Fix the folder now, so that a later change of directory does not move
  // the search.
  vpc::Dos& dos = vpc::CurrentDos();
  ResolvedPath resolved = vpc::ResolveDosPath(dos.state(), folder.empty() ? "." : folder);
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory)
    return kDosPathNotFound;
  std::string absolute = vpc::DosPathText(resolved.drive, resolved.dosParts);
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
