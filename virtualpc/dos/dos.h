// The virtual DOS: drives mapped onto host folders, DOS names (upper case,
// 8.3, aliases such as PROGRA~1), files and text streams, the standard
// streams, environment, command line, date and time, the printer LPT1 and
// the command interpreter. The standard devices (NUL, CON, PRN, AUX, ...)
// are its own; other character devices such as the ASPI manager's SCSIMGR$
// belong to their device models; the DOS refuses the others.
//
// The platform functions of platform/dos.h talk to the Dos model of the
// current machine. Tests reach it with `machine.dos()` and set it
// up directly: mount temporary folders, set the command line, capture the
// standard streams and the printer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/dos/drive_view.h"

namespace vpc {

// What a run sees of the host (see README, "Drives"): Z:\ is the kit's
// folder overlaid by the folder the run was started from, where writes go;
// Y:\ the dumper's folder of the kit overlaid by the user's data folder;
// the profile's drives are views of their folders private to the run.
inline constexpr char kWorkDrive = 'Z';
inline constexpr char kDumperDrive = 'Y';

// Where a standard output or error stream goes.
enum class StreamTarget {
  kHost,     // the host file descriptor (1 or 2); CP437 shown as UTF-8 on a terminal
  kCapture,  // a string kept by the model (tests); the DOS bytes unchanged
  kConsole,  // the virtual screen, as DOS writes through CON
};

class Dos : public Device {
 public:
  Dos();
  ~Dos() override;

  // --- Drives ---------------------------------------------------------------
  // Mounts drive `letter` (A to Z, either case) on a host folder, read and
  // written in place; replaces an earlier mount of the letter. Its current
  // directory becomes the root.
  void Mount(char letter, const std::filesystem::path& hostFolder);
  // Mounts a drive that joins a lower and an upper host folder.
  void MountLayers(char letter, DriveLayers layers);
  void Unmount(char letter);
  // The host folder of a drive (its upper one, else its lower one), or
  // nothing when the letter is not mounted.
  std::optional<std::filesystem::path> DriveFolder(char letter) const;
  std::optional<DriveLayers> Layers(char letter) const;

  // The host file or folder a DOS path names now: where it is read from, or
  // for a name that does not exist yet, where a file of that name would be
  // written. Nothing when the path is invalid, leaves no drive, or an
  // intermediate folder does not exist. (The host path of a report a run
  // wrote: HostPath of its DOS name while the machine lives.) A device
  // name (NUL, CON, ...) has none.
  std::optional<std::filesystem::path> HostPath(std::string_view dosPath) const;
  // The DOS path of a host file or folder ("Z:\\TALVIK\\HMTALVIK.EXE"),
  // through the mounted drive with the longest matching folder; aliases are
  // used for host names that are not valid 8.3 names. Empty when no drive
  // shows it.
  std::string DosPath(const std::filesystem::path& hostPath) const;

  // The programs a command line may start (host executables and batch
  // files): the kit's, and those a test adds.
  void AddKitProgram(const std::filesystem::path& host);
  // Adds the executables and batch files (.EXE, .COM, .BAT) of `folder`,
  // listed at the first IsKitProgram.
  void AddKitFolder(const std::filesystem::path& folder);
  bool IsKitProgram(const std::filesystem::path& host) const;

  // Current drive and directory, as a full DOS path ("C:\\TOOLS"). Setting
  // one that does not exist is refused (false).
  bool SetCurrentDirectory(std::string_view dosPath);
  std::string CurrentDirectory() const;

  // --- Program run ------------------------------------------------------------
  // Parameter 0 is the program's DOS path, then the parameters.
  void SetCommandLine(std::vector<std::string> parameters);
  const std::vector<std::string>& CommandLine() const { return parameters_; }

  // The DOS environment (names upper case). SetEnv with an empty value
  // removes the variable.
  void SetEnv(std::string_view name, std::string_view value);
  std::string GetEnv(std::string_view name) const;
  const std::map<std::string, std::string>& Environment() const { return environment_; }

  // Date and time: the host clock unless pinned (profile [dos] date/time).
  void PinDate(int year, int month, int day);
  void PinTime(int hour, int minute, int second);
  void UnpinDateTime();
  DosDate Date() const;
  DosTime Time() const;

  // --- Standard streams -------------------------------------------------------
  // Output and error go to the host descriptors by default. CaptureOutput()
  // sends both to strings (the DOS bytes: "\n" written as CR LF).
  void SetOutputTarget(StreamTarget target);
  void SetErrorTarget(StreamTarget target);
  void CaptureOutput() {
    SetOutputTarget(StreamTarget::kCapture);
    SetErrorTarget(StreamTarget::kCapture);
  }
  const std::string& CapturedOutput() const;  // DOS bytes
  const std::string& CapturedError() const;
  // The captured text with each CR LF turned into "\n".
  std::string OutputText() const;
  std::string ErrorText() const;
  void ClearCaptured();
  // Standard input read from a string instead of host descriptor 0.
  void SetInputText(std::string bytes);
  // Sends redirected standard streams to DOS files (the command interpreter
  // and its children use this); nullptr restores the target set above.
  void RedirectOutput(DosFile* file);
  void RedirectInput(DosFile* file);
  // Writes out what the standard streams hold back (end of a program run).
  void FlushStreams();
  // A program stopped half way: the files it was writing afresh stay
  // unfinished, so that their old contents stay in place when they close.
  void AbandonUnfinishedFiles();

  // --- Printer LPT1 -----------------------------------------------------------
  // Everything written to LPT1 goes to a host file (appended), to a DOS
  // file (a profile's printer), to the standard input of a host command
  // (the user's HMPC_PRINTER), or into a string (tests). With no target the
  // printer is off line and PrinterWrite fails.
  void SetPrinterFile(const std::filesystem::path& file);
  void SetPrinterDosFile(const std::string& dosPath);
  void SetPrinterCommand(const std::string& command);
  void CapturePrinter();
  void SetPrinterOffline();
  const std::string& PrinterOutput() const;
  // The DOS file of a profile's printer once something was printed to it;
  // empty otherwise (another printer, or nothing printed).
  std::string PrintedDosFile() const;

  // --- Command interpreter ----------------------------------------------------
  // Runs a command line as COMMAND.COM /C does; the exit code of the last
  // program, or 1 when a program was not found ("Bad command or file name"
  // on the error stream).
  int RunCommandLine(std::string_view commandLine);
  // Internal state shared by the implementation files.
  struct State;
  State& state() { return *state_; }

 private:
  // Adds the programs of a folder AddKitFolder named.
  void ListKitFolder(const std::filesystem::path& folder) const;
  void ClosePrinter();
  std::uint64_t PinnedSeconds() const;

  std::vector<std::string> parameters_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<State> state_;
};

// The Dos model of the current machine (created by AttachDos).
Dos& CurrentDos();

}  // namespace vpc
