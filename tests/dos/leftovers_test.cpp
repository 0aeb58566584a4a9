// What killed runs leave behind goes with the next run, and only that: a
// run folder or a half-written new file whose lock nobody holds is removed,
// one whose owner lives stays. Runs killed with SIGKILL at random moments
// leave nothing the next run does not clear, and a run ended by two stop
// signals in a row leaves nothing at all. A folder swept away as it is
// made is made again.
#include "virtualpc/dos/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/run_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::PrintTo;

// A folder of runs: the start folder, the folder their private folders are
// made in (TMPDIR) and their data folder.
class Leftovers : public testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {Work(), Runtime(), DataFolder()}) fs::create_directories(folder);
    // The programs of a killed run come to this process to be waited for.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  fs::path Work() const { return scratch_.path() / "work"; }
  fs::path Runtime() const { return scratch_.path() / "runtime"; }
  fs::path DataHome() const { return scratch_.path() / "data"; }
  fs::path DataFolder() const { return DataHome() / "hmpc" / "TALVIK"; }

  // Starts `program` (a kit executable) with `words` in the start folder,
  // in a process group of its own, its private folder made in `runtime`
  // (default: Runtime()); its process id.
  pid_t Start(const fs::path& program, std::vector<std::string> words,
              const fs::path& runtime = {}) const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text = *entry;
      if (!text.starts_with("XDG_") && !text.starts_with("TMPDIR=") && !text.starts_with("HMPC_"))
        environment.emplace_back(text);
    }
    environment.push_back("TMPDIR=" + (runtime.empty() ? Runtime() : runtime).string());
    environment.push_back("XDG_DATA_HOME=" + DataHome().string());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
  }
  // A whole report run, to its end; its wait status.
  int RunReport(const fs::path& runtime = {}) const {
    return Wait(Start(Hminfo(), {"R.TXT", "/NOVIEW"}, runtime));
  }

  static fs::path Hminfo() { return testing_support::DosDir() / "HMINFO.EXE"; }
  static int Wait(pid_t pid) {
    int status = -1;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // How long a whole run takes here, from a few.
  std::chrono::microseconds RunTime() const {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RunReport(), 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start) /
           3;
  }
  static constexpr int kThreads = 4;
  // The folder the runs of thread `t` make their private folders in.
  fs::path ThreadRuntime(int t) const { return Runtime() / ("t" + std::to_string(t)); }

  // `runs` runs from several threads, each sent `signals` (one after the
  // other, to the run's process or, with `group`, to its process group) at
  // a random moment of its life. How many of them left something behind
  // (the next run of the thread starts after the look).
  int RunAndSignal(int runs, const std::vector<int>& signals, bool group) const {
    const auto window = RunTime() * 3 / 2;
    std::atomic<int> next{0}, leftSomething{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::mt19937_64 random{static_cast<std::uint64_t>(t) * 7919u + 11u};
        fs::create_directories(ThreadRuntime(t));
        while (next++ < runs) {
          pid_t pid = Start(Hminfo(), {"R.TXT", "/NOVIEW"}, ThreadRuntime(t));
          if (pid <= 0) continue;
          std::this_thread::sleep_for(std::chrono::microseconds(
              std::uniform_int_distribution<std::int64_t>(0, window.count())(random)));
          for (int signal : signals) {
            ::kill(group ? -pid : pid, signal);
            // The next one while the run ends by the first.
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<std::int64_t>(0, window.count() / 8)(random)));
          }
          Wait(pid);
          // The programs it started, killed with it, are ours now (see
          // SetUp): waited for, so that their locks are gone too.
          while (group && (::waitpid(-pid, nullptr, 0) > 0 || errno == EINTR)) {
          }
          if (!fs::is_empty(ThreadRuntime(t))) ++leftSomething;
        }
      });
    for (std::thread& thread : threads) thread.join();
    return leftSomething;
  }

  testing_support::TempFolder scratch_;
};

TEST_F(Leftovers, RunsKilledAtRandomLeaveNothingTheNextRunKeeps) {
  // Killed runs leave their folders (else the kills came too late to show
  // anything), and each next run clears them, its own folder too.
  EXPECT_GT(RunAndSignal(60, {SIGKILL}, true), 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(RunReport(ThreadRuntime(t)), 0);
    EXPECT_EQ(Names(ThreadRuntime(t)), std::vector<std::string>{});
  }
}

// Starting runs sweep the shared folder while others make theirs there: a
// folder swept away before its maker opened and locked it is made again in
// the same place, and never ends the run. The worst moment, every time: the
// run stopped right after making its folder while a starting run sweeps.
TEST_F(Leftovers, ARunFolderSweptAwayBeforeItIsOpenedIsMadeAgain) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the stop after the folder is made reads x86-64 registers";
#else
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    ::setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
    ::unsetenv("TMPDIR");
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    int code = 2;
    try {
      // Made again where it was asked for, not in the next folder tried (/tmp).
      const fs::path& folder = vpc::RunFolder();
      code = fs::is_directory(folder) && folder.parent_path() == fs::canonical(Runtime()) ? 0 : 1;
    } catch (const vpc::RunSetupError&) {
      code = 1;
    }
    vpc::RemoveOwnRunFolder();
    ::_exit(code);  // no exit handlers: a traced process cannot run the leak check
  }
  int status = 0;
  ASSERT_EQ(::waitpid(maker, &status, 0), maker);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_TRUE(WIFSTOPPED(status));
  ::ptrace(PTRACE_SETOPTIONS, maker, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool swept = false;
  for (int signal = 0;;) {
    ASSERT_EQ(::ptrace(PTRACE_SYSCALL, maker, nullptr, signal), 0);
    ASSERT_EQ(::waitpid(maker, &status, 0), maker);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);
      continue;
    }
    user_regs_struct registers{};
    if (swept || ::ptrace(PTRACE_GETREGS, maker, nullptr, &registers) != 0) continue;
    // At a call's exit its result (0 for a folder made); at its entry -ENOSYS.
    const auto call = static_cast<long>(registers.orig_rax);
    if ((call == SYS_mkdir || call == SYS_mkdirat) && registers.rax == 0 &&
        !fs::is_empty(Runtime())) {
      vpc::RemoveAbandonedRunFolders(Runtime());
      swept = fs::is_empty(Runtime());
    }
  }
  EXPECT_TRUE(swept) << "the run's folder was not seen made";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the run found no folder, or made it in another place";
  EXPECT_EQ(Names(Runtime()), std::vector<std::string>{});
#endif
}

struct DoubleSignalCase {
  const char* name;
  int signal;
};

class TwoStopSignals : public Leftovers, public testing::WithParamInterface<DoubleSignalCase> {};

TEST_P(TwoStopSignals, LeaveNoRunFolder) {
  EXPECT_EQ(RunAndSignal(150, {GetParam().signal, GetParam().signal}, false), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TwoStopSignals,
                         testing::Values(DoubleSignalCase{"INT", SIGINT},
                                         DoubleSignalCase{"TERM", SIGTERM},
                                         DoubleSignalCase{"HUP", SIGHUP}),
                         testing_support::CaseName{});

// A planted entry of a killed or of a live run, and whether the next run
// removes it.
struct Planted {
  const char* name;   // of the case
  const char* entry;  // the host name planted
  enum class Where { kRuntime, kStart, kData } where;
  enum class Kind { kFolder, kOpenFolder, kFile, kLink } kind;
  bool locked;   // a live process (this test) holds its lock
  bool removed;  // the next run removes it
};

class PlantedLeftover : public Leftovers, public testing::WithParamInterface<Planted> {
 protected:
  fs::path Folder(Planted::Where where) const {
    return where == Planted::Where::kRuntime ? Runtime()
           : where == Planted::Where::kStart ? Work()
                                             : DataFolder();
  }
};

TEST_P(PlantedLeftover, GoesOnlyWhenItsOwnerIsGone) {
  const Planted& p = GetParam();
  const fs::path entry = Folder(p.where) / p.entry;
  switch (p.kind) {
    case Planted::Kind::kFolder:
    case Planted::Kind::kOpenFolder:
      fs::create_directory(entry);
      fs::permissions(entry, p.kind == Planted::Kind::kFolder
                                 ? fs::perms::owner_all
                                 : fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
      std::ofstream(entry / "clock-1-1") << "0\n";
      break;
    case Planted::Kind::kFile:
      std::ofstream(entry) << "half a report";
      break;
    case Planted::Kind::kLink:
      fs::create_directory(scratch_.path() / "elsewhere");
      fs::permissions(scratch_.path() / "elsewhere", fs::perms::owner_all);
      fs::create_directory_symlink(scratch_.path() / "elsewhere", entry);
      break;
  }
  int lock = -1;
  if (p.locked) {
    lock = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, p.kind == Planted::Kind::kFile ? LOCK_EX : LOCK_SH), 0);
  }
  EXPECT_EQ(RunReport(), 0);
  if (lock >= 0) ::close(lock);
  EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !p.removed) << entry;
  if (p.kind == Planted::Kind::kLink) {
    EXPECT_TRUE(fs::exists(scratch_.path() / "elsewhere"));
  }
  // The run's own folder went with it.
  std::vector<std::string> runtime = Names(Runtime());
  std::erase(runtime, p.entry);
  EXPECT_EQ(runtime, std::vector<std::string>{});
}

using Where = Planted::Where;
using Kind = Planted::Kind;
INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedLeftover,
    testing::Values(
        Planted{"DeadRunFolder", "hmpc-run-Dead01", Where::kRuntime, Kind::kFolder, false, true},
        Planted{"LiveRunFolder", "hmpc-run-Live01", Where::kRuntime, Kind::kFolder, true, false},
        Planted{"FolderOthersMayRead", "hmpc-run-Open01", Where::kRuntime, Kind::kOpenFolder, false,
                false},
        Planted{"FileOfARunFolderName", "hmpc-run-File01", Where::kRuntime, Kind::kFile, false,
                false},
        Planted{"LinkOfARunFolderName", "hmpc-run-Link01", Where::kRuntime, Kind::kLink, false,
                false},
        Planted{"LongerName", "hmpc-run-Longer01", Where::kRuntime, Kind::kFolder, false, false},
        // Another program's folder of a like name (a test's tmux sockets).
        Planted{"OtherProgramsFolder", "hmpc-Other1", Where::kRuntime, Kind::kFolder, false, false},
        Planted{"DeadNewFileInStartFolder", ".hmpc-new-00112233445566aa", Where::kStart,
                Kind::kFile, false, true},
        Planted{"LiveNewFileInStartFolder", ".hmpc-new-00112233445566bb", Where::kStart,
                Kind::kFile, true, false},
        Planted{"DeadNewFileInDataFolder", ".hmpc-new-00112233445566cc", Where::kData, Kind::kFile,
                false, true},
        Planted{"LiveNewFileInDataFolder", ".hmpc-new-00112233445566dd", Where::kData, Kind::kFile,
                true, false},
        Planted{"FolderOfANewFileName", ".hmpc-new-00112233445566ee", Where::kStart, Kind::kFolder,
                false, false},
        Planted{"UsersOwnFile", "NEW-0011.TXT", Where::kStart, Kind::kFile, false, false}),
    testing_support::CaseName{});

}  // namespace
