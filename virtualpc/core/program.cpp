#include "virtualpc/core/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/core/profile_snapshot.h"
#include "virtualpc/core/run_environment.h"
#include "virtualpc/core/signals.h"
#include "virtualpc/dos/run_folder.h"

namespace vpc {

std::filesystem::path OwnExecutable() {
  // Asked once: the kit, the profile search and the program's DOS name all
  // start from it.
  static const std::filesystem::path self = [] {
    std::error_code error;
    std::filesystem::path found = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : found;
  }();
  return self;
}

namespace {

constexpr const char* kClockStart = "HMPC_CLOCK_START";
constexpr const char* kClockHandBack = "HMPC_CLOCK_FILE";

bool Enabled(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// A child continues its parent's clock.
void StartClockFromParent(Machine& machine) {
  const char* start = std::getenv(kClockStart);
  if (start == nullptr) return;
  char* end = nullptr;
  unsigned long long now = std::strtoull(start, &end, 10);
  if (end != start && *end == '\0') machine.clock().Advance(now);
}

// The hand-off file lies in the run's private folder; it is written
// without following a link all the same.
void HandClockBack(Machine& machine) {
  const char* path = std::getenv(kClockHandBack);
  if (path == nullptr || *path == '\0') return;
  WriteRunFile(path, std::to_string(machine.clock().Now()) + "\n");
}

}  // namespace

void AddChildClockEnvironment(Machine& machine, const std::filesystem::path& handBack,
                              std::vector<std::string>& environment) {
  machine.trace().HandOff();
  std::erase_if(environment, [](const std::string& entry) {
    return entry.starts_with(std::string(kClockStart) + "=") ||
           entry.starts_with(std::string(kClockHandBack) + "=");
  });
  environment.push_back(std::string(kClockStart) + "=" + std::to_string(machine.clock().Now()));
  environment.push_back(std::string(kClockHandBack) + "=" + handBack.string());
}

void TakeChildClock(Machine& machine, const std::filesystem::path& handBack) {
  std::string text = ReadPrivateFile(handBack);
  char* stop = nullptr;
  std::uint64_t end = std::strtoull(text.c_str(), &stop, 10);
  if (stop != text.c_str() && end > machine.clock().Now())
    machine.clock().Advance(end - machine.clock().Now());
  std::error_code error;
  std::filesystem::remove(handBack, error);
}

std::string FormatVirtualTime(std::uint64_t nanoseconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%llu.%03llu s",
                static_cast<unsigned long long>(nanoseconds / 1000000000u),
                static_cast<unsigned long long>(nanoseconds / 1000000u % 1000u));
  return text;
}

void ReportProfileError(const ProfileError& error) {
  std::fprintf(stderr, "virtual PC: %s\n", error.what());
}

namespace {

// HMPC_TRACE: the first program of a run starts the file, programs it
// starts append. False when the file cannot be written.
bool StartTraceFile(Machine& machine, const char* program, bool child) {
  const char* trace = std::getenv("HMPC_TRACE");
  if (trace == nullptr || *trace == '\0') return true;
  if (!machine.trace().OpenFile(trace, child)) return false;
  machine.trace().Note(machine.clock().Now(), "program " + std::string(program) + " on " +
                                                  machine.profile().Folder().string());
  return machine.trace().Flush();
}

void ReportTraceError(Machine& machine) {
  std::fprintf(stderr, "virtual PC: HMPC_TRACE=%s: %s\n", std::getenv("HMPC_TRACE"),
               std::strerror(machine.trace().Error()));
}

int RunOnMachine(int argc, char** argv, int (*dosMain)(int argc, char** argv),
                 const AfterRun& afterRun, RunFolderMade folder) {
  // The settings of a run are checked once, by its first program; the
  // programs it starts inherit them.
  const bool child = std::getenv("HMPC_CHILD") != nullptr;
  if (child) TakeFaultChannel();
  PrepareHostStreams();
  if (!child)
    if (auto problem = RunEnvironmentProblem()) {
      std::fprintf(stderr, "virtual PC: %s\n", problem->c_str());
      return kUsageExit;
    }
  std::unique_ptr<Machine> machine;
  try {
    machine = std::make_unique<Machine>(LoadRunProfile(MachineFolder()));
  } catch (const UnknownProfileName& error) {
    ReportProfileError(error);
    return kUsageExit;
  } catch (const ProfileError& error) {
    ReportProfileError(error);
    return kProfileErrorExit;
  }
  CurrentMachineScope scope(*machine);
  StartClockFromParent(*machine);
  if (!StartTraceFile(*machine, argc > 0 ? argv[0] : "?", child) && !child) {
    ReportTraceError(*machine);
    return kUsageExit;
  }

  std::vector<std::string> args;
  try {
    args = DosCommandLine(*machine, argc, argv, folder);
  } catch (const RunSettingError& error) {
    std::fprintf(stderr, "virtual PC: %s\n", error.what());
    return kUsageExit;
  } catch (const RunSetupError& error) {
    std::fprintf(stderr, "virtual PC: %s\n", error.what());
    return kRunSetupExit;
  }
  std::vector<char*> dosArgv;
  dosArgv.reserve(args.size() + 1);
  for (std::string& arg : args) dosArgv.push_back(arg.data());
  dosArgv.push_back(nullptr);

  int code = 0;
  StartConsoleFrontEnd(*machine);
  // A stop signal ends the program as Ctrl-Break would; the run then goes
  // through its normal end.
  // So does a host write of the run's own files that failed.
  ArmStopSignals(true);
  ArmHostWriteFaults(true);
  try {
    CheckForStopSignal();
    code = dosMain(static_cast<int>(args.size()), dosArgv.data());
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  ArmHostWriteFaults(false);
  ArmStopSignals(false);
  if (int signal = StopSignal()) code = 128 + signal;
  EndDosRun(*machine);
  StopConsoleFrontEnd(*machine);
  if (afterRun && StopSignal() == 0 && !HostWriteFault()) code = afterRun(*machine, code);
  HostStreamEnd out = FinishHostStream(stdout);
  HostStreamEnd error = FinishHostStream(stderr);
  if (out.error != 0 && !HostWriteFault()) {
    std::fprintf(stderr, "virtual PC: write error on standard output: %s\n",
                 std::strerror(out.error));
    if (code == 0) code = kWriteErrorExit;
  }
  // A reader that went away ends a run that went well as it ends any tool
  // (a run that failed keeps its own code). Inside a run the parent reads
  // to the end, and a child keeps the DOS program's code.
  if (!child && code == 0 && (out.readerGone || error.readerGone)) {
    NoteReaderGone();
    code = 128 + EndingSignal();
  }
  HandClockBack(*machine);
  if (std::optional<std::string> fault = HostWriteFault(); fault && StopSignal() == 0) {
    if (!child || !HandFaultToParent()) std::fprintf(stderr, "virtual PC: %s\n", fault->c_str());
    code = kRunSetupExit;
  }
  std::string time = FormatVirtualTime(machine->clock().Now());
  machine->trace().Note(machine->clock().Now(),
                        "exit code " + std::to_string(code) + ", virtual time " + time);
  if (!machine->trace().CloseFile() && !child) {
    ReportTraceError(*machine);
    if (code == 0) code = kWriteErrorExit;
  }
  // HMPC_VIRTUAL_TIME: how long the whole run, children included, would
  // have taken on the real PC.
  if (Enabled("HMPC_VIRTUAL_TIME") && !child)
    std::fprintf(stderr, "virtual PC: %s ran for %s of virtual time\n",
                 args.empty() ? "the program" : args.front().c_str(), time.c_str());
  return code;
}

}  // namespace

int RunDosProgram(int argc, char** argv, int (*dosMain)(int argc, char** argv),
                  const AfterRun& afterRun, RunFolderMade folder) {
  StopSignalScope stopSignals;
  int code = 0;
  try {
    code = RunOnMachine(argc, argv, dosMain, afterRun, folder);
  } catch (...) {
    RemoveOwnRunFolder();
    throw;
  }
  // The first program of the run leaves nothing of it behind.
  RemoveOwnRunFolder();
  EndByEndingSignal();
  return code;
}

}  // namespace vpc
