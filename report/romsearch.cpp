// Placeholder: this section is not built yet and adds no line.
#include "report/romsearch.h"

namespace hminfo {
bool AnyRomHit = false;
bool SearchRom(std::uint16_t, const std::string&, std::string& text) {
  text = " ";
  return false;
}
void ListBios() {}
void ListVideoBios() {}
}  // namespace hminfo
