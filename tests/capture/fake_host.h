// A host tree (/sys, /proc, /dev as the kernel shows them) made from one of
// the captured PCs, for the capture to read under a root prefix: what the
// guest's kernel showed, placed where a kernel shows it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "capture/host.h"
#include "tests/support/test_machine.h"

namespace capture_testing {

// Builds the tree of capture `name` (tests/captures/<name>) under `root`;
// the processor's leaves as the listing a copied tree holds.
void BuildFakeHost(const std::string& name, const std::filesystem::path& root);

// A host tree made from the pc-p2 capture, in a scratch folder of its own
// that also takes the profiles captured from it.
class PentiumTwoTree : public testing::Test {
 protected:
  void SetUp() override { BuildFakeHost("pc-p2", root()); }
  std::filesystem::path root() const { return scratch_.path() / "root"; }
  std::filesystem::path out(const std::string& name) const { return scratch_.path() / name; }

 private:
  testing_support::TempFolder scratch_;
};

// Every file under `folder`, as bytes one after the other.
std::string FolderBytes(const std::filesystem::path& folder);

// Writes `file` (and its folders) to hold `bytes`.
void Write(const std::filesystem::path& file, const std::string& bytes);

// Writes `bytes` at `offset` of `file` (made, and grown sparse, as needed).
void WriteAt(const std::filesystem::path& file, std::uint64_t offset, const std::string& bytes);

}  // namespace capture_testing
