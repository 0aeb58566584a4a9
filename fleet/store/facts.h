// The values of a record that the store indexes: what find, list and the
// identity rules look at. The one place that reads the record's members.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

struct DeviceFact {
  std::string origin;    // "report" (a PCI line), "pnp" (a Plug and Play card), "listing"
  std::string category;  // "communications", "video", ...; "pnp"; a listing's class
  std::string text;      // as the report or listing names it
  std::string vendorId;  // "10B7", "" when not known
  std::string deviceId;
};

struct DiskFact {
  std::string kind;  // "ide", "scsi", "atapi"
  std::string model;
  std::string serial;
  std::string firmware;
  std::int64_t sizeMb = 0;
};

struct Facts {
  std::string reportedAt;    // ISO 8601 or ""
  std::string reportedText;  // "10:20:30 on Tuesday, 15 June 1999"
  std::string programVersion;
  std::string cpu;
  std::int64_t mhz = 0;
  std::int64_t memoryMb = 0;
  std::string bios;    // the BIOS lines' texts, joined by " / "
  std::string serial;  // the system serial as written ("" when none)
  std::vector<DeviceFact> devices;
  std::vector<DiskFact> disks;  // ATAPI drives included; `disks` counts IDE and SCSI
  std::vector<std::string> applications;
  std::int64_t diskCount = 0;
  std::int64_t cardCount = 0;  // the report's PCI lines
  std::string fingerprint;     // SHA-256 hex of the lines that stay between runs
};

Facts ExtractFacts(const nlohmann::json& record);

// A serial that tells one PC from another: not blank, not a placeholder a
// maker left ("None", "To be filled by O.E.M.", "0000000", "xxxxx").
bool UsableSerial(std::string_view serial);

// The functions of a terse PCI listing (`hmtalvik -t '*'`, as DOS text or as
// the Linux command prints it): one device of origin "listing" each, with
// the IDs where the listing shows them ("(Vendor 8086)").
std::vector<DeviceFact> ListingDevices(std::string_view listing);

}  // namespace fleet
