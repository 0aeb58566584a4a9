/*
 * Sets up a virtual PC on temporary host folders and moves test data in and out of its drive C: by
 * two routes. The DosMachine methods touch the host files directly, while the free functions go
 * through DOS calls, so a test can write by one route and check by the other. Programs and batch
 * files must also be registered with the DOS before the interpreter will run them.
 */
#include "tests/dos/dos_machine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace dos_test {
namespace {

// Runs inside the constructor's initializer list, so the profile is on disk before the machine is
// built. That relies on profile_ being declared ahead of machine_.
const std::string& WriteProfile(const testing_support::TempFolder& folder,
                                const std::string& toml) {
  folder.Write("machine.toml", toml);
  return toml;
}

}  // namespace

DosMachine::DosMachine(const std::string& toml)
    : machine_(WriteProfile(profile_, toml), profile_.path()), dos_(machine_->dos()) {
  dos_.Mount('C', drive_.path());
  dos_.SetCurrentDirectory("C:\\");
  dos_.CaptureOutput();
}

std::filesystem::path DosMachine::Put(const std::string& relative, const std::string& bytes) const {
  return drive_.Write(relative, bytes);
}

// A missing file gives an empty string, just like an empty one; HostExists tells them apart.
std::string DosMachine::HostBytes(const std::string& relative) const {
  std::ifstream in(drive_.path() / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool DosMachine::HostExists(const std::string& relative) const {
  std::error_code error;
  return std::filesystem::exists(drive_.path() / relative, error);
}

// The file name matters: main runs ChildMain only when started as CHILD.EXE. A copy is made where
// a hard link fails, as between file systems.
void DosMachine::InstallChild(const std::string& relative) {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::path target = drive_.path() / relative;
  std::filesystem::create_directories(target.parent_path());
  std::error_code error;
  std::filesystem::create_hard_link(self, target, error);
  if (error) std::filesystem::copy_file(self, target);
  dos_.AddKitProgram(target);  // the command interpreter starts only the kit's programs
}

void DosMachine::PutKitBatch(const std::string& relative, const std::string& bytes) {
  dos_.AddKitProgram(Put(relative, bytes));
}

std::string ReadThrough(std::string_view name, DosOpenMode mode) {
  int error = 0;
  DosFile* file = DosOpen(name, mode, &error);
  EXPECT_NE(file, nullptr) << name << ": error " << error;
  if (file == nullptr) return {};
  std::string bytes;
  char block[7];  // small, so that reads cross the model's buffer edges
  for (std::size_t got; (got = DosRead(file, block, sizeof block)) > 0;) bytes.append(block, got);
  EXPECT_EQ(DosClose(file), kDosOk);
  return bytes;
}

std::vector<std::string> LinesOf(std::string_view name, std::size_t maxLength) {
  std::vector<std::string> lines;
  DosFile* file = DosOpen(name, DosOpenMode::kReadText);
  EXPECT_NE(file, nullptr) << name;
  if (file == nullptr) return lines;
  for (std::string line; DosReadLine(file, line, maxLength);) lines.push_back(line);
  // DosReadLine ends the loop on an error too, so the end of the file is confirmed here.
  EXPECT_EQ(DosFileError(file), kDosOk);
  DosClose(file);
  return lines;
}

int WriteThrough(std::string_view name, std::string_view data, DosOpenMode mode) {
  int error = 0;
  DosFile* file = DosOpen(name, mode, &error);
  if (file == nullptr) return error;
  // The file is closed even after a failed write, whose error then outranks the close result.
  bool written = DosWrite(file, data);
  int closed = DosClose(file);
  return written ? closed : kDosWriteFault;
}

}  // namespace dos_test
