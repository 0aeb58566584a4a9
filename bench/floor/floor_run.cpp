// The floor of a whole run's process structure: a program that parses one
// TOML file (a machine profile) and starts three copies of itself one after
// another, each of which parses the file too, as HMINFO starts HMTALVIK,
// HMSYSLIS and ASPI-ID.
#include <spawn.h>
#include <sys/wait.h>
#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: floor_run FILE.toml\n");
    return 2;
  }
  try {
    toml::table table = toml::parse_file(argv[1]);
    if (table.empty()) return 1;
  } catch (const toml::parse_error& error) {
    std::fprintf(stderr, "floor_run: %s\n", error.what());
    return 1;
  }
  if (argc > 2 && std::strcmp(argv[2], "child") == 0) return 0;
  for (int copy = 0; copy < 3; ++copy) {
    char child[] = "child";
    char* childArgv[] = {argv[0], argv[1], child, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, childArgv, environ) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
