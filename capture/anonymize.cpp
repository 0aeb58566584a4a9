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

// The index, counted from 1 by Placeholders::For, goes into the last byte of a MAC or UUID and
// behind the word SERIAL for any other kind.
std::string MakePlaceholder(const Secret& secret, std::size_t index) {
  if (secret.kind == "mac") {  // a locally administered address
    std::string mac = {'\x02', 0, 0, 0, 0, static_cast<char>(index)};
    return mac;
  }
  if (secret.kind == "uuid") {
    std::string uuid(16, '\0');
    uuid[15] = static_cast<char>(index);
    return uuid;
  }
  std::string tag = "SERIAL" + std::to_string(index);
  // A short value keeps the tail of the tag, because the number there tells two secrets apart:
  // index 12 for a 4-byte value gives "AL12", while index 1 for a 10-byte value gives
  // "SERIAL1XXX".
  if (tag.size() > secret.value.size()) tag = tag.substr(tag.size() - secret.value.size());
  tag.resize(secret.value.size(), 'X');
  return tag;
}

std::string MacText(const std::string& mac, bool upper) {
  char text[18];
  // Bytes are read as unsigned, since a negative char would widen to int and print as eight hex
  // digits.
  const auto b = [&](int i) {
    return static_cast<unsigned char>(mac[static_cast<std::size_t>(i)]);
  };
  std::snprintf(text, sizeof text,
                upper ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x", b(0),
                b(1), b(2), b(3), b(4), b(5));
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
  // The lookup goes by value alone; the kind only matters for a value not met before.
  for (const auto& [value, placeholder] : given_)
    if (value == secret.value) return placeholder;
  std::size_t& count = counts_[secret.kind == "mac" ? 0 : secret.kind == "uuid" ? 1 : 2];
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
    if (secret.value.empty()) continue;
    // For a disk serial that CaptureDisks already replaced, this returns the same placeholder, so
    // the patched words and the other texts agree.
    const std::string placeholder = facts.placeholders.For(secret);
    replacements.emplace_back(secret.value, placeholder);
    // A MAC may be stored as six raw bytes or as text, so each one yields five pairs: raw, then
    // colon and dash forms in both letter cases.
    if (secret.kind == "mac") {
      for (bool upper : {false, true}) {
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
