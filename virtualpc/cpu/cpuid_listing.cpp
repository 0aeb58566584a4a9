// Reading identification leaves in the listing form captured from real
// processors, "00000002 00000000: eax=03020101 ebx=00000000 ecx=... edx=...",
// and as the cpuid tool prints them raw (`cpuid -r`): the same fields with
// "0x" in front, under a "CPU 0:" heading per processor.
#include <sstream>
#include <string_view>

#include "virtualpc/cpu/processor.h"

namespace vpc {
namespace {

bool ParseHex(std::string_view text, std::uint32_t& value) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned digit = 0;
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
         ParseHex(std::string_view(field).substr(prefix.size()), value);
}

// "CPU 0:" (or "CPU:" when the tool was asked for one processor).
bool IsProcessorHeading(const std::string& line) {
  std::istringstream fields(line);
  std::string word, number, extra;
  fields >> word;
  if (word == "CPU:") return !(fields >> extra);
  if (word != "CPU" || !(fields >> number) || fields >> extra) return false;
  return number.size() > 1 && number.back() == ':' &&
         number.find_first_not_of("0123456789") == number.size() - 1;
}

}  // namespace

bool ParseCpuidListing(const std::string& text, std::map<std::uint32_t, CpuidResult>& leaves,
                       std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool inProcessor = false;
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string leafText, subleafText, eax, ebx, ecx, edx, extra;
    if (!(fields >> leafText)) continue;  // blank or comment line
    if (IsProcessorHeading(line)) {
      if (inProcessor) break;  // the first processor's leaves are the machine's
      inProcessor = true;
      continue;
    }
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
