// Assembling the virtual DOS from the profile: the drives a run sees (the
// kit overlaid by the folder the run started from, the dumper's folder
// overlaid by the user's data folder, a private view of each profile
// drive), what a child process inherits from its parent, and the INT 0x21
// device calls (the ASPI manager's SCSIMGR$).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "virtualpc/core/attach.h"
#include "virtualpc/core/data_file.h"
#include "virtualpc/core/folder_handle.h"
#include "virtualpc/core/folder_listing.h"
#include "virtualpc/core/host_write_fault.h"
#include "virtualpc/core/machine_folders.h"
#include "virtualpc/core/program.h"
#include "virtualpc/core/real_path.h"
#include "virtualpc/core/signals.h"
#include "virtualpc/disk/scsi_bus.h"
#include "virtualpc/dos/dos_state.h"
#include "virtualpc/dos/leftovers.h"
#include "virtualpc/dos/run_folder.h"
#include "virtualpc/dos/staged_writes.h"

#ifndef HMPC_DOS_DIR
#define HMPC_DOS_DIR ""
#endif

namespace vpc {
namespace {

namespace fs = std::filesystem;

using DosSettings = Dos::State::RunSetup;

bool HasFile(const fs::path& folder, const char* name) {
  std::error_code error;
  return fs::is_regular_file(folder / name, error);
}

// The kit: the folder of HMINFO.EXE (the running program's own folder or,
// for the dumper in its TALVIK folder, the one above), else the build's.
fs::path KitFolder() {
  fs::path folder = OwnExecutable().parent_path();
  if (!folder.empty()) {
    if (HasFile(folder, "HMINFO.EXE")) return folder;
    if (HasFile(folder.parent_path(), "HMINFO.EXE")) return folder.parent_path();
    if (HasFile(folder, "HMTALVIK.EXE")) return folder;
  }
  return HMPC_DOS_DIR;
}

// The user's data folder for what the dumper keeps (a merged TALVIK.DAT).
fs::path DumperDataFolder() {
  fs::path data = UserDataFolder();
  return data.empty() ? data : data / "TALVIK";
}

// The programs of the kit: the executables and batch files of its folder
// and the dumper's.
void AddKitPrograms(Dos& dos, const fs::path& kit) {
  for (const fs::path& folder : {kit, kit / "TALVIK"}) dos.AddKitFolder(folder);
}

// True when `dosPath` names a drive of the profile ("C:\\TOOLS"), not the
// programs' Y: or Z: nor a letter that is not mounted.
bool OnProfileDrive(const Dos& dos, const std::string& dosPath) {
  char letter = SplitDosPath(dosPath).drive;
  return letter != 0 && letter != kWorkDrive && letter != kDumperDrive &&
         dos.Layers(letter).has_value();
}

bool ParseNumbers(const std::string& text, char separator, int (&out)[3]) {
  if (std::sscanf(text.c_str(), separator == '-' ? "%d-%d-%d" : "%d:%d:%d", &out[0], &out[1],
                  &out[2]) != 3)
    return false;
  return text.find_first_not_of("0123456789-:") == std::string::npos;
}

void ReadDosTable(const ProfileTable& table, Dos& dos, DosSettings& settings) {
  if (auto date = table.String("date")) {
    int d[3] = {0, 0, 0};
    bool parsed = ParseNumbers(*date, '-', d);
    std::chrono::year_month_day day{std::chrono::year{d[0]},
                                    std::chrono::month{static_cast<unsigned>(parsed ? d[1] : 0)},
                                    std::chrono::day{static_cast<unsigned>(parsed ? d[2] : 0)}};
    if (!parsed || !day.ok() || d[0] < 1980 || d[0] > 2099)
      table.Fail("date", "expected a date \"YYYY-MM-DD\" between 1980 and 2099");
    dos.PinDate(d[0], d[1], d[2]);
  }
  if (auto time = table.String("time")) {
    int t[3] = {0, 0, 0};
    if (!ParseNumbers(*time, ':', t) || t[0] < 0 || t[0] > 23 || t[1] < 0 || t[1] > 59 ||
        t[2] < 0 || t[2] > 59)
      table.Fail("time", "expected a time \"HH:MM:SS\"");
    dos.PinTime(t[0], t[1], t[2]);
  }
  if (auto environment = table.StringArray("environment")) {
    for (const std::string& entry : *environment) {
      std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0)
        table.Fail("environment", "expected \"NAME=value\" entries, got " + QuotedText(entry));
      dos.SetEnv(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
  if (auto folder = table.String("current_directory")) {
    if (!OnProfileDrive(dos, *folder))
      table.Fail("current_directory",
                 "expected a folder on a drive of the profile, such as \"C:\\\"");
    settings.currentDirectory = *folder;
  }
}

// A profile's printer is a DOS file on the profile's own drives: a plain
// name, which lands in the profile's current directory (else C:\), or a
// full path on one of its drives. What a profile names never reaches the
// user's folders (Z:, Y:); only the user's own HMPC_PRINTER may name a host
// file or command.
void ReadPrinter(const ProfileTable& table, Dos& dos, const DosSettings& settings) {
  if (table.Has("command"))
    table.Fail("command", "a profile cannot name a host command; HMPC_PRINTER='|command' can");
  if (auto file = table.String("file")) {
    DosPathParts path = SplitDosPath(*file);
    const bool plain = path.drive == 0 && !path.absolute && path.parts.size() == 1;
    const bool onProfileDrive = path.drive != 0 && path.absolute && OnProfileDrive(dos, *file);
    if ((!plain && !onProfileDrive) || path.parts.empty() || !NormalizeDosName(path.parts.back()) ||
        DeviceNamed(path.parts.back()) != DosDevice::kNone)
      table.Fail("file",
                 "expected a DOS file name such as \"PRINTER.TXT\", or a path on a drive of the "
                 "profile");
    std::string folder = settings.currentDirectory.empty() ? "C:\\" : settings.currentDirectory;
    if (folder.back() != '\\') folder += '\\';
    dos.SetPrinterDosFile(plain ? folder + *file : *file);
  }
}

// INT 0x21 device calls that no device model took: opening a character
// device (AX=0x3D00) whose driver is not loaded finds no file, and IOCTL
// (AH=0x44) or close (AH=0x3E) of a handle that no driver owns is refused.
// Device models (the ASPI manager's SCSIMGR$) answer before this.
bool DosInterrupt(Registers& r) {
  if (r.ax() == 0x3D00) {
    r.SetAx(kDosFileNotFound);
  } else if (r.ah() == 0x44 || r.ah() == 0x3E) {
    r.SetAx(kDosInvalidHandle);
  } else {
    return false;
  }
  r.carry = true;
  return true;
}

// The canonical form of an existing path, as the kernel resolves it; `error`
// set when it cannot be resolved.
fs::path Resolved(const fs::path& path, std::error_code& error) {
  std::string real;
  int failure = 0;
  if (RealPath(path.native(), real, failure)) return real;
  error.assign(failure, std::generic_category());
  return {};
}

// True when `path` lies below `base`.
bool Within(const fs::path& path, const fs::path& base) {
  auto relative = path.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

// Whether this process may read each of `files` (names in the open folder
// `fd`), looked at together: in a folder of thousands, a few threads share
// the looks (the check makes one for every file of the drive).
std::vector<char> ReadableFiles(int fd, const std::vector<const char*>& files) {
  std::vector<char> readable(files.size());
  ShareLooks(files.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) readable[i] = ::faccessat(fd, files[i], R_OK, 0) == 0;
  });
  return readable;
}

// Checks the entries of the open folder `fd` (host path `path`) and of the
// folders below it, depth first in listing order; `refuse` names the first
// entry DOS cannot show as it is. Each look goes relative to the folder's
// handle, and the listing's type spares one for plain files and folders.
// The names each folder held go into `walked`, for the drive's listings.
template <class Refuse>
void CheckDriveEntries(int fd, const std::string& path, const fs::path& root, const Refuse& refuse,
                       std::span<char> block,
                       std::unordered_map<std::string, WalkedFolder>& walked) {
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat self {};
  const bool stamped = ::fstat(fd, &self) == 0;
  // Every name first: the plain files among them are looked at together.
  WalkedFolder names(self);
  // One block serves the whole walk: a folder's names are all read before
  // the walk goes below it.
  const int readFailure = ForEachListed(
      fd, block, [&](const char* name, unsigned char type) { names.Add(name, type); });
  std::vector<const char*> items, files;
  items.reserve(names.types.size());
  for (std::size_t i = 0, at = 0; i < names.types.size(); ++i) {
    items.push_back(names.names.c_str() + at);
    if (names.types[i] == DT_REG) files.push_back(items.back());
    at = names.names.find('\0', at) + 1;
  }
  const std::vector<char> readable = ReadableFiles(fd, files);
  std::size_t file = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* name = items[i];
    // Its path, for a refusal or a look below it: most entries need none.
    auto entry = [&] { return path + "/" + name; };
    unsigned char type = names.types[i];
    if (type == DT_REG) {
      if (!readable[file++]) refuse(entry(), "a file that cannot be read");
      continue;
    }
    struct stat info {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) refuse(entry(), "cannot be read");
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
      if (type == DT_REG) {
        if (::faccessat(fd, name, R_OK, 0) != 0) refuse(entry(), "a file that cannot be read");
        continue;
      }
    }
    // A folder the listing names as one needs no second look.
    if (type == DT_DIR)
      info.st_mode = S_IFDIR;
    else if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      refuse(entry(), "cannot be read");
    if (S_ISLNK(info.st_mode)) {
      std::error_code error;
      fs::path target = fs::canonical(entry(), error);
      if (error) refuse(entry(), "a host link that leads nowhere");
      if (!Within(target, root) && target != root) refuse(entry(), "a host link out of the drive");
      if (::stat(target.c_str(), &info) != 0) refuse(entry(), "cannot be read");
      if (S_ISDIR(info.st_mode)) continue;  // its folder is checked where it lies
    }
    if (S_ISDIR(info.st_mode)) {
      if (::faccessat(fd, name, R_OK | X_OK, 0) != 0)
        refuse(entry(), "a folder that cannot be read");
      const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (sub < 0) refuse(entry(), std::generic_category().message(errno));
      CheckDriveEntries(sub, entry(), root, refuse, block, walked);
    } else if (!S_ISREG(info.st_mode)) {
      refuse(entry(), "neither a file nor a folder");
    } else if (::faccessat(fd, name, R_OK, 0) != 0) {
      refuse(entry(), "a file that cannot be read");
    }
  }
  if (readFailure != 0) refuse(path, std::generic_category().message(readFailure));
  if (stamped) {
    names.Finish();
    walked.insert_or_assign(path, std::move(names));
  }
}

// Refuses a drive folder outside the profile folder, and one holding an
// entry DOS cannot show as it is (a dangling link, a link out of the
// drive, a FIFO or device, a file or folder that cannot be read), rather
// than running on a part of the drive.
std::unordered_map<std::string, WalkedFolder> CheckDriveFolder(const ProfileTable& table,
                                                               const fs::path& profileFolder,
                                                               const fs::path& folder) {
  std::error_code error;
  fs::path root = Resolved(folder, error);
  fs::path profile = Resolved(profileFolder, error);
  if (error || !Within(root, profile))
    table.Fail("folder", "the drive's folder must lie inside the profile folder");
  auto refuse = [&](const fs::path& entry, const std::string& why) {
    table.Fail("folder", entry.lexically_relative(profile).string() + ": " + why);
  };
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) refuse(root, std::generic_category().message(errno));
  std::unordered_map<std::string, WalkedFolder> walked;
  const std::unique_ptr<char[]> block(new char[kFolderListingBlock]);
  CheckDriveEntries(fd, root.native(), root, refuse, {block.get(), kFolderListingBlock}, walked);
  return walked;
}

// The drives of the profile: private views of their folders, so that a run
// sees the profile as it is now and never changes it, and two runs never
// see each other's files. C: is there even when the profile has no drives
// (temporary files go to its root).
void MountProfileDrives(const ProfileTable& root, const Profile& profile, Dos& dos) {
  static unsigned views = 0;
  const std::string view = "view-" + std::to_string(::getpid()) + "-" + std::to_string(++views);
  std::set<char> letters;
  const bool child = std::getenv("HMPC_CHILD") != nullptr;
  for (const ProfileTable& drive : root.TableArray("drive")) {
    std::string letter = drive.String("letter", "");
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
      drive.Fail("letter", "expected one drive letter, A to Z");
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    if (upper == kWorkDrive || upper == kDumperDrive)
      drive.Fail("letter", "Y: and Z: show the programs' folders");
    if (!letters.insert(upper).second) drive.Fail("letter", "drive mounted twice");
    std::optional<fs::path> folder = drive.Folder("folder");
    std::unordered_map<std::string, WalkedFolder> walked;
    if (folder && !child) walked = CheckDriveFolder(drive, profile.Folder(), *folder);
    DriveLayers layers;
    if (folder) layers.lower = *folder;
    layers.privateUpper = true;
    layers.viewName = view + "/drive_" + static_cast<char>(std::tolower(upper));
    dos.MountLayers(upper, layers);
    // What the check read serves the drive's first listings.
    DriveOf(dos.state(), upper)->walked = std::move(walked);
  }
  if (!letters.count('C')) {
    DriveLayers layers;
    layers.privateUpper = true;
    layers.viewName = view + "/drive_c";
    dos.MountLayers('C', layers);
  }
}

// The kit at Z:, seen through the folder the run was started from: the
// programs find the kit's files beside them and in the current directory,
// and what they write lands in the user's folder, never above it. The
// dumper's folder at Y:, where a merged name database goes to the user's
// data folder; the kit itself is never written.
void MountKit(Dos& dos, DosSettings& settings) {
  fs::path kit = KitFolder();
  std::error_code error;
  std::optional<fs::path> staged = StagedKitWrites();
  fs::path start = staged ? *staged : fs::current_path(error);
  if (error) {
    settings.startFolderMissing = true;
    settings.startFolderError = error.message();
    start.clear();
  }
  dos.MountLayers(kWorkDrive, DriveLayers{kit, start, false, false, {}});
  if (fs::is_directory(kit / "TALVIK", error)) {
    fs::path data = DumperDataFolder();
    if (data.empty()) settings.dataFolderProblem = NoDataFolderReason();
    dos.MountLayers(kDumperDrive, DriveLayers{kit / "TALVIK", data, false, true, {}});
  }
  AddKitPrograms(dos, kit);
}

// How `folder` and `other` (both canonical) overlap: "is", "lies inside",
// "holds", or nothing.
const char* Overlap(const fs::path& folder, const fs::path& other) {
  if (folder == other) return "is";
  auto below = [](const fs::path& path, const fs::path& base) {
    const fs::path relative = path.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
  };
  if (below(folder, other)) return "lies inside";
  if (below(other, folder)) return "holds";
  return nullptr;
}

// The folder HMPC_KEEP names, links resolved as far as it exists, once it
// is known to lie apart from everything a run reads or keeps elsewhere: the
// profile, the kit, the user's data folder and the root. Refused
// (RunSettingError) before anything is made.
fs::path KeepFolderChecked(Machine& machine, const fs::path& chosen) {
  const std::string shown = "HMPC_KEEP=" + chosen.string();
  struct stat info {};
  if (::lstat(chosen.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      ::stat(chosen.c_str(), &info) != 0) {
    std::error_code ignored;
    throw RunSettingError(shown + " is a link to " + fs::read_symlink(chosen, ignored).string() +
                          ", which does not exist");
  }
  std::error_code error;
  fs::path folder = fs::weakly_canonical(fs::absolute(chosen, error), error);
  if (error) throw RunSetupError("HMPC_KEEP folder " + chosen.string() + ": " + error.message());
  if (folder == folder.root_path())
    throw RunSettingError(shown + " is the root folder; name a folder of its own");
  const std::pair<const char*, fs::path> apart[] = {
      {"the machine profile", machine.profile().Folder()},
      {"the DOS tools folder", KitFolder()},
      {"the data folder", UserDataFolder()}};
  for (const auto& [what, path] : apart) {
    if (path.empty()) continue;
    fs::path other = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) continue;
    if (const char* overlap = Overlap(folder, other))
      throw RunSettingError(shown + " " + overlap + " " + what + " " + other.string() +
                            "; a kept folder lies apart from it");
  }
  return folder;
}

constexpr const char* kKeptProfile = ".hmpc-profile";
constexpr const char* kKeptRecords = ".hmpc-view";

// HMPC_KEEP: the private views of the run's drives are kept in `folder`
// (drive_c, ...), continued by later runs that name it. Each holds only
// what runs wrote, over the profile as it is then: it never goes stale. A
// kept folder belongs to one profile.
fs::path KeepView(Machine& machine, Dos& dos, const fs::path& chosen) {
  std::error_code error;
  fs::path folder = KeepFolderChecked(machine, chosen);
  // Only the folder itself is made: the one above it (a HOME, say) must be there.
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::exists(status) && !fs::is_directory(fs::status(folder, error)))
    throw RunSetupError("HMPC_KEEP folder " + chosen.string() + ": not a folder");
  if (!fs::exists(status) && !fs::is_directory(folder.parent_path(), error))
    throw RunSetupError("HMPC_KEEP folder " + chosen.string() + ": no folder " +
                        folder.parent_path().string() + " to make it in");
  error.clear();
  if (!fs::exists(status)) fs::create_directory(folder, error);
  if (!error) folder = fs::canonical(folder, error);
  if (error) throw RunSetupError("HMPC_KEEP folder " + chosen.string() + ": " + error.message());
  std::string profile = fs::weakly_canonical(fs::absolute(machine.profile().Folder())).string();
  std::string owner = ReadPrivateFile(folder / kKeptProfile);
  if (!owner.empty() && owner != profile + "\n")
    throw RunSetupError(
        "HMPC_KEEP folder " + folder.string() +
        " keeps the drives of another profile: " + owner.substr(0, owner.size() - 1));
  if (owner.empty() && !WritePrivateFile(folder / kKeptProfile, profile + "\n"))
    throw RunSetupError("cannot write in " + KeptPlace(folder) + ": " + std::strerror(errno));
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<DriveLayers> layers = dos.Layers(letter);
    if (!layers || !layers->privateUpper) continue;
    layers->upper = folder / (std::string("drive_") + static_cast<char>(std::tolower(letter)));
    layers->makeUpper = true;
    dos.MountLayers(letter, *layers);
  }
  RunRecords().Load(ReadPrivateFile(folder / kKeptRecords));
  return folder;
}

// What programs of killed runs were writing afresh in the folders a run
// writes to and outlives it (the start folder, the data folder, a kept
// view), once their writers are gone.
void RemoveAbandonedNewFilesOfDrives(Dos& dos) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<DriveLayers> layers = dos.Layers(letter);
    if (layers && !layers->upper.empty() && !InRunFolder(layers->upper))
      RemoveAbandonedNewFiles(layers->upper);
  }
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The profile's current directory, else the root of Z:, the folder the run
// was started from.
void ApplyCurrentDirectory(Dos& dos, const DosSettings& settings) {
  if (!settings.currentDirectory.empty() && dos.SetCurrentDirectory(settings.currentDirectory))
    return;
  dos.SetCurrentDirectory(std::string{kWorkDrive, ':', '\\'});
}

}  // namespace

// [dos]      date = "2002-03-04", time = "05:06:07", current_directory = "C:\\",
//            environment = ["WINDIR=C:\\WINDOWS", ...]
// [[drive]]  letter = "C", folder = "drive_c"
// [printer]  file = "PRINTER.TXT" (a DOS file); HMPC_PRINTER (a host file or
//            "|command") overrides
Dos& AttachDos(Machine& machine, ScsiBus* aspiManager) {
  Dos& dos = machine.Add(std::make_unique<Dos>());
  DosSettings& settings = dos.state().runSetup;
  dos.state().clock = &machine.clock();
  ProfileTable root = machine.profile().Root();

  dos.SetEnv("COMSPEC", "C:\\COMMAND.COM");
  dos.SetEnv("PROMPT", "$P$G");
  MountKit(dos, settings);
  dos.SetEnv("PATH", std::string{kWorkDrive, ':', '\\'});
  MountProfileDrives(root, machine.profile(), dos);
  if (auto table = root.Table("dos")) ReadDosTable(*table, dos, settings);
  if (auto table = root.Table("printer")) ReadPrinter(*table, dos, settings);
  if (const char* printer = std::getenv("HMPC_PRINTER"); printer && *printer) {
    if (printer[0] == '|')
      dos.SetPrinterCommand(printer + 1);
    else
      dos.SetPrinterFile(printer);
  }
  ApplyCurrentDirectory(dos, settings);

  if (aspiManager != nullptr) AddAspiManagerServices(machine, *aspiManager);
  machine.interrupts().Add(0x21, DosInterrupt);
  return dos;
}

std::vector<std::string> DosCommandLine(Machine& machine, int argc, char** argv,
                                        RunFolderMade folder) {
  Dos& dos = machine.dos();
  DosSettings& settings = dos.state().runSetup;
  // A child of our command interpreter sees its parent's drives, current
  // directory and environment; a top-level run starts its own.
  if (const char* drives = std::getenv("HMPC_DRIVES")) {
    MountDrivesFromText(dos, drives);
    if (const char* records = std::getenv("HMPC_RECORDS"))
      RunRecords().Load(ReadPrivateFile(records));
    if (const char* locked = std::getenv("HMPC_LOCKED"))
      for (const std::string& line : Lines(locked)) dos.state().lockedFolders.insert(line);
  } else {
    if (settings.startFolderMissing)
      throw RunSetupError("cannot use the folder the run was started from: " +
                          settings.startFolderError);
    if (folder == RunFolderMade::kAtStart) RunFolder();
    if (const char* keep = std::getenv("HMPC_KEEP"); keep && *keep)
      settings.keptView = KeepView(machine, dos, keep);
    RemoveAbandonedNewFilesOfDrives(dos);
  }
  if (const char* cwd = std::getenv("HMPC_DOS_CWD"); !(cwd && dos.SetCurrentDirectory(cwd)))
    ApplyCurrentDirectory(dos, settings);
  if (const char* environment = std::getenv("HMPC_DOS_ENV")) {
    for (const auto& [name, value] : std::map<std::string, std::string>(dos.Environment()))
      dos.SetEnv(name, "");
    for (const std::string& line : Lines(environment))
      if (std::size_t equals = line.find('='); equals != std::string::npos && equals > 0)
        dos.SetEnv(line.substr(0, equals), line.substr(equals + 1));
  }

  std::vector<std::string> parameters;
  const char* program = std::getenv("HMPC_PROGRAM");
  parameters.push_back(program && *program ? std::string(program) : dos.DosPath(OwnExecutable()));
  for (int i = 1; i < argc; ++i) parameters.push_back(argv[i]);
  dos.SetCommandLine(parameters);
  return parameters;
}

void EndDosRun(Machine& machine) {
  Dos& dos = machine.dos();
  const DosSettings& settings = dos.state().runSetup;
  if (StopSignal() != 0 || HostWriteFault()) dos.AbandonUnfinishedFiles();
  dos.FlushStreams();
  // What the run's programs recorded goes back to the parent, or into the
  // kept view.
  if (const char* records = std::getenv("HMPC_RECORDS");
      records && std::getenv("HMPC_DRIVES") && RunRecords().changed())
    WriteRunFile(records, RunRecords().Serialize());
  if (!settings.keptView.empty() &&
      !WritePrivateFile(settings.keptView / kKeptRecords,
                        RunRecords().Serialize(settings.keptView.string())))
    NoteHostWriteFault(KeptPlace(settings.keptView), errno);
}

}  // namespace vpc
