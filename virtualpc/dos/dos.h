// The virtual DOS: drives mapped onto host folders, DOS names (upper case,
// 8.3, aliases such as PROGRA~1), files and text streams, the standard
// streams, environment, command line, date and time, the printer LPT1 and
// the command interpreter. Character devices such as the ASPI manager's
// SCSIMGR$ belong to their device models; the DOS refuses the others.
//
// The platform functions of platform/dos.h talk to the Dos model of the
// current machine. Tests reach it with `machine.Find<vpc::Dos>()` and set it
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

namespace vpc {

// The drive that reaches the rest of the host file system: Z:\ is "/".
inline constexpr char kHostDrive = 'Z';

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
  // Mounts drive `letter` (A to Z, either case) on a host folder; replaces an
  // earlier mount of the letter. Its current directory becomes the root.
  void Mount(char letter, const std::filesystem::path& hostFolder);
  void Unmount(char letter);
  // The host folder of a drive, or nothing when the letter is not mounted.
  std::optional<std::filesystem::path> DriveFolder(char letter) const;

  // The host file or folder a DOS path names (existing or not: the last part
  // may be a new name). Nothing when the path is invalid, leaves no drive, or
  // an intermediate folder does not exist.
  std::optional<std::filesystem::path> HostPath(std::string_view dosPath) const;
  // The DOS path of a host file or folder ("Z:\\WORK\\MAIN\\HMINFO.EXE"),
  // through the mounted drive with the longest matching folder; aliases are
  // used for host names that are not valid 8.3 names.
  std::string DosPath(const std::filesystem::path& hostPath) const;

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

  // --- Printer LPT1 -----------------------------------------------------------
  // Everything written to LPT1 goes to a host file (appended), to the
  // standard input of a host command, or into a string (tests). With no
  // target the printer is off line and PrinterWrite fails.
  void SetPrinterFile(const std::filesystem::path& file);
  void SetPrinterCommand(const std::string& command);
  void CapturePrinter();
  void SetPrinterOffline();
  const std::string& PrinterOutput() const;

  // --- Command interpreter ----------------------------------------------------
  // Runs a command line as COMMAND.COM /C does; the exit code of the last
  // program, or 1 when a program was not found ("Bad command or file name"
  // on the error stream).
  int RunCommandLine(std::string_view commandLine);
  // Internal state shared by the implementation files.
  struct State;
  State& state() { return *state_; }

 private:
  void ClosePrinter();
  std::uint64_t PinnedSeconds() const;

  std::vector<std::string> parameters_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<State> state_;
};

// The Dos model of the current machine (created by AttachDos).
Dos& CurrentDos();

}  // namespace vpc
