// Larger machine profiles for the benchmarks, made from the configuration
// spaces a real PC's profile holds: its host bridge on bus 0, PCI-to-PCI
// bridges copied from its own bridge, each opening a bus of up to 256 copies
// of its endpoint functions (eight a device).
#pragma once

#include <cstddef>
#include <filesystem>

namespace bench {

// Copies the profile folder `source` to `target` and replaces its PCI dump
// (pci/lspci-xxx.txt) and resource lists (pci/resources.txt) by ones of
// `functions` functions (at least 3). Throws std::runtime_error when the
// source holds no host bridge, no PCI-to-PCI bridge or no endpoint.
void WriteLargeProfile(const std::filesystem::path& source, std::size_t functions,
                       const std::filesystem::path& target);

// The same with the functions spread thin: the host bridge and `buses` - 1
// bridges fill bus 0, and each bus behind them holds a few endpoints, one a
// device, among empty device numbers (`functions` - `buses` endpoints in
// all, at most 32 a bus).
void WriteSparseProfile(const std::filesystem::path& source, std::size_t functions,
                        std::size_t buses, const std::filesystem::path& target);

}  // namespace bench
