// The test program doubles as a small DOS program for the command
// interpreter's tests: started under the name CHILD.EXE it runs ChildMain on
// the virtual PC instead of the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/interrupts.h"
#include "tests/dos/dos_machine.h"
#include "virtualpc/core/program.h"

namespace dos_test {
namespace {

std::string Words(int argc, char** argv, int from) {
  std::string text;
  for (int i = from; i < argc; ++i) text += (i > from ? " " : "") + std::string(argv[i]);
  return text;
}

}  // namespace

int ChildMain(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "print") {
    DosWrite(DosStdOut(), Words(argc, argv, 2) + "\n");
  } else if (verb == "error") {
    DosWrite(DosStdErr(), Words(argc, argv, 2) + "\n");
  } else if (verb == "report") {
    // What this run sees of the machine and the DOS.
    Registers memory;
    Interrupt(0x12, memory);
    DosPrintf(DosStdOut(), "program %s\n", DosParamStr(0).c_str());
    DosPrintf(DosStdOut(), "directory %s\n", vpc::CurrentDos().CurrentDirectory().c_str());
    DosPrintf(DosStdOut(), "mark %s\n", DosGetEnv("MARK").c_str());
    DosPrintf(DosStdOut(), "base memory %u\n", memory.ax());
    DosPrintf(DosStdOut(), "parameters %d\n", DosParamCount());
  } else if (verb == "copy-input") {
    for (std::string line; DosReadLine(DosStdIn(), line);)
      DosWrite(DosStdOut(), "got " + line + "\n");
  } else if (verb == "exit" && argc > 2) {
    return std::atoi(argv[2]);
  } else if (verb == "write" && argc > 2) {
    return WriteThrough(argv[2], Words(argc, argv, 3) + "\n") == kDosOk ? 0 : 9;
  } else {
    DosWrite(DosStdErr(), "child: unknown verb\n");
    return 99;
  }
  return 0;
}

}  // namespace dos_test

int main(int argc, char** argv) {
  if (argc > 0 && std::filesystem::path(argv[0]).filename() == "CHILD.EXE")
    return vpc::RunDosProgram(argc, argv, dos_test::ChildMain);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
