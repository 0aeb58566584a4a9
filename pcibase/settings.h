// HMTALVIK's run settings from the command line, and the configuration-space
// image of the function being reported (both held in the run state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvik {

enum class AccessMechanism { kPciBios, kMechanism1, kMechanism2 };

struct RunSettings {
  bool verbose = false;  // -v
  bool terse = false;    // -t
  // Any -b flag bypasses the BIOS; the mechanism number (1 or 2) counts only then.
  bool biosBypassed = false;
  int mechanismNumber = 1;
  // The path every configuration access takes, set once the flags are read.
  AccessMechanism accessMechanism = AccessMechanism::kPciBios;
  std::string programDirectory = ".";
  int lastBus = 0;  // from PCI BIOS detection; 255 without a BIOS and with -b
};

// The run's settings, written during start-up and read-only afterwards.
RunSettings& Settings();
// "<programDirectory>/<name>": a data file beside the program.
std::string ProgramFilePath(std::string_view name);
// The path the bypass flag and the mechanism number choose.
AccessMechanism ChosenMechanism(const RunSettings& settings);

inline constexpr std::size_t kConfigSpaceSize = 256;
// The configuration space of the function being reported.
std::uint8_t* ConfigImage();

// Little-endian fields of an image; bytes past offset 255 read as 0, so a
// field near the end of the space never reaches outside the image.
std::uint8_t ImageByte(const std::uint8_t* image, std::size_t offset);
std::uint16_t ImageWord(const std::uint8_t* image, std::size_t offset);
std::uint32_t ImageDword(const std::uint8_t* image, std::size_t offset);

}  // namespace talvik
