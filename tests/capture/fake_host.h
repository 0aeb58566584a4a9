// A host tree (/sys, /proc, /dev as the kernel shows them) made from one of
// the captured PCs, for the capture to read under a root prefix: what the
// guest's kernel showed, placed where a kernel shows it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "capture/host.h"

namespace capture_testing {

// Builds the tree of capture `name` (tests/captures/<name>) under `root`.
void BuildFakeHost(const std::string& name, const std::filesystem::path& root);

// The tree of a capture with its processor: the identification leaves that
// the guest's instruction returned (no file can stand in for an instruction).
class CapturedHost : public capture::Host {
 public:
  CapturedHost(const std::string& name, const std::filesystem::path& root);
  std::optional<capture::CpuidValues> Cpuid(std::uint32_t leaf) const override;

 private:
  std::map<std::uint32_t, capture::CpuidValues> leaves_;
};

// Every file under `folder`, as bytes one after the other.
std::string FolderBytes(const std::filesystem::path& folder);

// Writes `bytes` at `offset` of `file` (made, and grown sparse, as needed).
void WriteAt(const std::filesystem::path& file, std::uint64_t offset, const std::string& bytes);

}  // namespace capture_testing
