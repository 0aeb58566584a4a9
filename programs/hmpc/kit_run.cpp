#include "programs/hmpc/kit_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "virtualpc/core/program.h"

extern char** environ;

namespace hmpc {
namespace {

namespace fs = std::filesystem;

// The kit's folder: where the hminfo beside this hmpc leads (build/dos, or
// lib/hmpc/dos when installed). Its HMTALVIK has no TALVIK.DAT beside it, so
// it prints the IDs of every function.
fs::path KitFolder() {
  fs::path self = vpc::OwnExecutable();
  std::error_code error;
  fs::path hminfo = fs::canonical(self.parent_path() / "hminfo", error);
  if (error || self.empty())
    throw KitRunError(69, "cannot find hminfo beside " + self.string() + " (is hmpc installed?)");
  return hminfo.parent_path();
}

class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hmpc-inventory-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw KitRunError(73, "cannot make a temporary folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `program` in `folder` with `extra` added to the environment, its
// standard output to `output` and its standard error to `errors` (each
// /dev/null when empty). Returns the exit status.
int Run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
        const std::vector<std::string>& extra, const fs::path& output, const fs::path& errors) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& set : extra)
      if (text.substr(0, text.find('=') + 1) == set.substr(0, set.find('=') + 1)) replaced = true;
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw KitRunError(71, "cannot start " + program.string());
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out =
        open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err =
        open(errors.empty() ? "/dev/null" : errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw KitRunError(71, "lost " + program.string());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

KitRun RunKitOnProfile(const fs::path& profile) {
  fs::path kit = KitFolder();
  std::error_code error;
  fs::path machine = fs::absolute(profile, error);
  TempFolder folder;
  std::vector<std::string> extra = {"HMPC_MACHINE=" + machine.string()};
  // What HMINFO and the HMTALVIK it starts say on the screen (a kit without
  // TALVIK.DAT says so every time) matters only when the run fails: then its
  // last line goes with the error.
  fs::path screen = folder.path() / "screen.txt";
  int status = Run(kit / "HMINFO.EXE", {"HMINFO.TXT", "/NOVIEW"}, folder.path(), extra, "", screen);
  KitRun run;
  run.report = ReadAll(folder.path() / "HMINFO.TXT");
  if (status != 0 || run.report.empty()) {
    std::string said = ReadAll(screen);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    said.erase(0, said.find_last_of('\n') == std::string::npos ? 0 : said.find_last_of('\n') + 1);
    throw KitRunError(status == 78 ? 78 : 70,
                      "HMINFO on " + machine.string() + " wrote no report (exit status " +
                          std::to_string(status) + ")" + (said.empty() ? "" : ": " + said));
  }
  extra.push_back("HMPC_TEXT=dos");
  fs::path listing = folder.path() / "PCI.TXT";
  status = Run(kit / "HMTALVIK.EXE", {"-t", "*"}, folder.path(), extra, listing, "");
  if (status != 0)
    throw KitRunError(70, "HMTALVIK on " + machine.string() + " failed (exit status " +
                              std::to_string(status) + ")");
  run.listing = ReadAll(listing);
  return run;
}

}  // namespace hmpc
