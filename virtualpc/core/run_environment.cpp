/*
 * Checks the three variables in turn and returns the first complaint, so one bad setting hides
 * those after it. An empty variable counts as unset. The console name is compared with the list
 * the front-ends give, the printer is probed on the host without starting a program or creating a
 * file, and the text mode must be one of two words. RunOnMachine asks only in the first program of
 * a run.
 */
#include "virtualpc/core/run_environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "virtualpc/core/program.h"

namespace vpc {
namespace {

namespace fs = std::filesystem;

std::string Value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The regular-file test matters because a folder usually has execute permission too. With the
// error_code overload a missing file gives false instead of an exception.
bool Executable(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

// A printer command's program must be found where the shell would look.
bool ProgramFound(const std::string& program) {
  // A name with a slash is taken as a path and skips PATH, as in the shell.
  if (program.find('/') != std::string::npos) return Executable(program);
  std::istringstream path(Value("PATH"));
  // An empty entry stands for the current folder: "/bin::/usr/bin" tries /bin, then ".", then
  // /usr/bin.
  for (std::string folder; std::getline(path, folder, ':');)
    if (Executable(fs::path(folder.empty() ? "." : folder) / program)) return true;
  return false;
}

std::optional<std::string> PrinterProblem(const std::string& printer) {
  const std::string prefix = "HMPC_PRINTER=" + printer + ": ";
  if (printer.starts_with("|")) {
    // Only the first word is checked: for "| lpr -P x" that is lpr, and its arguments are left
    // alone.
    std::istringstream words(printer.substr(1));
    std::string program;
    if (!(words >> program)) return prefix + "no command after \"|\"";
    if (!ProgramFound(program)) return prefix + "no program " + program + " to print through";
    return std::nullopt;
  }
  // A file LPT1 appends to: it must be a writable file, or creatable.
  std::error_code error;
  fs::path file = printer;
  if (fs::is_directory(file, error)) return prefix + "is a directory";
  if (fs::exists(file, error)) {
    if (::access(file.c_str(), W_OK) != 0) return prefix + std::strerror(errno);
    return std::nullopt;
  }
  // A bare name such as out.txt has no parent path, so the current folder is checked.
  fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (!fs::is_directory(folder, error)) return prefix + "no folder " + folder.string();
  if (::access(folder.c_str(), W_OK) != 0)
    return prefix + "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RunEnvironmentProblem() {
  if (std::string console = Value("HMPC_CONSOLE"); !console.empty()) {
    std::string known;
    bool found = false;
    for (const std::string& choice : ConsoleFrontEndChoices()) {
      // No early exit on a match, since the message needs the complete list.
      found |= choice == console;
      known += (known.empty() ? "" : ", ") + choice;
    }
    if (!found) return "HMPC_CONSOLE=" + console + ": expected one of " + known;
  }
  if (std::string printer = Value("HMPC_PRINTER"); !printer.empty())
    if (auto problem = PrinterProblem(printer)) return problem;
  if (std::string text = Value("HMPC_TEXT"); !text.empty() && text != "dos" && text != "unix")
    return "HMPC_TEXT=" + text + ": expected dos or unix";
  return std::nullopt;
}

bool DosTextWanted() { return Value("HMPC_TEXT") == "dos"; }

}  // namespace vpc
