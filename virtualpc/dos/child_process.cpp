// Our DOS programs as child processes of the command interpreter: started
// directly with posix_spawn (no host shell), with the parent's machine,
// drives, current directory, DOS environment and virtual clock, their
// standard streams redirected or piped back as the parent's are.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "virtualpc/console/console.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos_state.h"

extern char** environ;

namespace vpc {
namespace {

std::string SerializeDrives(Dos& dos) {
  std::string text;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (auto folder = dos.DriveFolder(letter))
      text += std::string{letter, '='} + folder->string() + "\n";
  return text;
}

std::string SerializeEnvironment(const Dos& dos) {
  std::string text;
  for (const auto& [name, value] : dos.Environment()) text += name + "=" + value + "\n";
  return text;
}

// The host environment of a child: ours, with the virtual PC's choices.
std::vector<std::string> ChildEnvironment(Dos& dos, const std::string& dosPath) {
  std::vector<std::string> environment;
  static const char* kOwn[] = {"HMPC_CHILD",   "HMPC_MACHINE", "HMPC_DRIVES",
                               "HMPC_DOS_CWD", "HMPC_DOS_ENV", "HMPC_PROGRAM"};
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
  environment.push_back("HMPC_DRIVES=" + SerializeDrives(dos));
  environment.push_back("HMPC_DOS_CWD=" + dos.CurrentDirectory());
  environment.push_back("HMPC_DOS_ENV=" + SerializeEnvironment(dos));
  environment.push_back("HMPC_PROGRAM=" + dosPath);
  return environment;
}

// Where a child leaves its end time: one file per child of this process.
std::filesystem::path ChildClockFile() {
  static unsigned children = 0;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  return folder / ("hmpc-clock-" + std::to_string(::getpid()) + "-" + std::to_string(++children));
}

// Copies what a child writes to piped streams into our own streams until
// both pipes close.
void PumpChildOutput(Dos::State& state, int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  char buffer[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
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

std::optional<int> RunChildProgram(Dos& dos, const std::filesystem::path& host,
                                   const std::string& dosPath,
                                   const std::vector<std::string>& arguments) {
  Dos::State& state = dos.state();
  dos.FlushStreams();
  ChildStreams streams = ChildStreamsFor(state);

  std::vector<std::string> args{host.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(dos, dosPath);
  std::filesystem::path clockFile = ChildClockFile();
  AddChildClockEnvironment(Machine::Current(), clockFile, environment);
  std::vector<char*> envp;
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
  if (auto folder = dos.HostPath(dos.CurrentDirectory()))
    posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());

  pid_t pid = -1;
  int failed =
      piped ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) : EMFILE;
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {outPipe[1], errPipe[1]})
    if (fd >= 0) ::close(fd);
  if (streams.closeIn && streams.in >= 0) ::close(streams.in);
  if (failed != 0) {
    for (int fd : {outPipe[0], errPipe[0]})
      if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  PumpChildOutput(state, outPipe[0], errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TakeChildClock(Machine::Current(), clockFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

ChildStreams ChildStreamsFor(Dos::State& state) {
  ChildStreams streams;
  Machine* machine = Machine::CurrentOrNull();
  Console* console = machine ? machine->Find<Console>() : nullptr;
  bool screen = console != nullptr && console->Interactive();
  auto wantsPipe = [screen](StreamTarget target, int fd) {
    return target == StreamTarget::kCapture || target == StreamTarget::kConsole ||
           (screen && ::isatty(fd));
  };
  if (state.outputRedirect != nullptr) {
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
