// A virtual PC with a temporary folder mounted as drive C: (the current
// drive), its standard streams captured, and a copy of this test program
// on C: as CHILD.EXE for the command interpreter to run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace dos_test {

class DosMachine {
 public:
  // `toml` is the machine profile; it is also written to the profile folder,
  // so that the programs the command interpreter starts run on it too.
  explicit DosMachine(const std::string& toml = "");

  vpc::Dos& dos() { return dos_; }
  vpc::Machine& machine() { return machine_.machine(); }
  const std::filesystem::path& drive() const { return drive_.path(); }
  const std::filesystem::path& profileFolder() const { return profile_.path(); }

  // Host files on drive C:, bytes unchanged.
  std::filesystem::path Put(const std::string& relative, const std::string& bytes) const;
  std::string HostBytes(const std::string& relative) const;
  bool HostExists(const std::string& relative) const;

  // Places the child program at `relative` (to C:\) as a program of the kit.
  void InstallChild(const std::string& relative = "CHILD.EXE");
  // A batch file on drive C: that is one of the kit's (only those run).
  void PutKitBatch(const std::string& relative, const std::string& bytes);

 private:
  testing_support::TempFolder profile_;
  testing_support::TempFolder drive_;
  testing_support::TestMachine machine_;
  vpc::Dos& dos_;
};

// Everything a DOS file yields through DosRead, in the given mode.
std::string ReadThrough(std::string_view name, DosOpenMode mode = DosOpenMode::kReadBinary);
// The lines DosReadLine yields.
std::vector<std::string> LinesOf(std::string_view name, std::size_t maxLength = 255);
// Creates a DOS file with `data` written in `mode`; the close result.
int WriteThrough(std::string_view name, std::string_view data,
                 DosOpenMode mode = DosOpenMode::kWriteText);

// The child program's DOS main (the test program runs it when started as
// CHILD.EXE): "print WORDS", "error WORDS", "report", "copy-input",
// "exit N", "write NAME WORDS".
int ChildMain(int argc, char** argv);

}  // namespace dos_test
