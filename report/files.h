// The shared input and output text files, the exit paths and report saving.
#pragma once

#include <string>

#include "platform/dos.h"
#include "report/state.h"

namespace hminfo {

// The program's banner, on the start, exit and about screens.
inline constexpr char kBanner[] = "== Holmark PC Info ==  v2.30";

// Shows the exit screen and ends the program: 0 report saved, 1 read error,
// 2 write error.
[[noreturn]] void ExitScreen(int code);
[[noreturn]] void AboutScreen();

// InFile open for reading as text, or ExitScreen(1).
void OpenForRead(const std::string& name);
// OutFile created for writing (attributes cleared first, one retry under
// "C:\\"), or ExitScreen(2).
void OpenForWrite(const std::string& name);
// Creates (empties) `name` through OutFile and closes it again, without the
// retry; false when it cannot be created.
bool CreateEmptyFile(const std::string& name);

enum class ReadResult { kLine, kEnd, kError };
// The next line of InFile, at most 255 characters (the rest of a longer line
// is skipped).
ReadResult ReadInFileLine(std::string& line);
void CloseInFile();
// Writes `line` and a line end to OutFile; false on a write error.
bool WriteOutFileLine(const std::string& line);
// Closes OutFile; false when the final write or the close failed.
bool CloseOutFile();

// True when DOS find-first finds `name` (attribute mask 0x3F); *size gets the
// size from the directory entry.
bool FileExists(const std::string& name, std::uint32_t* size = nullptr);

// Runs the command interpreter named by COMSPEC with `commandLine` ("/C ...")
// and waits for it, with the vector swap around the run. Failures are silent.
void RunCommandInterpreter(const std::string& commandLine);

void SaveReport(const std::string& fileName);

}  // namespace hminfo
