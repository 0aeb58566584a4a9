// Assembling the virtual DOS from the profile, the writable view of the
// drives for a program run, what a child process inherits from its parent,
// and the INT 0x21 device calls (the ASPI manager's SCSIMGR$).
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "virtualpc/core/attach.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos_state.h"

#ifndef HMPC_DOS_DIR
#define HMPC_DOS_DIR ""
#endif

namespace vpc {
namespace {

struct ProfileDrive {
  char letter = 0;
  std::optional<std::filesystem::path> folder;
};

// What the profile says, kept for the program run that follows assembly.
struct DosSettings : Device {
  std::vector<ProfileDrive> drives;
  std::string currentDirectory;
};

// The DOS tools folder: beside the running program when it is one of ours,
// else the build's.
std::filesystem::path ToolsFolder() {
  std::filesystem::path folder = OwnExecutable().parent_path();
  std::error_code error;
  for (const char* program : {"HMINFO.EXE", "HMTALVIK.EXE"})
    if (std::filesystem::exists(folder / program, error)) return folder;
  return HMPC_DOS_DIR;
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
        table.Fail("environment", "expected \"NAME=value\" entries, got \"" + entry + "\"");
      dos.SetEnv(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
  settings.currentDirectory = table.String("current_directory", "");
}

void ReadPrinter(const ProfileTable& table, Dos& dos) {
  auto file = table.String("file");
  auto command = table.String("command");
  if (file && command) table.Fail("command", "give either file or command, not both");
  if (file) dos.SetPrinterFile(*file);
  if (command) dos.SetPrinterCommand(*command);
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

// The folder of one profile's writable drives: under HMPC_STATE, else under
// the user's state folder, one folder per profile, so that runs on two
// profiles never share a drive C:.
std::filesystem::path StateFolder(const Profile& profile) {
  std::filesystem::path base;
  if (const char* chosen = std::getenv("HMPC_STATE"); chosen && *chosen)
    base = chosen;
  else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    base = std::filesystem::path(xdg) / "hmpc";
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "state" / "hmpc";
  else
    base = std::filesystem::temp_directory_path() / ("hmpc-state-" + std::to_string(::getuid()));
  std::string name = std::filesystem::absolute(profile.Folder()).lexically_normal().filename();
  if (name.empty())
    name = std::filesystem::absolute(profile.Folder()).lexically_normal().parent_path().filename();
  return base / (name.empty() ? std::string("machine") : name);
}

// The drives of a top-level run: copies of the profile's drive folders
// under the state folder, brought up to date with the profile at every
// start and kept afterwards, so that a run never changes the profile and the
// user finds what was written.
void MountWritableView(Machine& machine, Dos& dos, const DosSettings& settings) {
  std::filesystem::path folder = StateFolder(machine.profile());
  std::vector<ProfileDrive> drives = settings.drives;
  bool hasC = false;
  for (const ProfileDrive& drive : drives) hasC |= drive.letter == 'C';
  if (!hasC) drives.push_back({'C', std::nullopt});  // temporary files go to C:\ .
  for (const ProfileDrive& drive : drives) {
    std::filesystem::path view =
        folder / (std::string("drive_") + static_cast<char>(drive.letter - 'A' + 'a'));
    std::error_code error;
    std::filesystem::create_directories(view, error);
    if (!error && drive.folder)
      std::filesystem::copy(
          *drive.folder, view,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::update_existing,
          error);
    if (error)
      std::fprintf(stderr, "virtual PC: drive %c: in %s: %s\n", drive.letter, view.c_str(),
                   error.message().c_str());
    dos.Mount(drive.letter, view);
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

void ApplyCurrentDirectory(Dos& dos, const DosSettings& settings) {
  if (!settings.currentDirectory.empty() && dos.SetCurrentDirectory(settings.currentDirectory))
    return;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!error) dos.SetCurrentDirectory(dos.DosPath(cwd));
}

}  // namespace

// [dos]      date = "2002-03-04", time = "05:06:07", current_directory = "C:\\",
//            environment = ["WINDIR=C:\\WINDOWS", ...]
// [[drive]]  letter = "C", folder = "drive_c"
// [printer]  file = "lpt1.txt" or command = "lpr"; HMPC_PRINTER overrides
void AttachDos(Machine& machine) {
  Dos& dos = machine.Add(std::make_unique<Dos>());
  DosSettings& settings = machine.Add(std::make_unique<DosSettings>());
  dos.state().clock = &machine.clock();
  ProfileTable root = machine.profile().Root();

  dos.SetEnv("COMSPEC", "C:\\COMMAND.COM");
  dos.SetEnv("PROMPT", "$P$G");
  if (std::string tools = dos.DosPath(ToolsFolder()); !tools.empty()) dos.SetEnv("PATH", tools);

  for (const ProfileTable& drive : root.TableArray("drive")) {
    std::string letter = drive.String("letter", "");
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
      drive.Fail("letter", "expected one drive letter, A to Z");
    ProfileDrive entry{static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))),
                       drive.Folder("folder")};
    for (const ProfileDrive& other : settings.drives)
      if (other.letter == entry.letter) drive.Fail("letter", "drive mounted twice");
    if (entry.folder) dos.Mount(entry.letter, *entry.folder);
    settings.drives.push_back(entry);
  }
  if (auto table = root.Table("dos")) ReadDosTable(*table, dos, settings);
  if (auto table = root.Table("printer")) ReadPrinter(*table, dos);
  if (const char* printer = std::getenv("HMPC_PRINTER"); printer && *printer) {
    if (printer[0] == '|')
      dos.SetPrinterCommand(printer + 1);
    else
      dos.SetPrinterFile(printer);
  }
  ApplyCurrentDirectory(dos, settings);

  machine.interrupts().Add(0x21, DosInterrupt);
}

std::vector<std::string> DosCommandLine(Machine& machine, int argc, char** argv) {
  Dos& dos = *machine.Find<Dos>();
  const DosSettings& settings = *machine.Find<DosSettings>();
  // A child of our command interpreter sees its parent's drives, current
  // directory and environment; a top-level run gets the writable view.
  if (const char* drives = std::getenv("HMPC_DRIVES")) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) dos.Unmount(letter);
    for (const std::string& line : Lines(drives))
      if (line.size() > 2 && line[1] == '=') dos.Mount(line[0], line.substr(2));
  } else {
    MountWritableView(machine, dos, settings);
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

void FlushDosStreams(Machine& machine) {
  if (Dos* dos = machine.Find<Dos>()) dos->FlushStreams();
}

}  // namespace vpc
