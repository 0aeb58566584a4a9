#include "virtualpc/core/program.h"


#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "virtualpc/core/machine.h"

#ifndef HMPC_SOURCE_MACHINES
#define HMPC_SOURCE_MACHINES ""
#endif

namespace vpc {
namespace {

std::filesystem::path OwnExecutable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

}  // namespace

std::filesystem::path MachineFolder() {
  if (const char* chosen = std::getenv("HMPC_MACHINE"); chosen != nullptr && *chosen != '\0')
    return chosen;
  // Beside the DOS tools folder or a few levels up from it: build/machines in
  // a build tree, <prefix>/share/hmpc/machines when installed.
  std::filesystem::path dir = OwnExecutable().parent_path();
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    for (const auto& candidate :
         {dir / "machines" / "default", dir / "share" / "hmpc" / "machines" / "default"})
      if (std::filesystem::is_regular_file(candidate / "machine.toml")) return candidate;
    if (dir == dir.root_path()) break;
  }
  return std::filesystem::path(HMPC_SOURCE_MACHINES) / "default";
}

int RunDosProgram(int argc, char** argv, int (*dosMain)(int argc, char** argv)) {
  std::unique_ptr<Machine> machine;
  try {
    machine = Machine::FromFolder(MachineFolder());
  } catch (const ProfileError& error) {
    std::fprintf(stderr, "virtual PC: %s\n", error.what());
    return kProfileErrorExit;
  }
  CurrentMachineScope scope(*machine);

  if (const char* trace = std::getenv("HMPC_TRACE"); trace != nullptr && *trace != '\0') {
    // The first program of a run starts the file; programs it starts append.
    bool child = std::getenv("HMPC_CHILD") != nullptr;
    if (machine->trace().OpenFile(trace, child))
      machine->trace().Note(0, "program " + std::string(argc > 0 ? argv[0] : "?"));
  }

  std::vector<std::string> args = DosCommandLine(*machine, argc, argv);
  std::vector<char*> dosArgv;
  for (std::string& arg : args) dosArgv.push_back(arg.data());
  dosArgv.push_back(nullptr);

  int code = 0;
  StartConsoleFrontEnd(*machine);
  try {
    code = dosMain(static_cast<int>(args.size()), dosArgv.data());
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  FlushDosStreams(*machine);
  StopConsoleFrontEnd(*machine);
  machine->trace().Note(machine->clock().Now(),
                        "exit code " + std::to_string(code) + ", virtual time " +
                            std::to_string(machine->clock().Now() / 1000000) + " ms");
  machine->trace().CloseFile();
  return code;
}

}  // namespace vpc
