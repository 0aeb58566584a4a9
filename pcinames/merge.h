// The database merge: -m file [file ...].
//
// TALVIK.DAT is copied to TALVIK.BAK once; then each file is merged with the
// database section by section into "talvik.$$$", which is copied back over
// TALVIK.DAT. Where both name a vendor or device, the database's name wins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pcinames/database.h"

struct DosFile;

namespace talvik {

inline constexpr char kMergeTempName[] = "talvik.$$$";
inline constexpr char kSignatureLine[] = "TALVIK ;<<-- signature - DO NOT CHANGE\n";

// Merges the named lists into TALVIK.DAT; the exit code: 0 merged, 1 backup
// failed, 2 a file failed to merge.
int MergeFiles(int count, char** names);

// Copies TALVIK.DAT to TALVIK.BAK; false (and no TALVIK.BAK) when that failed.
bool BackupDatabase();
// One file's whole cycle: merge into the temporary file, copy back, delete it.
bool MergeFile(const char* name);

// Where merged text goes: a DOS file, or a text in memory.
struct MergeOutput {
  DosFile* file = nullptr;
  std::string* text = nullptr;
  bool failed = false;  // set when a write did not complete
};
bool WriteOutput(MergeOutput& out, std::string_view text);

// One input of the merge: its stream and format, and the entry in hand.
struct MergeInput {
  LineStream* stream = nullptr;
  ListFormat format = ListFormat::kTalvik;
  VendorEntry entry;
  bool present = false;  // `entry` holds a section not written yet
  bool held = false;     // `entry` already holds the next section
};

// The merged database from the two streams; false after its message when an
// input is unusable or a write failed.
bool MergeStreams(MergeOutput& out, LineStream& database, LineStream& added);
// Copies the comment and blank lines at the stream's place byte for byte (the
// first tab of a two-tab line becomes ";"); false when the stream ended
// before another line.
bool CopyLeadingComments(MergeOutput& out, LineStream& in);
// The vendor line and the device lines of one entry.
void WriteVendorEntry(MergeOutput& out, const VendorEntry& entry);
// Writes the section in hand of A, of B, or of both as one; -1, 1 or 0. A
// section that filled its entry is written whole, its later parts included.
int MergeVendorEntries(MergeOutput& out, MergeInput& a, MergeInput& b);

}  // namespace talvik
