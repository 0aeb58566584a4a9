// DOS names: upper case 8.3 names, aliases for host names that are not valid
// 8.3 names (PROGRA~1), wildcard matching as DOS does it on the 11-character
// name and extension, and the splitting of DOS paths.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

// True for a character DOS allows in a file name (after upper-casing).
bool IsDosNameCharacter(unsigned char c);
// True when `name` is already a valid 8.3 name (any case): 1 to 8 name
// characters, an optional dot and 1 to 3 extension characters.
bool IsValid83(std::string_view name);
std::string UpperDos(std::string_view text);

// The name a program's file name refers to: upper case, the name part cut to
// 8 and the extension to 3 characters as DOS does. Nothing when it holds
// characters DOS refuses (wildcards included) or is empty.
std::optional<std::string> NormalizeDosName(std::string_view name);

// The short-name base and extension of an alias for a host name that is not
// a valid 8.3 name: invalid characters and blanks dropped, the base cut to 6
// characters and the extension to 3. "Program Files" gives "PROGRA", "".
struct AliasParts {
  std::string base, extension;
};
AliasParts AliasBase(std::string_view hostName);
// "PROGRA~1" style name for `parts` and tail number `n` (the base shortens
// to keep 8 characters for larger numbers).
std::string MakeAlias(const AliasParts& parts, int n);

// Wildcard match of a DOS name against a pattern, on the blank-padded
// 8-character name and 3-character extension: "*" fills its field with "?",
// "?" matches any character including padding. "*.*" matches everything.
bool MatchesPattern(std::string_view pattern, std::string_view dosName);

// A pattern taken apart once for the names of a whole folder.
class DosPattern {
 public:
  DosPattern() : DosPattern(std::string_view()) {}
  explicit DosPattern(std::string_view pattern);
  // As MatchesPattern(pattern, dosName).
  bool Matches(std::string_view dosName) const;

 private:
  std::array<char, 11> fcb_;
  bool all_ = false;       // all 11 positions are "?": every name matches
  std::uint8_t dots_ = 0;  // the pattern is "." (1) or ".." (2)
};

// A DOS path taken apart: drive letter (0 when none given), whether it starts
// at the root, and its parts between "\\" or "/" separators.
struct DosPathParts {
  char drive = 0;
  bool absolute = false;
  std::vector<std::string> parts;
};
DosPathParts SplitDosPath(std::string_view path);

// One entry of a folder as DOS lists it. A drive's folder may join two host
// folders (see drive_view.h): `upperHost` and `lowerHost` are where the
// entry lives in each (host links resolved; empty where it is absent), as
// plain text: a listing holds thousands of them, and a path object would
// keep each name of each path apart.
struct DosDirEntry {
  std::string hostName;
  std::string dosName;
  bool directory = false;
  std::uint32_t size = 0;
  std::string upperHost, lowerHost;
  bool hidesLower = false;  // an upper entry over a lower one of the same host name
  // True when the lower folder has the entry too (what DOS deletes there is recorded).
  bool inLower() const { return !lowerHost.empty() || hidesLower; }
  // The host file or folder that DOS reads: the upper one when there is one.
  const std::string& host() const { return upperHost.empty() ? lowerHost : upperHost; }
};
// Where the entries of one folder are found by their DOS names: positions
// in the entries' vector, hashed by name, so that a folder of thousands of
// entries costs no allocation for each.
class DosNameIndex {
 public:
  // The position of the entry named `dosName`, if one is.
  std::optional<std::size_t> Find(const std::vector<DosDirEntry>& entries,
                                  std::string_view dosName) const;
  // Adds entries[at] under its DOS name, which no other entry has yet.
  void Add(const std::vector<DosDirEntry>& entries, std::size_t at);

 private:
  void Grow(const std::vector<DosDirEntry>& entries);

  std::vector<std::uint32_t> slots_;  // an entry's position + 1; 0: free
  std::size_t count_ = 0;
};

// Puts entries in DOS directory order (host names sorted) and gives each its
// DOS name: valid 8.3 names shown upper case (the first of names equal but
// for case wins), the rest ~N aliases, all in one pass. Returns the index of
// the names given.
DosNameIndex AssignDosNames(std::vector<DosDirEntry>& entries);
// The entries of one host folder (sizes filled in), named as above. Empty
// when the folder cannot be read.
std::vector<DosDirEntry> ListDosDirectory(const std::filesystem::path& folder);

// The character devices DOS finds under their names, with any extension
// and in any folder: NUL, AUX, COM1 to COM4, LPT2, LPT3 and CLOCK$ take
// what is written and give nothing to read here; CON is the screen and the
// keyboard; PRN and LPT1 the printer.
enum class DosDevice { kNone, kSink, kConsole, kPrinter };
DosDevice DeviceNamed(std::string_view dosName);

// Host names that begin so are the virtual DOS's own (a file being written)
// and never shown.
inline constexpr std::string_view kOwnFilePrefix = ".hmpc-";

}  // namespace vpc
