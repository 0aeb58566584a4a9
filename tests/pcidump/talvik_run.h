// Runs HMTALVIK in process on a small PCI machine, with TALVIK.DAT beside the
// program on drive C: and both standard streams captured.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pcidump/main.h"
#include "tests/pcidump/pci_fixture.h"
#include "virtualpc/dos/dos.h"

namespace pci_fixture {

struct TalvikRun {
  int code = -1;
  std::string out, err;  // line ends as "\n"
  std::string outBytes;  // the DOS bytes of standard output
};

// Two vendors; the first name is 45 characters long.
inline constexpr char kSmallDatabase[] =
    "TALVIK ;<<-- signature - DO NOT CHANGE\n"
    "Vendor 1234 Forty-Five Character Vendor Name Of Test Co.\n"
    "  0001 First Test Device\n"
    "Vendor 8086 Intel\n"
    "  1237 82441FX host bridge\n";

// Runs the program with `args` after its own path and captures both streams.
inline TalvikRun RunTalvik(vpc::Dos& dos, std::vector<std::string> args,
                           const std::string& program = "C:\\TOOLS\\HMTALVIK.EXE") {
  args.insert(args.begin(), program);
  dos.SetCommandLine(args);
  dos.CaptureOutput();
  dos.ClearCaptured();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  TalvikRun run;
  run.code = talvik::TalvikMain(static_cast<int>(args.size()), argv.data());
  dos.FlushStreams();
  run.out = dos.OutputText();
  run.err = dos.ErrorText();
  run.outBytes = dos.CapturedOutput();
  return run;
}

class Talvik {
 public:
  explicit Talvik(const std::vector<Space>& spaces, const std::string& pciKeys = "",
                  const std::string& tables = "",
                  std::optional<std::string> database = std::string(kSmallDatabase))
      : pci_(spaces, pciKeys, tables) {
    std::filesystem::create_directories(pci_.folder() / "C" / "TOOLS");
    if (database) Write("TOOLS/TALVIK.DAT", *database);
    dos().Mount('C', pci_.folder() / "C");
  }

  vpc::Dos& dos() { return pci_.machine().dos(); }
  PciMachine& pci() { return pci_; }
  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(pci_.folder() / "C" / relative, std::ios::binary) << content;
  }

  // `args` are the parameters after the program's own path.
  TalvikRun Run(const std::vector<std::string>& args,
                const std::string& program = "C:\\TOOLS\\HMTALVIK.EXE") {
    return RunTalvik(dos(), args, program);
  }

 private:
  PciMachine pci_;
};

// HMTALVIK on a shipped machine profile, with the shipped TALVIK.DAT beside
// the program in C:\TOOLS.
class ProfileRun {
 public:
  explicit ProfileRun(const std::string& machineName)
      : machine_(vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / machineName)),
        scope_(*machine_) {
    std::filesystem::create_directories(drive_.path() / "TOOLS");
    std::filesystem::copy_file(testing_support::SourceDir() / "data" / "dos" / "TALVIK.DAT",
                               drive_.path() / "TOOLS" / "TALVIK.DAT");
    dos().Mount('C', drive_.path());
  }

  vpc::Machine& machine() { return *machine_; }
  vpc::Dos& dos() { return machine_->dos(); }
  TalvikRun Run(const std::vector<std::string>& args) { return RunTalvik(dos(), args); }

 private:
  std::unique_ptr<vpc::Machine> machine_;
  vpc::CurrentMachineScope scope_;
  testing_support::TempFolder drive_;
};

}  // namespace pci_fixture
