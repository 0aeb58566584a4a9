// hmpc show --json: a profile's facts as one JSON object, for scripts.
#include <nlohmann/json.hpp>

#include "programs/hmpc/profiles.h"

namespace hmpc {

std::string ProfileJson(const std::filesystem::path& folder) {
  const ProfileFacts facts = GatherProfile(folder);
  // Made as an explicit array so that a PC without PCI functions gives [] and not null; the other
  // lists below are started the same way.
  nlohmann::ordered_json pci = nlohmann::ordered_json::array();
  // Each inner list of name and value pairs becomes a JSON object, and ordered_json keeps the
  // members as written here. The IDs and the class stay numbers, so vendor 8086h comes out as
  // 32902.
  for (const PciFact& f : facts.pci)
    pci.push_back({{"bus", f.bus},
                   {"device", f.device},
                   {"function", f.function},
                   {"vendor_id", f.vendor},
                   {"device_id", f.deviceId},
                   {"class", f.classCode},
                   {"class_name", f.className}});
  nlohmann::ordered_json ide = nlohmann::ordered_json::array();
  // GatherDisks stores 0 sectors for a packet device, so a script should look at "atapi" before
  // reading "sectors" as a size.
  for (const IdeFact& d : facts.disks.ide)
    ide.push_back({{"channel", d.channel},
                   {"position", d.position},
                   {"atapi", d.packet},
                   {"model", d.model},
                   {"sectors", d.sectors}});
  nlohmann::ordered_json scsi = nlohmann::ordered_json::array();
  for (const ScsiFact& d : facts.disks.scsi)
    scsi.push_back({{"id", d.id}, {"type", d.type}, {"name", d.name}, {"blocks", d.blocks}});
  nlohmann::ordered_json bios = nlohmann::ordered_json::array();
  // The BIOS number is written in decimal: the first disk, 80h, appears as 128.
  for (const BiosDiskFact& d : facts.disks.bios)
    bios.push_back({{"number", d.number},
                    {"sectors", d.sectors},
                    {"cylinders", d.cylinders},
                    {"heads", d.heads},
                    {"sectors_per_track", d.sectorsPerTrack},
                    {"name", d.name}});
  nlohmann::ordered_json drives = nlohmann::ordered_json::array();
  // The letter is made a one-character string because the library would store a plain char as a
  // number, 67 for C. An empty folder, a drive with no folder of the profile behind it, becomes
  // null; both branches are JSON values so that the conditional has one type.
  for (const DriveFact& drive : facts.drives)
    drives.push_back({{"letter", std::string(1, drive.letter)},
                      {"folder", drive.folder.empty() ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(drive.folder)}});
  // The lists are copied in here, so they must be complete by this point.
  nlohmann::ordered_json object = {{"profile", facts.folder.string()},
                                   {"about", facts.about},
                                   {"made_from", facts.madeFrom},
                                   {"processor", facts.processor},
                                   {"memory", facts.memory},
                                   {"pci", pci},
                                   {"ide", ide},
                                   {"scsi", scsi},
                                   {"bios_disks", bios},
                                   {"drives", drives},
                                   {"data_files", facts.dataFiles}};
  // Text a profile holds that is not UTF-8 is shown with replacement
  // characters rather than refused.
  return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace hmpc
