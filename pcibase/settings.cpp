// HMTALVIK's run settings and the image of the function being reported.
#include "pcibase/settings.h"

#include "pcibase/state.h"

namespace talvik {

TalvikState& State() {
  static TalvikState state;
  return state;
}

void ResetState() { State() = TalvikState{}; }

RunSettings& Settings() { return State().settings; }

std::string ProgramFilePath(std::string_view name) {
  return Settings().programDirectory + "/" + std::string(name);
}

AccessMechanism ChosenMechanism(const RunSettings& settings) {
  if (!settings.biosBypassed) return AccessMechanism::kPciBios;
  return settings.mechanismNumber == 2 ? AccessMechanism::kMechanism2
                                       : AccessMechanism::kMechanism1;
}

std::uint8_t* ConfigImage() { return State().configImage.data(); }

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
