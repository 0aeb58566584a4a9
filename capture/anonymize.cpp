// Anonymizing: serial numbers, MAC addresses and UUIDs replaced wherever
// their bytes occur in the profile, by placeholders of the same length (a
// string table or a fixed field keeps its layout), numbered in the order the
// secrets were found so that the same machine gives the same profile.
#include <algorithm>
#include <cstdio>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

std::string MakePlaceholder(const Secret& secret, std::size_t index) {
  if (secret.kind == "mac") {  // a locally administered address
    std::string mac = {'\x02', 0, 0, 0, 0, static_cast<char>(index)};
    return mac;
  }
  if (secret.kind == "uuid" || secret.kind == "wwn" || secret.kind == "signature" ||
      secret.kind == "psn") {
    // Zeros but for the number at the end; a WWN keeps its NAA 5 (IEEE
    // registered) so that it still reads as one.
    std::string bytes(secret.value.size(), '\0');
    if (bytes.empty()) return bytes;
    bytes.back() = static_cast<char>(index);
    if (secret.kind == "wwn") bytes.front() = '\x50';
    return bytes;
  }
  std::string tag = "SERIAL" + std::to_string(index);
  if (tag.size() > secret.value.size()) tag = tag.substr(tag.size() - secret.value.size());
  tag.resize(secret.value.size(), 'X');
  return tag;
}

std::string HexText(std::string_view bytes, bool upper) {
  std::string text;
  for (char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", static_cast<unsigned char>(byte));
    text += digits;
  }
  return text;
}

// The text forms of a UUID as stored: "4C4C4544-0037-1080-...", with the
// first three fields in the byte order of SMBIOS 2.6 and later (little
// endian) and as the bytes lie.
std::vector<std::string> UuidTexts(const std::string& uuid, bool upper) {
  std::vector<std::string> texts;
  for (bool swapped : {false, true}) {
    std::string bytes = uuid;
    if (swapped) {
      std::reverse(bytes.begin(), bytes.begin() + 4);
      std::reverse(bytes.begin() + 4, bytes.begin() + 6);
      std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    }
    const std::string hex = HexText(bytes, upper);
    texts.push_back(hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                    hex.substr(16, 4) + "-" + hex.substr(20));
  }
  return texts;
}

std::string MacText(const std::string& mac, bool upper) {
  std::string text;
  const std::string hex = HexText(mac, upper);
  for (std::size_t i = 0; i < hex.size(); i += 2) text += (i ? ":" : "") + hex.substr(i, 2);
  return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern matches at every position, so it is turned away here.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // matched again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

}  // namespace

std::string Placeholders::For(const Secret& secret) {
  for (const auto& [value, placeholder] : given_)
    if (value == secret.value) return placeholder;
  std::size_t& count = counts_[secret.kind];
  given_.emplace_back(secret.value, MakePlaceholder(secret, ++count));
  return given_.back().second;
}

void CaptureSecrets(const Host& host, CaptureFacts& facts) {
  for (const std::string& name : host.List("/sys/class/net")) {
    auto address = host.ReadLine("/sys/class/net/" + name + "/address");
    unsigned b[6];
    if (!address || std::sscanf(address->c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3],
                                &b[4], &b[5]) != 6)
      continue;
    std::string mac;
    for (unsigned byte : b) mac += static_cast<char>(byte);
    if (mac.find_first_not_of('\0') == std::string::npos) continue;  // loopback
    facts.secrets.push_back({"mac", mac});
  }
}

void Anonymize(Draft& draft, CaptureFacts& facts) {
  std::vector<std::pair<std::string, std::string>> replacements;
  for (const Secret& secret : facts.secrets) {
    // The fixed fields (WWN, disk signature) are replaced where they lie.
    if (secret.value.empty() || secret.kind == "wwn" || secret.kind == "signature" ||
        secret.kind == "psn")
      continue;
    const std::string placeholder = facts.placeholders.For(secret);
    replacements.emplace_back(secret.value, placeholder);
    if (secret.kind == "uuid" && secret.value.size() == 16)
      for (bool upper : {false, true}) {
        const auto from = UuidTexts(secret.value, upper), to = UuidTexts(placeholder, upper);
        for (std::size_t i = 0; i < from.size(); ++i) replacements.emplace_back(from[i], to[i]);
      }
    if (secret.kind == "mac") {
      for (bool upper : {false, true}) {
        // Bare hex too ("001B21AABBCC"), as firmware and boot ROMs print it.
        replacements.emplace_back(HexText(secret.value, upper), HexText(placeholder, upper));
        replacements.emplace_back(MacText(secret.value, upper), MacText(placeholder, upper));
        std::string dashed = MacText(secret.value, upper), dashedTo = MacText(placeholder, upper);
        ReplaceAll(dashed, ":", "-");
        ReplaceAll(dashedTo, ":", "-");
        replacements.emplace_back(dashed, dashedTo);
      }
    }
  }
  // Longest first, so that a secret inside another is not half replaced.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (auto& [name, bytes] : draft.files)
    for (const auto& [from, to] : replacements) ReplaceAll(bytes, from, to);
  for (TomlBlock& block : draft.blocks)
    for (const auto& [from, to] : replacements) {
      ReplaceAll(block.comment, from, to);
      ReplaceAll(block.body, from, to);
    }
}

}  // namespace capture
