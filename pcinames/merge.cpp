// The merge command: backup of TALVIK.DAT, then per file the merge into the
// temporary file and its copy back over the database.
#include "pcinames/merge.h"

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "platform/dos.h"

namespace talvik {
namespace {

constexpr std::size_t kCopyBlock = 512;

std::string BackupPath() {
  std::string path = DatabasePath();
  return path.replace(path.size() - 4, 4, ".BAK");
}

// Copies in blocks until the end of `from`; false at the first block not
// written completely.
bool CopyBlocks(DosFile* from, DosFile* to) {
  char block[kCopyBlock];
  for (std::size_t got = 0; (got = DosRead(from, block, sizeof block)) > 0;)
    if (!DosWrite(to, std::string_view(block, got))) return false;
  return true;
}

// Copies `from` over `to` (both text streams); false when it did not complete.
bool CopyFile(const std::string& from, DosFile* to) {
  DosFile* source = DosOpen(from, DosOpenMode::kReadText);
  if (source == nullptr) return false;
  bool copied = CopyBlocks(source, to);
  DosClose(source);
  return copied;
}

// After a copy back that was cut short: TALVIK.DAT gets back its state from
// before the run. When even that fails the merged data stays in the
// temporary file; false then.
bool RestoreDatabase() {
  DosFile* database = OpenDatabaseFile("w");
  bool restored = database != nullptr && CopyFile(BackupPath(), database);
  if (database != nullptr && DosClose(database) != kDosOk) restored = false;
  if (restored)
    PrintErr("TALVIK.DAT restored from TALVIK.BAK\n");
  else
    PrintErr("Unable to restore TALVIK.DAT: TALVIK.BAK and %s hold the data\n", kMergeTempName);
  return restored;
}

enum class CopyBackResult { kCopied, kNotStarted, kCutShort };

// Replaces TALVIK.DAT by the merged database. When either file cannot be
// opened nothing is copied: TALVIK.DAT stays whole, but the file is not
// merged either.
CopyBackResult CopyBack() {
  DosFile* merged = DosOpen(kMergeTempName, DosOpenMode::kReadText);
  if (merged == nullptr) {
    PrintErr("Unable to open temporary file for merge\n");
    return CopyBackResult::kNotStarted;
  }
  DosFile* database = OpenDatabaseFile("w");
  if (database == nullptr) {
    DosClose(merged);
    return CopyBackResult::kNotStarted;
  }
  bool copied = CopyBlocks(merged, database);
  DosClose(merged);
  if (DosClose(database) != kDosOk) copied = false;
  if (copied) return CopyBackResult::kCopied;
  PrintErr("Error copying temporary file to TALVIK.DAT!!\n");
  return CopyBackResult::kCutShort;
}

void CloseIfOpen(DosFile* file) {
  if (file != nullptr) DosClose(file);
}

}  // namespace

bool BackupDatabase() {
  DosFile* database = DosOpen(DatabasePath(), DosOpenMode::kReadText);
  if (database == nullptr) return false;
  DosFile* backup = DosOpen(BackupPath(), DosOpenMode::kWriteText);
  if (backup == nullptr) {
    DosClose(database);
    return false;
  }
  bool copied = CopyBlocks(database, backup);
  DosClose(database);
  if (DosClose(backup) != kDosOk) copied = false;
  if (!copied) {
    PrintErr("Backup of TALVIK.DAT failed!\n");
    DosDelete(BackupPath());
  }
  return copied;
}

bool MergeFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  DosFile* added = DosOpen(name, DosOpenMode::kReadText);
  if (added == nullptr) return false;
  DosFile* database = OpenDatabaseFile("r");
  DosFile* temp = DosOpen(kMergeTempName, DosOpenMode::kWriteText);
  if (database == nullptr || temp == nullptr) {
    if (database != nullptr) PrintErr("Unable to open temporary file for merge\n");
    CloseIfOpen(added);
    CloseIfOpen(database);
    if (temp != nullptr) {
      DosClose(temp);
      DosDelete(kMergeTempName);
    }
    return false;
  }

  MergeOutput out{temp};
  LineStream databaseStream = StreamOfFile(database);
  LineStream addedStream = StreamOfFile(added);
  bool merged = MergeStreams(out, databaseStream, addedStream);
  // A read error would look like an early end: the merge would lose data.
  if (DosFileError(database) != kDosOk || DosFileError(added) != kDosOk) merged = false;
  if (DosClose(temp) != kDosOk) merged = false;
  DosClose(database);
  DosClose(added);

  bool keepTemp = false;
  if (!merged) {
    PrintErr("Unable to merge new data!\n");
  } else if (CopyBackResult copy = CopyBack(); copy != CopyBackResult::kCopied) {
    merged = false;
    // A database cut short is worse than an old one: back to the state
    // before the run, which TALVIK.BAK holds.
    if (copy == CopyBackResult::kCutShort) keepTemp = !RestoreDatabase();
  }
  if (!keepTemp) DosDelete(kMergeTempName);
  return merged;
}

int MergeFiles(int count, char** names) {
  if (!BackupDatabase()) {
    PrintErr("Unable to backup TALVIK.DAT\n");
    return 1;
  }
  for (int i = 0; i < count && names[i] != nullptr; ++i)
    if (!MergeFile(names[i])) return 2;
  return 0;
}

}  // namespace talvik
