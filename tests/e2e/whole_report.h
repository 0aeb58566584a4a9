// One whole HMINFO run on a profile, with the DOS date and time pinned: as a
// process of its own, or inside the calling process (HMINFO in process, the
// programs it starts as their own processes).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "report/flow.h"
#include "report/state.h"
#include "tests/support/test_machine.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos.h"

namespace whole_report {

namespace fs = std::filesystem;

// The profile in `folder` copied with the DOS date and time pinned (where it
// leaves them to the host clock), so that the header line repeats from run
// to run.
inline fs::path PinnedProfile(const fs::path& folder, const testing_support::TempFolder& scratch) {
  fs::path copy = scratch.path() / "machines" / folder.filename();
  fs::create_directories(copy.parent_path());
  fs::copy(folder, copy, fs::copy_options::recursive);
  std::string toml = testing_support::ReadHostFile(copy / "machine.toml");
  if (toml.find("\n[dos]\n") == std::string::npos && toml.rfind("[dos]\n", 0) != 0) {
    toml += "\n[dos]\ndate = \"1999-06-15\"\ntime = \"10:20:30\"\n";
  } else if (toml.find("\ndate = ") == std::string::npos) {
    std::size_t section = toml.find("[dos]\n") + 6;
    toml.insert(section, "date = \"1999-06-15\"\ntime = \"10:20:30\"\n");
  }
  std::ofstream(copy / "machine.toml", std::ios::binary | std::ios::trunc) << toml;
  return copy;
}

// A folder holding the DOS tools, as a technician runs HMINFO from it: the
// SCSI tool is looked for in the current directory.
inline fs::path ToolsFolder(const testing_support::TempFolder& scratch) {
  fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  testing_support::LinkKit(work);
  return work;
}

struct Report {
  int exitCode = -1;
  std::string output;  // what the run showed (process runs only)
  std::string file;    // HMINFO.TXT as written
};

// A shipped profile (machines/NAME) or a test profile (TestProfile below),
// which pins its own clock.
struct ProfileCase {
  std::string name;
  bool shipped = true;
};

inline void PrintTo(const ProfileCase& profile, std::ostream* out) { *out << profile.name; }

inline fs::path ShippedProfile(const std::string& name) {
  return testing_support::SourceDir() / "machines" / name;
}

// "HMINFO.EXE HMINFO.TXT /NOVIEW" as a process of its own, on a copy of the
// profile in `folder` pinned, or (`pinnedCopy` false) on it where it lies.
inline Report RunReportOn(const fs::path& folder, bool pinnedCopy = true) {
  testing_support::TempFolder scratch;
  fs::path machine = pinnedCopy ? PinnedProfile(folder, scratch) : folder;
  fs::path work = ToolsFolder(scratch);
  auto run = testing_support::RunCommand("cd " + testing_support::Quoted(work) +
                                         " && HMPC_MACHINE=" + testing_support::Quoted(machine) +
                                         " ./HMINFO.EXE HMINFO.TXT /NOVIEW </dev/null");
  return {run.exitCode, run.output, testing_support::ReadHostFile(work / "HMINFO.TXT")};
}

// A test profile of tests/fixtures/e2e names the default profile's data
// files by relative paths: it runs from a copy of the default profile, its
// paths made the copy's own (a profile reads no file outside its folder).
inline fs::path TestProfile(const std::string& name, const testing_support::TempFolder& scratch) {
  fs::path copy = scratch.path() / "machines" / name;
  fs::create_directories(copy.parent_path());
  fs::copy(ShippedProfile("default"), copy, fs::copy_options::recursive);
  std::string toml = testing_support::ReadHostFile(testing_support::SourceDir() / "tests" /
                                                   "fixtures" / "e2e" / name / "machine.toml");
  const std::string shipped = "../../../../machines/default/";
  for (std::size_t at; (at = toml.find(shipped)) != std::string::npos;)
    toml.erase(at, shipped.size());
  std::ofstream(copy / "machine.toml", std::ios::binary | std::ios::trunc) << toml;
  return copy;
}

inline Report RunReport(const ProfileCase& profile) {
  if (profile.shipped) return RunReportOn(ShippedProfile(profile.name));
  testing_support::TempFolder scratch;
  return RunReportOn(TestProfile(profile.name, scratch), false);
}

// The same run with HMINFO's flow in this process, from a fresh run state;
// the machine, the working directory and the environment the programs it
// starts inherit are this process's for the run's length.
inline Report RunReportInProcess(const std::string& profile) {
  testing_support::TempFolder scratch;
  fs::path machine = PinnedProfile(ShippedProfile(profile), scratch);
  fs::path work = ToolsFolder(scratch);
  const fs::path home = fs::current_path();
  fs::current_path(work);
  ::setenv("HMPC_MACHINE", machine.c_str(), 1);
  {
    // Parameter 0, the program's own DOS path, as the command interpreter
    // hands it to a program it starts.
    auto probe = vpc::Machine::FromFolder(machine);
    ::setenv("HMPC_PROGRAM", probe->dos().DosPath(work / "HMINFO.EXE").c_str(), 1);
  }
  hminfo::ResetReportState();
  std::string program = (work / "HMINFO.EXE").string();
  std::string reportName = "HMINFO.TXT", option = "/NOVIEW";
  char* argv[] = {program.data(), reportName.data(), option.data(), nullptr};
  int code = vpc::RunDosProgram(3, argv, [](int, char**) -> int { hminfo::RunHminfo(); });
  ::unsetenv("HMPC_MACHINE");
  ::unsetenv("HMPC_PROGRAM");
  fs::current_path(home);
  return {code, "", testing_support::ReadHostFile(work / "HMINFO.TXT")};
}

}  // namespace whole_report
