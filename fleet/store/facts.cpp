/*
 * Flattens a report record into Facts, and separately reads the text of a PCI listing into
 * DeviceFacts. ExtractFacts walks the sections once through Text, Number and Member, which give
 * empty values for absent or wrongly typed members, so a partial record gives partial facts. On
 * the way it gathers lines about the board, CPU and "other" PCI devices, whose SHA-256 becomes the
 * fingerprint; changing their fields, format or order changes the fingerprint of an unchanged PC.
 */
#include "fleet/store/facts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fleet/store/blob.h"

namespace fleet {
namespace {

using nlohmann::json;

// A number is not converted: a member holding 5 gives "", as an absent one does.
std::string Text(const json& object, const char* member) {
  if (!object.is_object()) return "";
  auto found = object.find(member);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Absent and 0 look the same to the caller, and a fraction is cut: 3.9 gives 3.
std::int64_t Number(const json& object, const char* member) {
  if (!object.is_object()) return 0;
  auto found = object.find(member);
  return found != object.end() && found->is_number() ? found->get<std::int64_t>() : 0;
}

// Returns a reference into `object`, which must outlive it. The static null keeps the reference
// valid when nothing is found, and lookups on that null give null again.
const json& Member(const json& object, const char* member) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(member);
  return found != object.end() ? *found : kNull;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which a plain char can hold for bytes from 0x80 up.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Leaves diskCount alone: the caller raises it for IDE and SCSI drives but not for ATAPI devices.
void AddDisk(Facts& facts, const char* kind, const json& drive) {
  facts.disks.push_back({kind, Text(drive, "model"), Text(drive, "serial"), Text(drive, "firmware"),
                         Number(drive, "size_mb")});
}

}  // namespace

// Tells a real serial from filler by comparing the trimmed, lowercased whole: " N/A " is refused,
// "None123" passes.
bool UsableSerial(std::string_view serial) {
  std::string lower = Lower(serial);
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  while (!lower.empty() && lower.front() == ' ') lower.erase(lower.begin());
  // Also keeps front() below from being called on an empty string.
  if (lower.size() < 3) return false;
  for (const char* placeholder :
       {"none", "n/a", "na", "unknown", "default string", "to be filled by o.e.m.",
        "to be filled by oem", "system serial number", "serial number", "not specified",
        "not available", "chassis serial number"})
    if (lower == placeholder) return false;
  // One character over and over: 00000000, xxxxxxxx, ........
  return lower.find_first_not_of(lower.front()) != std::string::npos;
}

Facts ExtractFacts(const json& record) {
  Facts facts;
  const json& header = Member(record, "header");
  facts.reportedAt = Text(header, "iso8601");
  std::string time = Text(header, "time_text");
  std::string date = Text(header, "date_text");
  while (!time.empty() && time.front() == ' ') time.erase(time.begin());
  // "10:15" and "May 3" give "10:15 on May 3"; with one missing, the other stands alone.
  facts.reportedText = time.empty() || date.empty() ? time + date : time + " on " + date;
  facts.programVersion = Text(header, "version");
  std::string stable;  // what the fingerprint is made of
  const json& sections = Member(record, "sections");
  // Returns before the hash, so such a record gets no fingerprint computed.
  if (!sections.is_array()) return facts;
  for (const json& section : sections) {
    std::string kind = Text(section, "kind");
    if (kind == "system") {
      const json& board = Member(section, "board");
      // Kept as the report has it, filler included; UsableSerial is not applied here.
      facts.serial = Text(board, "serial");
      // The label, bars and line end keep fields apart, so an empty field still holds its place in
      // the hashed text.
      stable += "board:" + Text(board, "type") + "|" + Text(board, "motherboard") + "|" +
                Text(board, "version_serial") + "\n";
      const json& bios = Member(section, "bios");
      if (bios.is_array())
        for (const json& line : bios) {
          if (!facts.bios.empty()) facts.bios += " / ";
          facts.bios += Text(line, "text");
        }
    } else if (kind == "cpu") {
      facts.cpu = Text(section, "name");
      facts.mhz = Number(section, "mhz");
      // The clock speed stays out of the hashed line, so another reading of it leaves the
      // fingerprint alone.
      stable += "cpu:" + facts.cpu + "|" + Text(section, "vendor") + "|" +
                std::to_string(Number(section, "model")) + "|" +
                std::to_string(Number(section, "stepping")) + "\n";
    } else if (kind == "memory") {
      facts.memoryMb = Number(section, "mb");
    } else if (kind == "applications") {
      const json& names = Member(section, "applications");
      if (names.is_array())
        for (const json& name : names)
          if (name.is_string()) facts.applications.push_back(name.get<std::string>());
    } else if (kind == "ide_drive") {
      AddDisk(facts, "ide", section);
      ++facts.diskCount;
    } else if (kind == "scsi_drive") {
      AddDisk(facts, "scsi", section);
      ++facts.diskCount;
    } else if (kind == "atapi") {
      const json& devices = Member(section, "devices");
      if (devices.is_array())
        for (const json& device : devices) AddDisk(facts, "atapi", device);
    } else if (kind == "pci") {
      std::string category = Text(section, "category");
      const json& devices = Member(section, "devices");
      if (!devices.is_array()) continue;
      for (const json& device : devices) {
        facts.devices.push_back({"report", category, Text(device, "text"),
                                 Text(device, "vendor_id"), Text(device, "device_id")});
        // Counts PCI devices of every category; the PnP cards below join the device list without
        // being counted.
        ++facts.cardCount;
        // The system devices (bridges, buses) are the board's own.
        if (category == "other") stable += "device:" + Text(device, "text") + "\n";
      }
    } else if (kind == "pnp") {
      const json& cards = Member(section, "cards");
      if (cards.is_array())
        for (const json& card : cards)
          facts.devices.push_back({"pnp", "pnp", Text(card, "name"), "", ""});
    }
  }
  facts.fingerprint = Sha256Hex(stable);
  return facts;
}

// A block runs from one "PCI bus " line to the next. Text before the first such line and lines
// starting with "---" are dropped.
std::vector<DeviceFact> ListingDevices(std::string_view listing) {
  std::vector<DeviceFact> devices;
  std::size_t start = 0;
  std::vector<std::string> block;  // the lines after a "PCI bus" line
  auto flush = [&] {
    if (block.empty()) return;
    DeviceFact device{"listing", "", "", "", ""};
    std::string names;
    for (std::size_t i = 1; i < block.size() && i < 3; ++i) {
      const std::string& line = block[i];
      // Identity in the first 38 columns; "Class CC: text" / "SubCl SS: text" after.
      std::string identity = line.substr(0, std::min<std::size_t>(line.size(), 38));
      while (!identity.empty() && identity.back() == ' ') identity.pop_back();
      std::size_t open = identity.find('(');
      unsigned value = 0;
      if (open != std::string::npos &&
          std::sscanf(identity.c_str() + open, i == 1 ? "(Vendor %4x)" : "(DeviceID %4x)",
                      &value) == 1) {
        char hex[8];
        // Pads to four uppercase digits: "(Vendor 10b)" gives "010B". The scan reads at most four
        // digits, so the buffer has room.
        std::snprintf(hex, sizeof hex, "%04X", value);
        (i == 1 ? device.vendorId : device.deviceId) = hex;
      }
      if (!names.empty()) names += ' ';
      names += identity;
      for (const char* key : {"Class ", "SubCl "}) {
        std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        // Runs to the first tab or the line's end. The parts of both lines are joined, as in
        // "Class 03: Display, SubCl 00: VGA".
        std::string text = line.substr(at);
        std::size_t tab = text.find('\t');
        if (tab != std::string::npos) text.resize(tab);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!device.category.empty()) device.category += ", ";
        device.category += text;
      }
    }
    // Keeps the heading up to its colon, or all of it without one: "PCI bus 0 slot 9: x" becomes
    // "PCI bus 0 slot 9: " and the names.
    device.text = block[0].substr(0, block[0].find(':')) + ": " + names;
    devices.push_back(std::move(device));
    // Empties the block for the next heading, and makes a flush with nothing gathered do nothing.
    block.clear();
  };
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string line(listing.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.starts_with("PCI bus ")) {
      flush();
      block.push_back(line);
    } else if (!block.empty() && !line.starts_with("---")) {
      block.push_back(line);
    }
  }
  // No heading follows the last block, so it is turned into a device here.
  flush();
  return devices;
}

}  // namespace fleet
