/*
 * Captures a host's hardware into a Draft in memory and writes that out as a profile folder.
 * RunCaptureCommand checks the command line, calls CaptureProfile and turns its result or
 * exception into messages and an exit code. The capture steps share the Draft and a CaptureFacts;
 * the latter gathers the secrets that Anonymize replaces, so that has to run after the last step
 * and before the TOML text is put together. Files go into a staging folder that is renamed into
 * place at the very end.
 */
#include "capture/capture.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace fs = std::filesystem;

namespace {

// Prefixes each line, not just the first, since an unmarked line of a longer comment would be read
// as TOML.
std::string Commented(const std::string& text) {
  std::string out;
  for (std::string_view line : Lines(text))
    out += line.empty() ? "#\n" : "# " + std::string(line) + "\n";
  return out;
}

// A profile name from the folder's name: letters, digits, '-', '_', '.'.
std::string ProfileName(const fs::path& folder) {
  std::string name = fs::absolute(folder).lexically_normal().filename().string();
  // A path with a trailing slash has an empty last component: "/tmp/my pc/" takes its name from
  // the parent path and becomes "my_pc". The root folder has no name either way and ends up as
  // "captured".
  if (name.empty())
    name = fs::absolute(folder).lexically_normal().parent_path().filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  return name.empty() ? "captured" : name;
}

std::string Description(const Host& host) {
  std::string vendor(Trim(host.ReadLine("/sys/class/dmi/id/sys_vendor").value_or("")));
  std::string product(Trim(host.ReadLine("/sys/class/dmi/id/product_name").value_or("")));
  // Trimming the joined text drops the blank left over when vendor or product is missing; with
  // both missing it is empty and "a PC" stands in.
  std::string machine =
      Trim(vendor + " " + product).empty() ? "a PC" : std::string(Trim(vendor + " " + product));
  std::string kernel(Trim(host.ReadLine("/proc/sys/kernel/osrelease").value_or("")));
  return "Captured from " + machine + (kernel.empty() ? "" : " under Linux " + kernel);
}

// Creates the parent folders first, as a draft's file name may include subfolders.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Cleared so that an error from an earlier call is not reported as the cause of this one.
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the test below.
  file.close();
  // The stream keeps no error code; the failed write(2) left it in errno.
  if (!file)
    throw std::runtime_error(path.string() + ": cannot write" +
                             (errno ? std::string(": ") + std::strerror(errno) : std::string()));
}

// A folder beside `folder` that the profile is written into and then renamed
// to `folder`, so that a failed capture leaves `folder` as it was.
class StagingFolder {
 public:
  // For "/srv/pc" the folder is "/srv/.pc.capture-" plus six characters chosen by mkdtemp. It
  // shares the target's parent because rename(2) cannot move a folder to another file system.
  explicit StagingFolder(const fs::path& folder) {
    const fs::path absolute = fs::absolute(folder).lexically_normal();
    fs::path beside = absolute.has_filename() ? absolute : absolute.parent_path();
    fs::create_directories(beside.parent_path());
    std::string pattern =
        (beside.parent_path() / ("." + beside.filename().string() + ".capture-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), beside.parent_path().string());
    path_ = pattern;
  }
  ~StagingFolder() {
    // The overload with an error code does not throw for a file system error, which matters in a
    // destructor that may run while another exception is passing.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }
  // Renames the staged folder to `folder` (an empty folder there is replaced).
  void Commit(const fs::path& folder) {
    // The mode a new folder gets (mkdtemp gives 0700).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path_.c_str(), 0777 & ~mask);
    // rename(2) replaces an empty folder but fails on one with content, so files that appeared
    // there since the first check are not overwritten.
    if (::rename(path_.c_str(), folder.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), folder.string());
    // An empty path tells the destructor that there is nothing left to remove.
    path_.clear();
  }

 private:
  fs::path path_;
};

}  // namespace

// The temporary Host lives until the inner call has returned.
Outcome CaptureProfile(const fs::path& root, const fs::path& folder, bool anonymize) {
  return CaptureProfile(Host(root), folder, anonymize);
}

// Works in three stages: capture into memory, build the TOML text, write through the staging
// folder. An exception in the first two leaves nothing on disk, one in the third lets the staging
// folder's destructor clean up.
Outcome CaptureProfile(const Host& host, const fs::path& folder, bool anonymize) {
  std::error_code error;
  // Checked before the capture starts, so that an unusable target is reported at once. A path that
  // does not exist passes.
  if (fs::exists(folder, error) &&
      !(fs::is_directory(folder, error) && fs::is_empty(folder, error)))
    throw std::runtime_error(folder.string() + ": exists and is not an empty folder");
  const fs::path& root = host.Root();
  Draft draft;
  CaptureFacts facts;
  facts.anonymize = anonymize;
  {
    // Held across all capture steps and released at the end of this block. A copied tree gets no
    // pin.
    std::optional<ProcessorPin> pin;
    if (host.IsLive()) pin.emplace();
    CapturePci(host, draft, facts);
    CaptureFirmware(host, draft, facts);
    CaptureSmbios(host, draft, facts);
    CaptureCmos(host, draft, facts);
    CaptureMemory(host, draft, facts);
    CaptureCpu(host, draft, facts);
    CaptureDisks(host, draft, facts);
    CaptureSecrets(host, facts);
  }
  // Changes the files and blocks of the draft in place, so it has to come before the blocks are
  // joined into the text below.
  if (anonymize) Anonymize(draft, facts);

  // No date: the same PC gives the same profile.
  std::string toml = "# Captured by `hmpc capture" + std::string(anonymize ? " --anonymize" : "") +
                     "`" + (host.IsLive() ? "" : " from the tree " + root.string()) +
                     ".\n# Each section says where its values came from; a value the host did\n"
                     "# not give is left out, and its comment names the default that stands.\n";
  if (anonymize)
    toml +=
        "# Serial numbers, MAC addresses, UUIDs, WWNs and disk signatures are replaced by\n"
        "# placeholders.\n";
  toml += "\n[machine]\nname = " + Quote(ProfileName(folder)) +
          "\ndescription = " + Quote(Description(host)) + "\n";
  for (const TomlBlock& block : draft.blocks) {
    toml += "\n";
    if (!block.comment.empty()) toml += Commented(block.comment);
    toml += block.body;
  }

  // The lists are copied out because the draft ends with this function.
  Outcome outcome;
  outcome.missing = draft.missing;
  outcome.used = draft.used;
  StagingFolder staging(folder);
  for (const auto& [name, bytes] : draft.files) {
    WriteFile(staging.path() / name, bytes);
    outcome.files.push_back(name);
  }
  WriteFile(staging.path() / "machine.toml", toml);
  outcome.files.push_back("machine.toml");
  // Reached only when all files were written; until here `folder` is as it was found.
  staging.Commit(folder);
  return outcome;
}

// Options and the folder may come in any order. The exit code tells the caller which stage failed:
// the command line, a refused host, or some other exception from the capture or the writing.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const char* usage = "Usage: hmpc capture [--anonymize] [--root DIR] DIR\n";
  fs::path root = "/";
  bool anonymize = false;
  std::vector<std::string> folders;
  // Turned off by "--", after which an argument is taken as a folder even if it starts with a
  // dash.
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      out << usage
          << "Capture the PC this runs on (run as root on x86 Linux) into the profile\n"
             "folder DIR, which must not exist or be empty. What the host does not give\n"
             "is left out (the virtual PC's default stands), said on standard error and\n"
             "as a comment in DIR/machine.toml; the profile runs all the same. DIR is\n"
             "written whole or not at all.\n\n"
             "  --anonymize  replace serial numbers, MAC addresses, UUIDs, disk WWNs and\n"
             "               signatures and the processor serial number by placeholders\n"
             "  --root DIR   read /sys, /proc and /dev under DIR instead of / (a copied tree)\n"
             "  --help       show this help\n\n"
             "Exit status: 0 captured, 64 wrong command line, 66 refused (the host does not\n"
             "give the processor or the memory size), 73 DIR could not be written.\n";
      return 0;
    } else if (options && arg == "--anonymize") {
      anonymize = true;
    } else if (options && (arg == "--root" || arg.rfind("--root=", 0) == 0)) {
      if (arg == "--root") {
        // Steps on to the option's value, so the loop does not see it again as a folder.
        if (++i == args.size()) {
          err << "hmpc capture: --root needs a folder\n" << usage;
          return kExitUsage;
        }
        root = args[i];
      } else {
        // "--root=" is 7 characters long. Nothing after it gives an empty root, which is caught
        // after the loop.
        root = arg.substr(7);
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      err << "hmpc capture: unrecognized option '" << arg << "'\n" << usage;
      return kExitUsage;
    } else {
      // A lone "-" also gets here, since an option needs more than one character.
      folders.push_back(arg);
    }
  }
  // The message below tests the same conditions in the same order, so folders[0] is read only when
  // there is one, and the last text is left for an empty root.
  if (folders.size() != 1 || folders[0].empty() || root.empty()) {
    err << "hmpc capture: "
        << (folders.empty()      ? "no profile folder given"
            : folders.size() > 1 ? "one profile folder only"
            : folders[0].empty() ? "the profile folder's name is empty"
                                 : "--root needs a folder")
        << "\n"
        << usage;
    return kExitUsage;
  }
  std::error_code error;
  // With an error code the call returns false instead of throwing, so a root that cannot be
  // examined gets the same message.
  if (!fs::is_directory(root, error)) {
    err << "hmpc capture: " << root.string() << ": not a folder\n";
    return kExitUsage;
  }
  Outcome outcome;
  try {
    outcome = CaptureProfile(root, folders[0], anonymize);
  } catch (const Refusal& refusal) {
    // Handled ahead of the general case to give a refused host its own exit code.
    err << "hmpc capture: refused, nothing written: " << refusal.what() << "\n";
    return kExitNoInput;
  } catch (const std::exception& failure) {
    err << "hmpc capture: " << failure.what() << "\n";
    return kExitCantCreate;
  }
  // Keeps each entry on one line of standard error even when its text holds line breaks.
  auto oneLine = [](std::string text) {
    for (char& c : text)
      if (c == '\n') c = ' ';
    return text;
  };
  for (const std::string& what : outcome.used)
    err << "hmpc capture: read " << oneLine(what) << "\n";
  // CaptureProfile lists machine.toml on each successful return, so the list has at least one
  // entry and the subtraction cannot wrap.
  const std::size_t dataFiles = outcome.files.size() - 1;
  err << "hmpc capture: wrote " << folders[0] << "/machine.toml and " << dataFiles
      << (dataFiles == 1 ? " data file\n" : " data files\n");
  // Last, so that it is what a user sees: every source that was not read.
  for (const std::string& what : outcome.missing)
    err << "hmpc capture: not captured: " << oneLine(what) << "\n";
  return 0;
}

}  // namespace capture
