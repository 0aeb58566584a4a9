// Running one of our DOS programs as a Linux process on the virtual PC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vpc {

class Machine;

// Thrown by DosExit to end the program; caught by RunDosProgram (and by
// tests that call program code which may exit).
struct ProgramExit {
  int code = 0;
};

// Exit code of a process whose machine profile was refused.
inline constexpr int kProfileErrorExit = 78;

// The host path of the running program, links resolved (empty if unknown).
std::filesystem::path OwnExecutable();

// The profile folder: HMPC_MACHINE, else machines/default found beside the
// installed or built programs.
std::filesystem::path MachineFolder();

// Boots the machine, hands the DOS command line (parameter 0 is the program's
// DOS path) to `dosMain` and returns its exit code.
int RunDosProgram(int argc, char** argv, int (*dosMain)(int argc, char** argv));

// The virtual clock and the trace across a run of several programs: before a
// child of the command interpreter starts, the trace file is flushed and the
// child is told our time; it starts there and hands its end time back
// through `handBack`, so that our clock goes on from there.
void AddChildClockEnvironment(Machine& machine, const std::filesystem::path& handBack,
                              std::vector<std::string>& environment);
void TakeChildClock(Machine& machine, const std::filesystem::path& handBack);

// "12.345 s": how long the run would have taken on a real PC.
std::string FormatVirtualTime(std::uint64_t nanoseconds);

// Hooks of the DOS and console models around a program run.
std::vector<std::string> DosCommandLine(Machine& machine, int argc, char** argv);
void StartConsoleFrontEnd(Machine& machine);
void StopConsoleFrontEnd(Machine& machine);
void FlushDosStreams(Machine& machine);

}  // namespace vpc
