// Program-wide state of HMTALVIK.
#include "pcibase/settings.h"

namespace talvik {
namespace {
RunSettings runSettings;
std::uint8_t configImage[kConfigSpaceSize];
}  // namespace

RunSettings& Settings() { return runSettings; }

std::string ProgramFilePath(std::string_view name) {
  return runSettings.programDirectory + "/" + std::string(name);
}

void ResetSettings() { runSettings = RunSettings{}; }

AccessMechanism CurrentMechanism() {
  if (!runSettings.biosBypassed) return AccessMechanism::kPciBios;
  return runSettings.mechanismNumber == 2 ? AccessMechanism::kMechanism2
                                          : AccessMechanism::kMechanism1;
}

std::uint8_t* ConfigImage() { return configImage; }

std::uint8_t ImageByte(const std::uint8_t* image, std::size_t offset) {
  return offset < kConfigSpaceSize ? image[offset] : 0;
}

std::uint16_t ImageWord(const std::uint8_t* image, std::size_t offset) {
  return static_cast<std::uint16_t>(ImageByte(image, offset) | ImageByte(image, offset + 1) << 8);
}

std::uint32_t ImageDword(const std::uint8_t* image, std::size_t offset) {
  return ImageWord(image, offset) | static_cast<std::uint32_t>(ImageWord(image, offset + 2)) << 16;
}

}  // namespace talvik
