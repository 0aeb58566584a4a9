// Reading identification leaves in the listing form captured from real
// processors: "00000002 00000000: eax=03020101 ebx=00000000 ecx=... edx=...".
#include <sstream>

#include "virtualpc/cpu/processor.h"

namespace vpc {
namespace {

bool ParseHex(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
}

// One "name=hexvalue" field.
bool ParseRegister(const std::string& field, const char* name, std::uint32_t& value) {
  std::string prefix = std::string(name) + "=";
  return field.compare(0, prefix.size(), prefix) == 0 &&
         ParseHex(field.substr(prefix.size()), value);
}

}  // namespace

bool ParseCpuidListing(const std::string& text, std::map<std::uint32_t, CpuidResult>& leaves,
                       std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string leafText, subleafText, eax, ebx, ecx, edx, extra;
    if (!(fields >> leafText)) continue;  // blank or comment line
    std::uint32_t leaf = 0, subleaf = 0;
    CpuidResult values;
    bool ok = fields >> subleafText >> eax >> ebx >> ecx >> edx && !(fields >> extra) &&
              !subleafText.empty() && subleafText.back() == ':' && ParseHex(leafText, leaf) &&
              ParseHex(subleafText.substr(0, subleafText.size() - 1), subleaf) &&
              ParseRegister(eax, "eax", values.eax) && ParseRegister(ebx, "ebx", values.ebx) &&
              ParseRegister(ecx, "ecx", values.ecx) && ParseRegister(edx, "edx", values.edx);
    if (!ok) {
      error = "line " + std::to_string(number) +
              ": expected \"leaf subleaf: eax=... ebx=... ecx=... edx=...\"";
      return false;
    }
    if (subleaf == 0) leaves.emplace(leaf, values);  // the first listing of a leaf counts
  }
  if (leaves.find(0) == leaves.end()) {
    error = "leaf 0 is missing";
    return false;
  }
  return true;
}

}  // namespace vpc
