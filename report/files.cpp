// The program's one input and one output text file, and the command
// interpreter runs that leave their results in files.
#include "report/files.h"

#include "report/lines.h"

namespace hminfo {

DosFile* InFile = nullptr;
DosFile* OutFile = nullptr;
std::string ReadName;
std::string WriteName;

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
  Release(InFile);
  ReadName = name;
  CutText(ReadName);
  InFile = DosOpen(name, DosOpenMode::kReadText);
  if (InFile == nullptr) ExitScreen(1);
}

void OpenForWrite(const std::string& name) {
  Release(OutFile);
  // Clearing the attributes lets a read-only report of an earlier run be
  // replaced; for a new file this fails, which is of no concern.
  DosSetAttributes(name, 0);
  WriteName = name;
  CutText(WriteName);
  OutFile = CreateText(name);
  if (OutFile != nullptr) return;
  // The current directory may be a write-protected floppy: try the root of C:.
  WriteName = "C:\\" + name;
  CutText(WriteName);
  OutFile = CreateText(WriteName);
  if (OutFile == nullptr) ExitScreen(2);
}

bool CreateEmptyFile(const std::string& name) {
  Release(OutFile);
  OutFile = CreateText(name);
  if (OutFile == nullptr) return false;
  return CloseOutFile();
}

ReadResult ReadInFileLine(std::string& line) {
  line.clear();
  if (InFile == nullptr) return ReadResult::kError;
  if (DosReadLine(InFile, line, kMaxText)) return ReadResult::kLine;
  return DosFileError(InFile) != kDosOk ? ReadResult::kError : ReadResult::kEnd;
}

void CloseInFile() { Release(InFile); }

bool WriteOutFileLine(const std::string& line) {
  if (OutFile == nullptr) return false;
  return DosWrite(OutFile, line) && DosWrite(OutFile, "\n");
}

bool CloseOutFile() {
  if (OutFile == nullptr) return true;
  int error = DosClose(OutFile);
  OutFile = nullptr;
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
