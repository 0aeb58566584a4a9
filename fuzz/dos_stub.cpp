// The DOS calls that the fuzzed code can reach, answered as by a DOS without
// files whose standard streams go nowhere: the fuzzers work on texts in
// memory and need no virtual PC.
#include "platform/dos.h"

DosFile* DosOpen(std::string_view, DosOpenMode, int* error) {
  if (error) *error = kDosFileNotFound;
  return nullptr;
}
int DosClose(DosFile*) { return kDosInvalidHandle; }
int DosReadByte(DosFile*) { return -1; }
std::size_t DosRead(DosFile*, void*, std::size_t) { return 0; }
bool DosGets(DosFile*, char*, std::size_t) { return false; }
bool DosEndOfFile(DosFile*) { return true; }
bool DosWrite(DosFile*, std::string_view) { return true; }
int DosVPrintf(DosFile*, const char*, std::va_list) { return 0; }
int DosFileError(DosFile*) { return kDosOk; }
DosFile* DosStdOut() { return nullptr; }
DosFile* DosStdErr() { return nullptr; }
int DosDelete(std::string_view) { return kDosFileNotFound; }
