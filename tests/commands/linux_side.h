// The Linux commands run from a work folder of their own, as a shell runs
// them, with their drives kept and their private run folders where a test
// sees whether they went.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_machine.h"

namespace testing_support_commands {

namespace fs = std::filesystem;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support::TempFolder;

class LinuxSide : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Work());
    fs::create_directories(Runtime());
  }
  fs::path Work() const { return scratch_.path() / "work"; }
  fs::path Kept() const { return scratch_.path() / "kept"; }
  // Where the runs make their private folders.
  fs::path Runtime() const { return scratch_.path() / "runtime"; }
  std::string Command(const std::string& name) const {
    return Quoted(testing_support::BinDir() / name);
  }
  // A shell command line run in the work folder, the drives kept; its
  // standard error joins its output.
  testing_support::CommandOutcome Shell(const std::string& line) const {
    return RunCommand("cd " + Quoted(Work()) + " && export HMPC_KEEP=" + Quoted(Kept()) +
                      " XDG_RUNTIME_DIR=" + Quoted(Runtime()) + " && (" + line + ")");
  }
  bool RunFoldersGone() const { return fs::is_empty(Runtime()); }
  TempFolder scratch_;
};

}  // namespace testing_support_commands
