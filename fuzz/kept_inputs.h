// The inputs kept for a fuzz target: its seed corpus (fuzz/corpus/<target>)
// and the inputs it once failed on (fuzz/regressions/<target>), for the tests
// that replay them in the normal suite.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hmpc_fuzz {

struct KeptInput {
  std::filesystem::path file;
  std::string bytes;
};

inline std::vector<KeptInput> KeptInputs(const std::filesystem::path& fuzzFolder,
                                         const std::string& target) {
  std::vector<KeptInput> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    std::filesystem::path folder = fuzzFolder / kind / target;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.push_back({entry.path(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
  return inputs;
}

}  // namespace hmpc_fuzz
