// The program's one input and one output text file, and the command
// interpreter runs that leave their results in files.
#include "report/files.h"

#include "report/lines.h"

namespace hminfo {

namespace {

// Each file variable holds one file at a time; a reader that left its file
// open must not leak the handle when the variable is reused.
void Release(DosFile*& file) {
  if (file != nullptr) DosClose(file);
  file = nullptr;
}

DosFile* CreateText(const std::string& name) { return DosOpen(name, DosOpenMode::kWriteText); }

}  // namespace

void OpenForRead(const std::string& name) {
  Release(State().InFile);
  State().ReadName = name;
  CutText(State().ReadName);
  State().InFile = DosOpen(name, DosOpenMode::kReadText);
  if (State().InFile == nullptr) ExitScreen(1);
}

void OpenForWrite(const std::string& name) {
  Release(State().OutFile);
  // Clearing the attributes lets a read-only report of an earlier run be
  // replaced; for a new file this fails, which is of no concern.
  DosSetAttributes(name, 0);
  State().WriteName = name;
  CutText(State().WriteName);
  State().OutFile = CreateText(name);
  if (State().OutFile != nullptr) return;
  // The current directory may be a write-protected floppy: try the root of C:.
  State().WriteName = "C:\\" + name;
  CutText(State().WriteName);
  State().OutFile = CreateText(State().WriteName);
  if (State().OutFile == nullptr) ExitScreen(2);
}

bool CreateEmptyFile(const std::string& name) {
  Release(State().OutFile);
  State().OutFile = CreateText(name);
  if (State().OutFile == nullptr) return false;
  return CloseOutFile();
}

ReadResult ReadInFileLine(std::string& line) {
  line.clear();
  if (State().InFile == nullptr) return ReadResult::kError;
  if (DosReadLine(State().InFile, line, kMaxText)) return ReadResult::kLine;
  return DosFileError(State().InFile) != kDosOk ? ReadResult::kError : ReadResult::kEnd;
}

void CloseInFile() { Release(State().InFile); }

bool WriteOutFileLine(const std::string& line) {
  if (State().OutFile == nullptr) return false;
  return DosWrite(State().OutFile, line) && DosWrite(State().OutFile, "\n");
}

bool CloseOutFile() {
  if (State().OutFile == nullptr) return true;
  int error = DosClose(State().OutFile);
  State().OutFile = nullptr;
  return error == kDosOk;
}

bool FileExists(const std::string& name, std::uint32_t* size) {
  DosSearch entry;
  if (DosFindFirst(name, kAttrAnyFile, entry) != kDosOk) return false;
  if (size != nullptr) *size = entry.size;
  return true;
}

void RunCommandInterpreter(const std::string& commandLine) {
  std::string interpreter = DosGetEnv("COMSPEC");
  if (interpreter.empty()) return;
  SwapVectors();
  DosExec(interpreter, commandLine);
  SwapVectors();
}

}  // namespace hminfo
