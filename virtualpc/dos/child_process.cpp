// Our DOS programs as child processes of the command interpreter: started
// directly with posix_spawn (no host shell), with the parent's machine,
// drives, current directory, DOS environment and virtual clock, their
// standard streams redirected or piped back as the parent's are.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "virtualpc/console/console.h"
#include "virtualpc/console/host_streams.h"
#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/core/profile_snapshot.h"
#include "virtualpc/core/program.h"
#include "virtualpc/core/signals.h"
#include "virtualpc/dos/dos_state.h"
#include "virtualpc/dos/run_folder.h"

// Starts a program of the kit as a child process and keeps both sides in step. RunChildProgram
// flushes our streams, asks ChildStreamsFor where the standard streams go, packs drives, directory
// and DOS environment into variables through ChildEnvironment, and spawns. PumpChildOutput then
// carries piped output back until both pipes end; only after that is the child waited for and its
// clock and records taken over. DrivesText and MountDrivesFromText are the two ends of one text
// format, so a change to one must be matched in the other.
extern char** environ;

namespace vpc {
namespace {

// One field of a drive line: tabs, line feeds and backslashes escaped.
std::string Field(const std::string& text) {
  // The backslash is escaped as well, so that Fields can tell an escape from a real backslash: a,
  // tab, b becomes the four characters a\tb, while a folder really spelled a\tb becomes a\\tb.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '\t' || c == '\n') {
      out += '\\';
      out += c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes Field while splitting at bare tabs. It starts with one field, so an empty line gives one
// empty field and two tabs give three. A backslash takes the next character with it; one at the
// very end is kept as it is.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t') {
      fields.emplace_back();
    } else if (line[i] == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

std::string SerializeEnvironment(const Dos& dos) {
  std::string text;
  for (const auto& [name, value] : dos.Environment()) {
    text += name;
    text += '=';
    text += value;
    text += '\n';
  }
  return text;
}

// The host environment of a child: ours, with the virtual PC's choices.
std::vector<std::string> ChildEnvironment(Dos& dos, const std::string& dosPath) {
  std::vector<std::string> environment;
  static const char* kOwn[] = {"HMPC_CHILD",
                               "HMPC_MACHINE",
                               "HMPC_DRIVES",
                               "HMPC_DOS_CWD",
                               "HMPC_DOS_ENV",
                               "HMPC_PROGRAM",
                               "HMPC_RUN",
                               "HMPC_RECORDS",
                               "HMPC_LOCKED",
                               "HMPC_KEEP",
                               kDosStreamsVariable,
                               kDosOutputPlaceVariable,
                               kFaultChannelVariable,
                               kProfileSnapshotVariable};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool own = false;
    for (const char* name : kOwn) {
      std::size_t length = std::strlen(name);
      own |= std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=';
    }
    if (!own) environment.push_back(*entry);
  }
  environment.push_back("HMPC_CHILD=1");
  Machine& machine = Machine::Current();
  std::error_code error;
  std::filesystem::path profile = std::filesystem::absolute(machine.profile().Folder(), error);
  if (!error && std::filesystem::is_regular_file(profile / "machine.toml", error))
    environment.push_back("HMPC_MACHINE=" + profile.string());
  else if (const char* chosen = std::getenv("HMPC_MACHINE"))
    environment.push_back(std::string("HMPC_MACHINE=") + chosen);
  // The child assembles the machine from the run's copy of its profile.
  std::filesystem::path snapshot = RunProfileSnapshot(machine.profile());
  if (snapshot.empty()) throw RunSetupError(RunFolderPlace() + ": cannot write the profile");
  environment.push_back(std::string(kProfileSnapshotVariable) + "=" + snapshot.string());
  environment.push_back("HMPC_DRIVES=" + DrivesText(dos));
  environment.push_back("HMPC_RUN=" + RunFolder().string());
  std::string locked;
  for (const std::filesystem::path& folder : dos.state().lockedFolders)
    locked += folder.string() + "\n";
  environment.push_back("HMPC_LOCKED=" + locked);
  environment.push_back("HMPC_DOS_CWD=" + dos.CurrentDirectory());
  environment.push_back("HMPC_DOS_ENV=" + SerializeEnvironment(dos));
  environment.push_back("HMPC_PROGRAM=" + dosPath);
  return environment;
}

// The child running now, for a second stop signal: it is ended and waited
// for before the run's folder goes, so that nothing writes there after.
volatile sig_atomic_t runningChild = 0;

void StopChildOnSignal() {
  if (pid_t pid = runningChild; pid > 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Copies what a child writes to piped streams into our own streams until
// both pipes close.
void PumpChildOutput(Dos::State& state, int outFd, int errFd) {
  // poll ignores negative descriptors, so -1 stands for a stream that is not piped or has ended.
  // With both at -1 from the start the loop does not run.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  char buffer[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A hang-up leads here too: bytes still in the pipe are read first, and the 0 after them
      // closes our end.
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      PassChildOutput(state, i == 1, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
}

}  // namespace

// Writes one line per mounted drive with five tab-separated fields: letter, flags (p, m, both or
// none), lower folder, upper folder and view name.
std::string DrivesText(Dos& dos) {
  std::string text;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    DriveState* drive = DriveOf(dos.state(), letter);
    if (drive == nullptr) continue;
    PlaceUpper(*drive);  // the child writes where we do
    const DriveLayers& layers = drive->layers;
    text += std::string{letter, '\t'} + (layers.privateUpper ? "p" : "") +
            (layers.makeUpper ? "m" : "") + "\t" + Field(layers.lower.string()) + "\t" +
            Field(layers.upper.string()) + "\t" + Field(layers.viewName) + "\n";
  }
  return text;
}

// Unmounts every letter first, so a drive the text does not name ends up unmounted. Splitting at
// line feeds before unescaping works because Field leaves no bare line feed inside a field.
void MountDrivesFromText(Dos& dos, std::string_view text) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) dos.Unmount(letter);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> fields = Fields(text.substr(start, end - start));
    start = end + 1;
    // A line without exactly five fields and a one-character letter is skipped; the others still
    // mount.
    if (fields.size() != 5 || fields[0].size() != 1) continue;
    DriveLayers layers{fields[2], fields[3], fields[1].find('p') != std::string::npos,
                       fields[1].find('m') != std::string::npos, fields[4]};
    dos.MountLayers(fields[0][0], std::move(layers));
  }
}

std::optional<int> RunChildProgram(Dos& dos, const std::filesystem::path& host,
                                   const std::string& dosPath,
                                   const std::vector<std::string>& arguments) {
  Dos::State& state = dos.state();
  dos.FlushStreams();
  ChildStreams streams = ChildStreamsFor(state);

  std::vector<std::string> args{host.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  std::filesystem::path clockFile, recordsFile;
  try {
    environment = ChildEnvironment(dos, dosPath);
    clockFile = RunFile("clock");
    recordsFile = RunFile("records");
  } catch (const RunSetupError&) {
    return std::nullopt;
  }
  // What the run recorded so far goes to the child and comes back changed.
  if (!WriteRunFile(recordsFile, RunRecords().Serialize())) return std::nullopt;
  environment.push_back("HMPC_RECORDS=" + recordsFile.string());
  // Streams that reach a DOS file or come back to us carry DOS bytes.
  std::string dosStreams = std::string(streams.out >= 0 || streams.pipeOut ? "1" : "") +
                           (streams.err >= 0 || streams.pipeErr ? "2" : "");
  if (!dosStreams.empty())
    environment.push_back(std::string(kDosStreamsVariable) + "=" + dosStreams);
  if (state.outputRedirect != nullptr && !state.outputRedirect->faultPlace.empty())
    environment.push_back(std::string(kDosOutputPlaceVariable) + "=" +
                          state.outputRedirect->faultPlace);
  environment.push_back(std::string(kFaultChannelVariable) + "=1");
  AddChildClockEnvironment(Machine::Current(), clockFile, environment);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto attach = [&actions](int pipeFds[2], int target) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], target);
    return true;
  };
  bool piped = (!streams.pipeOut || attach(outPipe, 1)) && (!streams.pipeErr || attach(errPipe, 2));
  if (streams.out >= 0) posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
  if (streams.err >= 0) posix_spawn_file_actions_adddup2(&actions, streams.err, 2);
  if (streams.in >= 0) posix_spawn_file_actions_adddup2(&actions, streams.in, 0);
  // The fault channel last, once the descriptors it may take are copied.
  int faultPipe[2] = {-1, -1};
  piped = piped && attach(faultPipe, kFaultChannelFd);

  pid_t pid = -1;
  AddSignalCleanup(StopChildOnSignal);
  // Stop signals wait until the child is known to the cleanup above; the
  // child starts with our mask as it was.
  int failed = EMFILE;
  {
    HeldStopSignals held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &held.previous());
    posix_spawnattr_setsigdefault(&attributes, &SignalsForChildDefault());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (piped) failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (failed == 0) runningChild = pid;
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {outPipe[1], errPipe[1], faultPipe[1]})
    if (fd >= 0) ::close(fd);
  if (streams.closeIn && streams.in >= 0) ::close(streams.in);
  if (failed != 0) {
    for (int fd : {outPipe[0], errPipe[0], faultPipe[0]})
      if (fd >= 0) ::close(fd);
    ::unlink(recordsFile.c_str());
    return std::nullopt;
  }
  PumpChildOutput(state, outPipe[0], errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  runningChild = 0;
  TakeChildClock(Machine::Current(), clockFile);
  RunRecords().Load(ReadPrivateFile(recordsFile));
  ::unlink(recordsFile.c_str());
  ForgetListings(state);
  // A host write of the child that failed in the run's folders ends this
  // program too.
  TakeChildFault(faultPipe[0]);
  ::close(faultPipe[0]);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

ChildStreams ChildStreamsFor(Dos::State& state) {
  ChildStreams streams;
  Machine* machine = Machine::CurrentOrNull();
  Console* console = machine ? &machine->console() : nullptr;
  bool screen = console != nullptr && console->Interactive();
  auto wantsPipe = [screen](StreamTarget target, int fd) {
    return target == StreamTarget::kCapture || target == StreamTarget::kConsole ||
           (screen && ::isatty(fd));
  };
  // Output redirected to the screen (CON) goes where unredirected output
  // goes; to the printer it comes back through a pipe to the parent's
  // printer.
  const DosDevice outputDevice =
      state.outputRedirect != nullptr ? state.outputRedirect->device : DosDevice::kNone;
  if (outputDevice == DosDevice::kPrinter) {
    streams.pipeOut = true;
  } else if (state.outputRedirect != nullptr && outputDevice != DosDevice::kConsole) {
    FlushFile(*state.outputRedirect);
    streams.out = state.outputRedirect->fd;
  } else {
    streams.pipeOut = wantsPipe(state.outputTarget, 1);
  }
  streams.pipeErr = wantsPipe(state.errorTarget, 2);
  if (state.inputRedirect != nullptr) {
    streams.in = state.inputRedirect->fd;
  } else if (state.inputText || screen) {
    // No keyboard for the child: the parent owns the screen and its input.
    streams.in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    streams.closeIn = true;
  }
  return streams;
}

}  // namespace vpc
