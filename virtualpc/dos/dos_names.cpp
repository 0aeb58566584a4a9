#include "virtualpc/dos/dos_names.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace vpc {
namespace {

// Changes ASCII letters only, whatever the locale; bytes from 0x80 up stay as they are.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits at the last dot; a name without a dot has an empty extension.
void SplitName(std::string_view name, std::string_view& base, std::string_view& extension) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    extension = {};
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

// An empty text passes, so callers that need at least one character test for that themselves.
bool AllDosCharacters(std::string_view text, bool allowHigh) {
  for (unsigned char c : text) {
    if (c >= 0x80 && !allowHigh) return false;
    if (!IsDosNameCharacter(c)) return false;
  }
  return true;
}

// The 11 blank-padded characters of an 8.3 name or pattern; "*" fills the
// rest of its field with "?".
std::array<char, 11> FcbForm(std::string_view name) {
  std::array<char, 11> fcb{};
  fcb.fill(' ');
  std::string_view base, extension;
  SplitName(name, base, extension);
  auto fill = [&fcb](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) fcb[start + j] = '?';
        return;
      }
      fcb[start + i] = Upper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(extension, 8, 3);
  return fcb;
}

// Every name of a folder is checked character by character: one look each.
constexpr std::array<bool, 256> kDosNameCharacters = [] {
  std::array<bool, 256> allowed{};
  for (int c = 0; c < 256; ++c)
    allowed[c] =
        c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
  return allowed;
}();

}  // namespace

bool IsDosNameCharacter(unsigned char c) { return kDosNameCharacters[c]; }

// A trailing dot is refused, since "NAME." and "NAME" would otherwise claim the same DOS name.
// Bytes from 0x80 up are refused too, so such host names get an alias.
bool IsValid83(std::string_view name) {
  if (name == "." || name == "..") return false;
  std::string_view base, extension;
  SplitName(name, base, extension);
  if (name.find('.') != std::string_view::npos && extension.empty()) return false;
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         AllDosCharacters(base, false) && AllDosCharacters(extension, false);
}

std::string UpperDos(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::optional<std::string> NormalizeDosName(std::string_view name) {
  std::string_view base, extension;
  SplitName(name, base, extension);
  // The whole name is checked before it is cut, so a bad character beyond the eighth still refuses
  // it. "longfilename.text" becomes "LONGFILE.TEX", and "NAME." becomes "NAME".
  if (base.empty() || !AllDosCharacters(base, true) || !AllDosCharacters(extension, true))
    return std::nullopt;
  std::string normal = UpperDos(base.substr(0, 8));
  if (!extension.empty()) normal += "." + UpperDos(extension.substr(0, 3));
  return normal;
}

AliasParts AliasBase(std::string_view hostName) {
  // Leading dots do not start an extension (".profile" gives "PROFIL").
  while (!hostName.empty() && hostName.front() == '.') hostName.remove_prefix(1);
  std::string_view base, extension;
  SplitName(hostName, base, extension);
  auto clean = [](std::string_view part, std::size_t width) {
    std::string out;
    for (unsigned char c : part) {
      if (out.size() == width) break;
      if (c == ' ' || c == '.') continue;
      // Blanks and dots vanish, but other characters DOS refuses, and each byte from 0x80 up,
      // become "_": "a+b c.text" gives the base "A_BC" and the extension "TEX".
      out += (c < 0x80 && IsDosNameCharacter(c)) ? Upper(static_cast<char>(c)) : '_';
    }
    return out;
  };
  AliasParts parts{clean(base, 6), clean(extension, 3)};
  if (parts.base.empty()) parts.base = "_";
  return parts;
}

std::string MakeAlias(const AliasParts& parts, int n) {
  std::string tail = "~" + std::to_string(n);
  // The base gives way to the tail: "PROGRA" with 1 gives "PROGRA~1" and with 10 gives "PROGR~10".
  // The limit of 7 keeps the length from going below one character.
  std::string alias = parts.base.substr(0, 8 - std::min<std::size_t>(tail.size(), 7)) + tail;
  if (!parts.extension.empty()) alias += "." + parts.extension;
  return alias;
}

bool MatchesPattern(std::string_view pattern, std::string_view dosName) {
  return DosPattern(pattern).Matches(dosName);
}

DosPattern::DosPattern(std::string_view pattern)
    : fcb_(FcbForm(pattern)),
      all_(std::all_of(fcb_.begin(), fcb_.end(), [](char c) { return c == '?'; })),
      dots_(pattern == "."    ? 1
            : pattern == ".." ? 2
                              : 0) {}

bool DosPattern::Matches(std::string_view dosName) const {
  if (dosName == "." || dosName == "..") return dots_ == dosName.size() || all_;
  if (all_) return true;
  const std::array<char, 11> name = FcbForm(dosName);
  for (std::size_t i = 0; i < 11; ++i)
    if (fcb_[i] != '?' && fcb_[i] != name[i]) return false;
  return true;
}

DosPathParts SplitDosPath(std::string_view path) {
  DosPathParts parts;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = Upper(path[0]);
    path.remove_prefix(2);
  }
  // Looked at after the drive is removed: "C:DATA\\A.TXT" has a drive but is relative. Repeated
  // separators add no empty parts, and "." and ".." are kept as ordinary parts.
  parts.absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.parts.push_back(std::move(current));
  return parts;
}

DosDevice DeviceNamed(std::string_view dosName) {
  std::string base = UpperDos(dosName.substr(0, dosName.find('.')));
  if (base == "CON") return DosDevice::kConsole;
  if (base == "PRN" || base == "LPT1") return DosDevice::kPrinter;
  for (std::string_view sink :
       {"NUL", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT2", "LPT3", "CLOCK$"})
    if (base == sink) return DosDevice::kSink;
  return DosDevice::kNone;
}

namespace {

// FNV-1a: names are short, and a folder's are hashed once each.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The first eight bytes of a name as one number that orders as the bytes do
// (unsigned, missing bytes below any byte a name holds).
std::uint64_t SortPrefix(const std::string& name) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return prefix;
}

}  // namespace

std::optional<std::size_t> DosNameIndex::Find(const std::vector<DosDirEntry>& entries,
                                              std::string_view dosName) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = NameHash(dosName) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return std::nullopt;
    if (entries[held - 1].dosName == dosName) return held - 1;
  }
}

void DosNameIndex::Add(const std::vector<DosDirEntry>& entries, std::size_t at) {
  if ((count_ + 1) * 2 > slots_.size()) Grow(entries);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = NameHash(entries[at].dosName) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(at + 1);
  ++count_;
}

// At most half full: a miss ends at a free slot after a few probes.
void DosNameIndex::Grow(const std::vector<DosDirEntry>& entries) {
  std::size_t size = 16;
  while (size < (count_ + 1) * 2 || size < entries.size() * 2) size *= 2;
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(size, 0);
  for (std::uint32_t held : old) {
    if (held == 0) continue;
    std::size_t slot = NameHash(entries[held - 1].dosName) & (size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = held;
  }
}

DosNameIndex AssignDosNames(std::vector<DosDirEntry>& entries) {
  // Sorted by their places (an entry is moved once, not at every swap); the
  // first bytes of each name decide most comparisons without reading it.
  struct Place {
    std::uint64_t prefix;
    std::uint32_t at;
  };
  std::vector<Place> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {SortPrefix(entries[i].hostName), i};
  std::sort(order.begin(), order.end(), [&](const Place& a, const Place& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (int c = entries[a.at].hostName.compare(entries[b.at].hostName); c != 0) return c < 0;
    return a.at < b.at;  // equal names keep their order
  });
  // Moved into their places cycle by cycle, in the vector they are in.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start].at == start) continue;
    DosDirEntry held = std::move(entries[start]);
    for (std::size_t to = start;;) {
      const std::size_t from = order[to].at;
      order[to].at = static_cast<std::uint32_t>(to);  // in place now
      if (from == start) {
        entries[to] = std::move(held);
        break;
      }
      entries[to] = std::move(entries[from]);
      to = from;
    }
  }
  // Valid 8.3 names first claim their own names; the others get aliases.
  DosNameIndex index;
  std::vector<std::size_t> needAlias;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    DosDirEntry& entry = entries[i];
    if (IsValid83(entry.hostName)) {
      std::string upper = UpperDos(entry.hostName);
      if (!index.Find(entries, upper)) {
        entry.dosName = std::move(upper);
        index.Add(entries, i);
        continue;
      }
    }
    needAlias.push_back(i);
  }
  // Each alias base goes on from the tail number it last gave: every lower
  // number is taken already, so this is the first free one.
  std::map<std::string, int> nextTail;
  for (std::size_t i : needAlias) {
    DosDirEntry& entry = entries[i];
    AliasParts parts = AliasBase(entry.hostName);
    int& n = nextTail.try_emplace(parts.base + "." + parts.extension, 1).first->second;
    for (;; ++n) {
      std::string alias = MakeAlias(parts, n);
      if (!index.Find(entries, alias)) {
        entry.dosName = std::move(alias);
        index.Add(entries, i);
        break;
      }
    }
  }
  return index;
}

std::vector<DosDirEntry> ListDosDirectory(const std::filesystem::path& folder) {
  std::vector<DosDirEntry> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    DosDirEntry entry;
    entry.hostName = it->path().filename().string();
    if (entry.hostName.starts_with(kOwnFilePrefix)) continue;
    std::error_code statError;
    entry.directory = it->is_directory(statError);
    if (!entry.directory) {
      std::uintmax_t size = it->file_size(statError);
      if (statError) continue;  // dangling links and special files are not shown
      entry.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    }
    entry.upperHost = it->path().native();
    entries.push_back(std::move(entry));
  }
  AssignDosNames(entries);
  return entries;
}

}  // namespace vpc
