// A merge of Debian's pci.ids into the name database, killed with SIGKILL
// at random moments, 500 times: TALVIK.DAT is always the old database or
// the whole merged one, never a part, and TALVIK.BAK always the old one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

#include "tests/merge/pci_ids_list.h"
#include "tests/support/test_machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::TempFolder;

const fs::path kDumper = testing_support::DosDir() / "TALVIK" / "HMTALVIK.EXE";

// Starts "HMTALVIK.EXE -m PCI.LST" in `work` with the user's data folder
// `data`; its process id.
pid_t StartMerge(const fs::path& work, const fs::path& data, const fs::path& temporary) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (!text.starts_with("XDG_") && !text.starts_with("TMPDIR=")) environment.emplace_back(text);
  }
  environment.push_back("XDG_DATA_HOME=" + data.string());
  environment.push_back("TMPDIR=" + temporary.string());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = kDumper.string(), flag = "-m", list = "PCI.LST";
  char* argv[] = {program.data(), flag.data(), list.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(MergeKill, DatabaseIsOldOrWholeAfterAnyKill) {
  std::optional<std::string> list = pci_ids::AsTavrinsList();
  if (!list) GTEST_SKIP() << "Debian's pci.ids is not installed";
  TempFolder scratch;
  fs::path source = scratch.Write("PCI.LST", *list);
  fs::path temporary = scratch.path() / "tmp";
  fs::create_directories(temporary);
  const std::string old = ReadHostFile(kDumper.parent_path() / "TALVIK.DAT");

  // One whole merge: the result to expect, and how long it takes.
  fs::path reference = scratch.path() / "reference";
  fs::create_directories(reference);
  fs::create_hard_link(source, reference / "PCI.LST");
  auto start = std::chrono::steady_clock::now();
  pid_t pid = StartMerge(reference, reference / "data", temporary);
  ASSERT_GT(pid, 0);
  int status = Wait(pid);
  auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const fs::path names = fs::path("hmpc") / "TALVIK";
  const std::string merged = ReadHostFile(reference / "data" / names / "TALVIK.DAT");
  ASSERT_GT(merged.size(), old.size() * 10);
  // The backup is the old database copied as a DOS text stream.
  std::string backupOfOld;
  for (char c : old) backupOfOld += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(ReadHostFile(reference / "data" / names / "TALVIK.BAK"), backupOfOld);

  constexpr int kKills = 500;
  const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  // Kills spread over the whole run, a little past its end as the machine
  // is busier now.
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(duration) * 3 / 2;
  std::atomic<int> next{0}, cutDatabase{0}, cutBackup{0}, stayedOld{0}, whole{0}, notRecovered{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937_64 random{static_cast<std::uint64_t>(w) * 7919u + 17u};
      fs::path work = scratch.path() / ("w" + std::to_string(w));
      fs::create_directories(work);
      fs::create_hard_link(source, work / "PCI.LST");
      fs::path data = work / "data";
      bool lastStayedOld = false;
      while (next++ < kKills) {
        std::error_code ignored;
        fs::remove_all(data, ignored);
        pid_t child = StartMerge(work, data, temporary);
        if (child <= 0) continue;
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, window.count())(random)));
        ::kill(child, SIGKILL);
        Wait(child);
        // Absent, the database is the kit's: the old one.
        fs::path database = data / names / "TALVIK.DAT", backup = data / names / "TALVIK.BAK";
        std::string now = fs::exists(database) ? ReadHostFile(database) : old;
        lastStayedOld = now == old;
        if (now == merged)
          ++whole;
        else if (now == old)
          ++stayedOld;
        else
          ++cutDatabase;
        if (fs::exists(backup) && ReadHostFile(backup) != backupOfOld) ++cutBackup;
      }
      // After a kill that left the old database, the next merge runs
      // through and gives the whole one, with the old one as its backup.
      if (!lastStayedOld) return;
      pid_t child = StartMerge(work, data, temporary);
      if (child > 0) Wait(child);
      if (ReadHostFile(data / names / "TALVIK.DAT") != merged ||
          ReadHostFile(data / names / "TALVIK.BAK") != backupOfOld)
        ++notRecovered;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cutDatabase.load(), 0);
  EXPECT_EQ(cutBackup.load(), 0);
  EXPECT_EQ(notRecovered.load(), 0);
  EXPECT_EQ(stayedOld + whole + cutDatabase, kKills);
  // Both outcomes happen, so the kills did land during the merge.
  EXPECT_GT(stayedOld.load(), 0);
  EXPECT_GT(whole.load(), 0);
  RecordProperty("old", stayedOld.load());
  RecordProperty("whole", whole.load());
}

}  // namespace
