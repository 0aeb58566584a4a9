/*
 * Collects a host's hardware description in memory and then writes it out as a profile folder.
 * RunCaptureCommand parses the arguments and calls CaptureProfile, which passes one Draft and one
 * CaptureFacts through the capture steps, lets Anonymize edit the draft if asked, and builds
 * machine.toml from the draft's blocks. The target folder is checked before the captures and first
 * written after them, so a step that throws leaves it untouched. Failures travel as exceptions up
 * to RunCaptureCommand, which turns them into an exit code; missing sources are only reported.
 */
#include "capture/capture.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace fs = std::filesystem;

namespace {

// An empty line becomes a bare "#", so no trailing space is written.
std::string Commented(const std::string& text) {
  std::string out;
  for (std::string_view line : Lines(text))
    out += line.empty() ? "#\n" : "# " + std::string(line) + "\n";
  return out;
}

// A profile name from the folder's name: letters, digits, '-', '_', '.'.
std::string ProfileName(const fs::path& folder) {
  std::string name = fs::absolute(folder).lexically_normal().filename().string();
  // A path that ends in a slash has an empty last component, so "/tmp/box/" takes its name from
  // the parent path, "box"; "." becomes absolute and ends up the same way.
  if (name.empty())
    name = fs::absolute(folder).lexically_normal().parent_path().filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  // The root folder has no name at either try and falls back to "captured".
  return name.empty() ? "captured" : name;
}

// Each source may be absent: the outer Trim removes the joining space when only vendor or product
// is known, and the kernel part is dropped when empty.
std::string Description(const Host& host) {
  std::string vendor(Trim(host.ReadLine("/sys/class/dmi/id/sys_vendor").value_or("")));
  std::string product(Trim(host.ReadLine("/sys/class/dmi/id/product_name").value_or("")));
  std::string machine =
      Trim(vendor + " " + product).empty() ? "a PC" : std::string(Trim(vendor + " " + product));
  std::string kernel(Trim(host.ReadLine("/proc/sys/kernel/osrelease").value_or("")));
  return "Captured from " + machine + (kernel.empty() ? "" : " under Linux " + kernel);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // Draft file names can hold a subfolder, as in "disks/sda-mbr.bin", which has to exist before
  // the stream opens.
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only then, such
  // as on a full disk.
  file.close();
  if (!file) throw std::runtime_error(path.string() + ": cannot write");
}

}  // namespace

Outcome CaptureProfile(const fs::path& root, const fs::path& folder, bool anonymize) {
  return CaptureProfile(Host(root), folder, anonymize);
}

Outcome CaptureProfile(const Host& host, const fs::path& folder, bool anonymize) {
  std::error_code error;
  if (fs::exists(folder, error) &&
      !(fs::is_directory(folder, error) && fs::is_empty(folder, error)))
    throw std::runtime_error(folder.string() + ": exists and is not an empty folder");
  const fs::path& root = host.Root();
  Draft draft;
  CaptureFacts facts;
  // Set before the steps run, because CaptureDisks reads it to patch serial numbers inside the
  // identification words.
  facts.anonymize = anonymize;
  // The order matters: CaptureCmos uses facts.extendedKb and CaptureDisks uses facts.pci, so the
  // steps that supply these facts come first.
  CapturePci(host, draft, facts);
  CaptureFirmware(host, draft, facts);
  CaptureSmbios(host, draft, facts);
  CaptureMemory(host, draft, facts);
  CaptureCmos(host, draft, facts);
  CaptureCpu(host, draft, facts);
  CaptureDisks(host, draft, facts);
  CaptureSecrets(host, facts);
  // Runs once all secrets and all blocks are collected, since it makes a single pass over the
  // draft.
  if (anonymize) Anonymize(draft, facts);

  std::time_t now = std::time(nullptr);
  char date[32];
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &tm);
  std::string toml = "# Captured by `hmpc capture" + std::string(anonymize ? " --anonymize" : "") +
                     "` on " + date + (host.IsLive() ? "" : " from the tree " + root.string()) +
                     ".\n# Each section says where its values came from.\n";
  if (anonymize)
    toml += "# Serial numbers, MAC addresses and UUIDs are replaced by placeholders.\n";
  toml += "\n[machine]\nname = " + Quote(ProfileName(folder)) +
          "\ndescription = " + Quote(Description(host)) + "\n";
  // A block may have an empty body; it then leaves only its comment in the file.
  for (const TomlBlock& block : draft.blocks) {
    toml += "\n";
    if (!block.comment.empty()) toml += Commented(block.comment);
    toml += block.body;
  }

  Outcome outcome;
  outcome.missing = draft.missing;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error(folder.string() + ": " + error.message());
  for (const auto& [name, bytes] : draft.files) {
    WriteFile(folder / name, bytes);
    outcome.files.push_back(name);
  }
  // Written last, and listed last, so the command can report the data files as the list's size
  // less one.
  WriteFile(folder / "machine.toml", toml);
  outcome.files.push_back("machine.toml");
  return outcome;
}

// Returns at the first wrong option or at --help; the capture starts only once exactly one folder
// and an existing root are known.
int RunCaptureCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const char* usage = "Usage: hmpc capture [--anonymize] [--root DIR] DIR\n";
  fs::path root = "/";
  bool anonymize = false;
  std::vector<std::string> folders;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" every argument is a folder, even one that starts with a dash.
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      out << usage
          << "Capture the PC this runs on (run as root on x86 Linux) into the profile\n"
             "folder DIR, which must not exist or be empty. What the host does not give\n"
             "is said on standard error and as a comment in DIR/machine.toml; the\n"
             "profile runs all the same.\n\n"
             "  --anonymize  replace serial numbers, MAC addresses and UUIDs by placeholders\n"
             "  --root DIR   read /sys, /proc and /dev under DIR instead of / (a copied tree)\n"
             "  --help       show this help\n\n"
             "Exit status: 0 captured, 64 wrong command line, 73 DIR could not be written.\n";
      return 0;
    } else if (options && arg == "--anonymize") {
      anonymize = true;
    } else if (options && (arg == "--root" || arg.rfind("--root=", 0) == 0)) {
      if (arg == "--root") {
        // The option consumes the next argument, so the loop index moves here too.
        if (++i == args.size()) {
          err << "hmpc capture: --root needs a folder\n" << usage;
          return kExitUsage;
        }
        root = args[i];
      } else {
        root = arg.substr(7);
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here, as it is only one character long; it counts as a folder
      // name.
      err << "hmpc capture: unrecognized option '" << arg << "'\n" << usage;
      return kExitUsage;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 1) {
    err << "hmpc capture: "
        << (folders.empty() ? "no profile folder given" : "one profile folder only") << "\n"
        << usage;
    return kExitUsage;
  }
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    err << "hmpc capture: " << root.string() << ": not a folder\n";
    return kExitUsage;
  }
  try {
    Outcome outcome = CaptureProfile(root, folders[0], anonymize);
    for (const std::string& what : outcome.missing) {
      // Line breaks are flattened so that each missing source stays one line on the error stream.
      std::string line = what;
      for (char& c : line)
        if (c == '\n') c = ' ';
      err << "hmpc capture: not captured: " << line << "\n";
    }
    err << "hmpc capture: wrote " << folders[0] << "/machine.toml and " << outcome.files.size() - 1
        << " data files\n";
  } catch (const std::exception& failure) {
    err << "hmpc capture: " << failure.what() << "\n";
    return kExitCantCreate;
  }
  return 0;
}

}  // namespace capture
