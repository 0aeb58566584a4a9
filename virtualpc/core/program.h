// Running one of our DOS programs as a Linux process on the virtual PC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "virtualpc/core/machine_folders.h"

namespace vpc {

class Machine;

// Thrown by DosExit to end the program; caught by RunDosProgram (and by
// tests that call program code which may exit).
struct ProgramExit {
  int code = 0;
};

class ProfileError;

// Exit codes of the virtual PC's own ends (sysexits.h): an unusable HMPC_
// variable, a write error on standard output, a refused machine profile.
inline constexpr int kUsageExit = 64;
inline constexpr int kWriteErrorExit = 74;
inline constexpr int kProfileErrorExit = 78;
// Exit code of a run that could not make or use its folders (the run's
// private folder, HMPC_KEEP, the folder it was started from).
inline constexpr int kRunSetupExit = 73;

// "virtual PC: <file>:<line>: <key>: <message>" on standard error, as a run
// and hmpc check say it.
void ReportProfileError(const ProfileError& error);

// The host path of the running program, links resolved (empty if unknown).
std::filesystem::path OwnExecutable();

// Called with the machine and the exit code when the program has ended (the
// screen handed back to the terminal) and before the machine goes:
// Dos::HostPath still maps the DOS names of what the run wrote to host paths
// then. Returns the exit code of the run. Not called when a stop signal
// ended the program.
using AfterRun = std::function<int(Machine& machine, int code)>;

// When the first program of a run makes the run's private folder (and
// clears what killed runs left beside it): at the start, so that a run that
// cannot have one ends before its program does anything (a program that
// starts others, or writes on the profile's drives), or on first use (the
// dumper, which needs it only for a write on a profile drive).
enum class RunFolderMade { kAtStart, kOnFirstUse };

// Boots the machine, hands the DOS command line (parameter 0 is the program's
// DOS path) to `dosMain` and returns its exit code. The first program of a
// run removes the run's private folder when it ends. A run ended by a stop
// signal, or one whose reader went away, ends the process by that signal
// (see signals.h) instead of returning.
int RunDosProgram(int argc, char** argv, int (*dosMain)(int argc, char** argv),
                  const AfterRun& afterRun = {}, RunFolderMade folder = RunFolderMade::kAtStart);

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
std::vector<std::string> DosCommandLine(Machine& machine, int argc, char** argv,
                                        RunFolderMade folder = RunFolderMade::kAtStart);
void StartConsoleFrontEnd(Machine& machine);
// The front-ends [console] front_end and HMPC_CONSOLE name.
const std::vector<std::string>& ConsoleFrontEndChoices();
void StopConsoleFrontEnd(Machine& machine);
// Hands what the run's programs recorded (DOS attributes, deletions in the
// views) to the parent program or the kept view.
void EndDosRun(Machine& machine);

}  // namespace vpc
