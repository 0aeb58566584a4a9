// DOS services: files, directory search, date and time, environment, command
// line, running programs, the standard streams, the printer and program exit.
//
// File names are DOS paths ("C:\\PCI.TXT", "HMINFO.INI", "C:\\TOOLS/TALVIK.DAT":
// "/" and "\\" both separate). Text streams drop carriage returns on reading,
// end at a 0x1A byte and write each "\n" as carriage return plus line feed.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// DOS error codes returned by the calls below (0 = success).
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNoMoreFiles = 18,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosDiskFull = 39,
};

// DOS file attributes.
enum DosAttribute : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

enum class DosOpenMode {
  kReadText,     // open an existing file for reading as a text stream
  kWriteText,    // create or empty a file for writing as a text stream
  kAppendText,   // open or create a file and write at its end, text stream
  kReadBinary,   // bytes unchanged
  kWriteBinary,  // create or empty, bytes unchanged
};

struct DosFile;  // an open file; owned by the virtual DOS until DosClose

// Opens `name`; nullptr on failure with the DOS error in *error (if given).
DosFile* DosOpen(std::string_view name, DosOpenMode mode, int* error = nullptr);
// Closes the file; the DOS error of a failed final write or close, else 0.
int DosClose(DosFile* file);

// The next byte (0 to 255), or -1 at the end of the file or on a read error.
int DosReadByte(DosFile* file);
// Up to `size` bytes; the count read (0 at the end or on an error).
std::size_t DosRead(DosFile* file, void* data, std::size_t size);
// Reads like fgets: at most size-1 bytes up to and including "\n", terminated
// with a NUL; false when nothing could be read.
bool DosGets(DosFile* file, char* buffer, std::size_t size);
// Reads like Pascal's ReadLn into a string of at most `maxLength` bytes: the
// rest of a longer line is skipped; the line end is not stored. False at end
// of file (nothing read) or on a read error (DosLastError tells which).
bool DosReadLine(DosFile* file, std::string& line, std::size_t maxLength = 255);
// True when no further byte can be read.
bool DosEndOfFile(DosFile* file);
// Writes the bytes (text streams expand "\n"); false when not all were written.
bool DosWrite(DosFile* file, std::string_view data);
int DosPrintf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
int DosVPrintf(DosFile* file, const char* format, std::va_list args);
// The error of the last failed operation on the file, 0 if none (cleared by
// DosClearError).
int DosFileError(DosFile* file);
void DosClearError(DosFile* file);

// The standard streams (text streams; redirected by the command interpreter).
DosFile* DosStdOut();
DosFile* DosStdErr();
DosFile* DosStdIn();

// Directory operations; each returns a DOS error code.
int DosDelete(std::string_view name);
int DosRename(std::string_view from, std::string_view to);
int DosSetAttributes(std::string_view name, std::uint8_t attributes);
int DosGetAttributes(std::string_view name, std::uint8_t& attributes);

struct DosSearch {
  std::string name;  // 8.3 name as DOS shows it, upper case
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;  // from the directory entry
  // Search state, kept by the virtual DOS.
  std::string pattern;
  std::uint8_t mask = 0;
  std::size_t position = 0;
};
// `pattern` is a path whose last part may hold the wildcards "*" and "?".
int DosFindFirst(std::string_view pattern, std::uint8_t attributeMask, DosSearch& search);
int DosFindNext(DosSearch& search);

struct DosDate {
  int year = 0, month = 0, day = 0, dayOfWeek = 0;  // dayOfWeek 0 = Sunday
};
struct DosTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
DosDate DosGetDate();
DosTime DosGetTime();

// An environment variable; empty when unset.
std::string DosGetEnv(std::string_view name);

// Command-line parameters; parameter 0 is the program's own DOS path.
int DosParamCount();
std::string DosParamStr(int index);

// No interrupt vectors of the programs' own are hooked, so the swap around a
// child run changes nothing; it is kept so that the call sequence is visible.
void SwapVectors();
// Runs `program` (normally the command interpreter named by COMSPEC) with
// `commandLine` and waits for it. Returns the DOS error of the start (0 when
// it ran); *exitCode receives the program's exit code.
int DosExec(std::string_view program, std::string_view commandLine, int* exitCode = nullptr);

// Writes to the printer device LPT1; false when the printer failed.
bool PrinterWrite(std::string_view data);

// Ends the program with `code`; never returns.
[[noreturn]] void DosExit(int code);
