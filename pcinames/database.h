// The vendor and device name list TALVIK.DAT: its line syntax, the section
// reader shared with the merge and the description files, the loaded
// NameDatabase and the two lookups of the device report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pcibase/state.h"

struct DosFile;

namespace talvik {

inline constexpr std::size_t kNameLength = 50;        // longest stored vendor or device name
inline constexpr std::size_t kLinePieceSize = 512;    // a line piece: 511 characters and a NUL
inline constexpr std::size_t kEntryCapacity = 16384;  // working area of one vendor section
inline constexpr std::size_t kEntryFullSize = kEntryCapacity - 55;  // stored size of a full entry

inline constexpr const char kNotFound[] = "???";
inline constexpr const char kNotPresent[] = "Not Present";

// Which line syntax a list uses: signed "TALVIK" lists or the "Tavrin's" lists
// without a signature.
enum class ListFormat { kTalvik, kTavrins };
// "TALVIK" or "Tavrin's", as the program prints the format.
const char* ListFormatName(ListFormat format);

// Stored size of an entry in the DOS program's memory layout: 8 bytes of
// header, the vendor name and its NUL, per device 2 bytes of ID, name and NUL.
std::size_t StoredSize(const VendorEntry& entry);

// The loaded list; empty until LoadNameDatabase ran.
const NameDatabase& LoadedNameDatabase();
// Empties the loaded list, before a list is loaded again.
void ClearNameDatabase();

// A text stream read in line pieces, with room to give a line (or the first
// bytes of the file) back, which the section reader uses to read again the
// vendor line that ended the previous section. It reads a DOS text stream, or
// bytes held in memory as a DOS text stream would deliver them (carriage
// returns already dropped, nothing after a 0x1A).
struct LineStream {
  DosFile* file = nullptr;
  std::string_view memory;
  std::size_t memoryPosition = 0;
  std::string block;  // the file's bytes read ahead, from blockPosition on
  std::size_t blockPosition = 0;
  std::string unread;  // bytes given back, delivered before the source's next ones
  // Set by ReadVendorEntry when an entry became full: the section's remaining
  // device lines follow in the stream and belong to this vendor.
  bool sectionContinues = false;
  std::uint16_t continuedVendorId = 0;
  std::string continuedVendorName;
};
LineStream StreamOfFile(DosFile* file);
LineStream StreamOfText(std::string_view text);

// Reads one piece of a line like fgets: at most kLinePieceSize - 1 characters
// up to and including the line feed, NUL-terminated. False at the end.
// `length` counts the piece's bytes, NUL bytes inside the line included.
bool ReadLinePiece(LineStream& stream, char* piece, std::size_t& length);
bool ReadLinePiece(LineStream& stream, char* piece);
// Gives the bytes back; the next reads deliver them again first.
void UnreadText(LineStream& stream, std::string_view text);
// The next byte, or -1 at the end.
int ReadStreamByte(LineStream& stream);
// True when no byte remains.
bool StreamAtEnd(LineStream& stream);

// Line helpers. White space is the space and the bytes 0x09 to 0x0D.
bool IsBlank(char c);
bool IsHexDigit(char c);
// The first position at or after `text` that is not white space (or the NUL).
const char* SkipBlanks(const char* text);
// Reads the run of hexadecimal digits at *text, moves *text past it and returns
// the value modulo 65536 (0 when there are no digits).
std::uint16_t ParseHexId(const char** text);
// Blank lines and comments (";" first after white space); in the Tavrin's
// format also lines that begin with two tabs.
bool IsSkippableLine(const char* line, ListFormat format);
// Reads pieces until one that is not skippable; false at the end of the stream.
bool ReadSignificantLine(LineStream& stream, ListFormat format, char* piece, std::size_t& length);
bool ReadSignificantLine(LineStream& stream, ListFormat format, char* piece);
// The name at `text` (after its ID and white space) up to the line feed, cut
// to kNameLength characters; trailing white space stays.
std::string TakeName(const char* text);

// "<programDirectory>/TALVIK.DAT", the one place that names the list's file.
std::string DatabasePath();
// Opens DatabasePath() as a text stream in mode "r" or "w";
// nullptr, after its message on the error stream, when that fails.
DosFile* OpenDatabaseFile(const char* mode);
// True when the stream begins with "TALVIK" (the rest of that line is then
// skipped). Otherwise the six bytes are given back and, with `report`, the
// signature is complained about.
bool CheckSignature(LineStream& stream, bool report);
// Reads one vendor section into `entry`; false when the stream ends or the
// section does not begin with a vendor line. An entry that reaches the stored
// size kEntryFullSize is returned early; the next call then returns the rest
// of the section as an entry marked `continuation`.
bool ReadVendorEntry(LineStream& stream, ListFormat format, std::size_t capacity,
                     VendorEntry& entry);

// Loads TALVIK.DAT from the program directory; false when it could not be
// opened or memory ran out.
bool LoadNameDatabase();
// Loads a list from a stream already opened (the loader's work after opening).
bool LoadNameDatabaseFrom(LineStream& stream);

// The name, kNotPresent for the vendor IDs 0x0000 and 0xFFFF, else kNotFound.
const char* LookupVendorName(std::uint16_t vendorId);
// The name, kNotPresent for absent vendors or device 0xFFFF, else kNotFound.
// Only the first section of the vendor counts, with its continuations.
const char* LookupDeviceName(std::uint16_t vendorId, std::uint16_t deviceId);

}  // namespace talvik
