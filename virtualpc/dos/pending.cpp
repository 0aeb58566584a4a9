// Placeholder DOS and console services until the DOS model lands: every call
// fails or does nothing. Replaced by virtualpc/dos and virtualpc/console.
#include <cstdio>

#include "platform/console.h"
#include "platform/dos.h"
#include "virtualpc/core/attach.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/core/program.h"

// Gives the DOS and console calls fixed answers that agree with each other: no file opens, reads
// are at their end, searches find nothing and no key is waiting. No state is kept between calls,
// so their order does not matter. A few calls do act: console text goes to the host's standard
// output, DosExit throws, and DosCommandLine copies the host arguments.
DosFile* DosOpen(std::string_view, DosOpenMode, int* error) {
  if (error) *error = kDosFileNotFound;
  return nullptr;
}
int DosClose(DosFile*) { return kDosInvalidHandle; }
// -1 marks the end of the file, in step with DosEndOfFile, so a reading loop stops at once.
int DosReadByte(DosFile*) { return -1; }
std::size_t DosRead(DosFile*, void*, std::size_t) { return 0; }
bool DosGets(DosFile*, char*, std::size_t) { return false; }
bool DosReadLine(DosFile*, std::string&, std::size_t) { return false; }
bool DosEndOfFile(DosFile*) { return true; }
bool DosWrite(DosFile*, std::string_view) { return false; }
int DosPrintf(DosFile*, const char*, ...) { return 0; }
int DosVPrintf(DosFile*, const char*, std::va_list) { return 0; }
int DosFileError(DosFile*) { return kDosInvalidHandle; }
void DosClearError(DosFile*) {}
// Null streams can be passed on to the calls above, which ignore their file argument.
DosFile* DosStdOut() { return nullptr; }
DosFile* DosStdErr() { return nullptr; }
DosFile* DosStdIn() { return nullptr; }
int DosDelete(std::string_view) { return kDosFileNotFound; }
int DosRename(std::string_view, std::string_view) { return kDosFileNotFound; }
int DosSetAttributes(std::string_view, std::uint8_t) { return kDosFileNotFound; }
// The attributes argument is left unwritten, so callers must look at the returned error first.
int DosGetAttributes(std::string_view, std::uint8_t&) { return kDosFileNotFound; }
// Ends a search loop before its first entry; the search record is not filled in.
int DosFindFirst(std::string_view, std::uint8_t, DosSearch&) { return kDosNoMoreFiles; }
int DosFindNext(DosSearch&) { return kDosNoMoreFiles; }
// The weekday counts from Sunday as 0: 1 January 2000 was a Saturday, hence 6.
DosDate DosGetDate() { return {2000, 1, 1, 6}; }
DosTime DosGetTime() { return {}; }
std::string DosGetEnv(std::string_view) { return {}; }
int DosParamCount() { return 0; }
std::string DosParamStr(int) { return {}; }
void SwapVectors() {}
int DosExec(std::string_view, std::string_view, int*) { return kDosFileNotFound; }
bool PrinterWrite(std::string_view) { return false; }
// Throws instead of ending the process, so destructors run on the way to whoever catches
// ProgramExit.
void DosExit(int code) { throw vpc::ProgramExit{code}; }

void SetTextMode(TextMode) {}
void SetTextWindow(int, int, int, int) {}
void ClearWindow() {}
void GotoXY(int, int) {}
// Columns and rows count from 1, so this is the top left corner, whatever GotoXY was given.
int WhereX() { return 1; }
int WhereY() { return 1; }
void SetTextAttribute(std::uint8_t) {}
void SetTextColor(std::uint8_t) {}
void SetTextBackground(std::uint8_t) {}
// Written by length, as a string_view need not end in a zero byte.
void ConsoleWrite(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  std::fputc('\n', stdout);
}
void InsertLine() {}
void DeleteLine() {}
// 27 is the Escape key, returned without waiting.
std::uint8_t ReadKey() { return 27; }
bool KeyPressed() { return false; }

namespace vpc {
void AttachDos(Machine&) {}
void AttachConsole(Machine&) {}
// Includes argv[0], the program's own name.
std::vector<std::string> DosCommandLine(Machine&, int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
void StartConsoleFrontEnd(Machine&) {}
void StopConsoleFrontEnd(Machine&) {}
void FlushDosStreams(Machine&) {}
}  // namespace vpc
