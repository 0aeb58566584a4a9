// Disks: the ATA and ATAPI devices on legacy task files (a PCI IDE channel in
// compatibility mode) with their identification words in `hdparm --Istdout`
// layout; the disks a BIOS serves without a legacy task file (AHCI, NVMe,
// virtio) as BIOS disks. Of each disk the master boot record and the
// extended boot records its chain reaches; the CD-ROM extension's letter
// from the partitions DOS would mount.
#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "capture/captures.h"
#include "capture/text.h"
#include "hardware/lba_assist.h"

namespace capture {
namespace {

using Words = std::array<std::uint16_t, 256>;

// An MBR entry's start is an absolute sector. An entry straight from an extended boot record is
// relative, and ReadRecords makes it absolute before storing it as a logical drive.
struct Partition {
  std::uint8_t type = 0;
  std::uint64_t start = 0, sectors = 0;
};

struct Disk {
  std::string name;               // "sda"
  std::string channel, position;  // legacy task file: "primary", "master"
  bool atapi = false;
  std::optional<Words> identify;
  std::string identifySource;
  std::uint64_t sectors = 0;
  std::map<std::uint64_t, std::string> records;  // LBA -> MBR or EBR
  std::vector<Partition> primaries, logicals;
  std::string note;  // what could not be read
  // Where the firmware counts it: EDD's BIOS drive number, else the libata
  // port (the host adapter's port order, which probing does not change).
  std::optional<unsigned> eddNumber;
  std::optional<unsigned> ataPort;
  unsigned ataDevice = 0;
};

bool Mountable(std::uint8_t type) {
  // FAT12, FAT16 (< 32 MB, large, LBA), FAT32 (CHS, LBA): what MS-DOS 7.1
  // mounts.
  for (std::uint8_t known : {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E})
    if (type == known) return true;
  return false;
}

bool Extended(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

// The record must hold at least 510 bytes, as the four 16-byte entries start at 446 and the last
// one ends there; ReadRecords makes sure of it by calling Signed first. Type, start and length sit
// at offsets 4, 8 and 12 of an entry.
std::vector<Partition> Entries(const std::string& record) {
  std::vector<Partition> entries;
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = 446 + 16 * static_cast<std::size_t>(i);
    entries.push_back({static_cast<std::uint8_t>(record[at + 4]), Little(record, at + 8, 4),
                       Little(record, at + 12, 4)});
  }
  return entries;
}

// The length is tested first, which also keeps the two index reads within the string.
bool Signed(const std::string& record) {
  return record.size() == 512 && record[510] == '\x55' && record[511] == '\xAA';
}

// The MBR, and the chain of extended boot records from its extended entry.
void ReadRecords(const Host& host, Disk& disk) {
  const std::string device = "/dev/" + disk.name;
  auto mbr = host.ReadAt(device, 0, 512);
  if (!mbr) {
    std::string why = host.Unreadable(device);
    disk.note = "its sectors (" + (why.empty() ? device + ": short read" : why) + ")";
    return;
  }
  disk.records[0] = *mbr;
  if (!Signed(*mbr)) return;
  std::optional<std::uint64_t> extendedStart;
  for (const Partition& entry : Entries(*mbr)) {
    if (entry.type == 0) continue;
    if (Extended(entry.type) && !extendedStart)
      extendedStart = entry.start;
    else
      disk.primaries.push_back(entry);
  }
  std::uint64_t next = extendedStart.value_or(0);
  for (int hops = 0; extendedStart && hops < 64 && next < disk.sectors; ++hops) {
    if (disk.records.count(next)) break;  // a loop
    auto ebr = host.ReadAt(device, next * 512, 512);
    if (!ebr || !Signed(*ebr)) break;
    disk.records[next] = *ebr;
    std::vector<Partition> entries = Entries(*ebr);
    if (entries[0].type != 0)
      disk.logicals.push_back({entries[0].type, next + entries[0].start, entries[0].sectors});
    if (!Extended(entries[1].type) || entries[1].start == 0) break;
    next = *extendedStart + entries[1].start;
  }
}

// The sysfs component naming a PCI function: "0000:00:01.1".
std::optional<std::string> PciFunctionIn(const std::string& path) {
  // The last match wins, so a controller behind a bridge is found: "/0000:00:1e.0/0000:02:00.0/"
  // gives "0000:02:00.0", not the bridge.
  std::optional<std::string> found;
  for (std::size_t at = 0; (at = path.find('/', at)) != std::string::npos;) {
    std::string part = path.substr(at + 1, path.find('/', at + 1) - at - 1);
    if (part.size() == 12 && part[4] == ':' && part[7] == ':' && part[10] == '.') found = part;
    ++at;
  }
  return found;
}

// "ata2" in the device path: the libata port number.
std::optional<std::string> AtaPortIn(const std::string& path) {
  std::size_t at = path.find("/ata");
  while (at != std::string::npos) {
    std::size_t end = path.find('/', at + 1);
    std::string part = path.substr(at + 1, end - at - 1);
    // Digits must follow "ata" up to the next slash, so a component such as "ata_port" is passed
    // over and the search goes on.
    if (part.size() > 3 && part.find_first_not_of("0123456789", 3) == std::string::npos)
      return part;
    at = path.find("/ata", at + 1);
  }
  return std::nullopt;
}

// The SCSI target of a libata device ("0:0:1:0"): its device number.
std::optional<unsigned> AtaDeviceNumber(const std::string& path) {
  // In ".../target0:0:1/0:0:1:0/..." the component after the target is parsed, and its third
  // number, 1 here, is the result.
  std::size_t at = path.find("/target");
  if (at == std::string::npos) return std::nullopt;
  std::size_t slash = path.find('/', at + 1);
  if (slash == std::string::npos) return std::nullopt;
  unsigned host = 0, channel = 0, id = 0, lun = 0;
  if (std::sscanf(path.c_str() + slash + 1, "%u:%u:%u:%u", &host, &channel, &id, &lun) != 4)
    return std::nullopt;
  return id;
}

// Identification words: libata's copy in sysfs, else HDIO_GET_IDENTITY
// (strings come back byte-swapped for reading; swapped back to ATA order).
std::optional<Words> Identify(const Host& host, const std::string& port, unsigned number,
                              const std::string& name, std::string& source) {
  const std::string file =
      "/sys/class/ata_device/dev" + port.substr(3) + "." + std::to_string(number) + "/id";
  if (auto text = host.ReadFile(file)) {
    Words words{};
    std::size_t count = 0;
    for (std::string_view line : Lines(*text)) {
      std::size_t at = 0;
      while (at < line.size() && count < words.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at + 4 > line.size()) break;
        auto value = ParseNumber(line.substr(at, 4), 16);
        if (!value) break;
        words[count++] = static_cast<std::uint16_t>(*value);
        at += 4;
      }
    }
    if (count == words.size()) {
      source = file;
      return words;
    }
  }
  if (auto words = host.IdentityIoctl("/dev/" + name)) {
    for (auto [first, last] : {std::pair{10, 19}, std::pair{23, 26}, std::pair{27, 46}})
      for (int i = first; i <= last; ++i)
        (*words)[i] = static_cast<std::uint16_t>((*words)[i] >> 8 | (*words)[i] << 8);
    source = "HDIO_GET_IDENTITY on /dev/" + name;
    return words;
  }
  // What failed, for the note: the sysfs copy and the request.
  source = host.Unreadable(file);
  if (source.empty()) source = file + ": not 256 words";
  const std::string device = host.Unreadable("/dev/" + name);
  source += "; " + (device.empty() ? "HDIO_GET_IDENTITY on /dev/" + name + ": refused" : device);
  return std::nullopt;
}

// Eight words to a line make 32 lines, after an empty line and the device's name.
std::string HdparmText(const std::string& name, const Words& words) {
  std::string out = "\n/dev/" + name + ":\n";
  for (std::size_t i = 0; i < words.size(); ++i) {
    char word[8];
    std::snprintf(word, sizeof word, "%04x", words[i]);
    out += word;
    out += (i % 8 == 7) ? '\n' : ' ';
  }
  return out;
}

// ATA text keeps its first character in a word's high byte, so 0x5144 gives "QD" and words 10 to
// 19 give 20 characters.
std::string IdentifyString(const Words& words, int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    text += static_cast<char>(words[i] >> 8);
    text += static_cast<char>(words[i] & 0xFF);
  }
  return text;
}

// Whether channel `index` of the IDE function decodes the legacy ports: the
// programming interface's native-mode bit of that channel is clear.
std::optional<std::string> LegacyChannel(const CaptureFacts& facts, const std::string& function,
                                         std::size_t index) {
  for (const PciFunction& pci : facts.pci) {
    // Captured addresses carry no domain, so only functions in domain 0000 can match.
    if ("0000:" + pci.address != function) continue;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(pci.config[at]); };
    // Class 0x01 with subclass 0x01 is an IDE controller; an AHCI one has another subclass and
    // gives no legacy channel.
    if (byte(0x0B) != 0x01 || byte(0x0A) != 0x01 || index > 1) return std::nullopt;
    // Bit 0 stands for the first channel and bit 2 for the second: an interface byte of 0x80
    // leaves both on the legacy ports, 0x85 puts both in native mode.
    if (byte(0x09) & (index == 0 ? 0x01 : 0x04)) return std::nullopt;
    return index == 0 ? "primary" : "secondary";
  }
  return std::nullopt;
}

// The BIOS's geometry of a disk, from EDD (/sys/firmware/edd): what INT 0x13
// AH=0x08 returned at boot, for the disk with this MBR signature.
std::optional<std::array<unsigned, 3>> EddGeometry(const Host& host, const std::string& mbr) {
  if (mbr.size() != 512) return std::nullopt;
  // The signature sits at offset 440 of the MBR. Zero means an unsigned disk and is refused below,
  // since it could match the wrong drive.
  const std::uint32_t signature = Little(mbr, 440, 4);
  for (const std::string& entry : host.List("/sys/firmware/edd")) {
    const std::string dir = "/sys/firmware/edd/" + entry;
    auto recorded = ParseNumber(host.ReadLine(dir + "/mbr_signature").value_or(""));
    auto cylinder = ParseNumber(host.ReadLine(dir + "/legacy_max_cylinder").value_or(""));
    auto head = ParseNumber(host.ReadLine(dir + "/legacy_max_head").value_or(""));
    auto sectors = ParseNumber(host.ReadLine(dir + "/legacy_sectors_per_track").value_or(""));
    // The cylinder value is the highest number the BIOS reported, counted from 0 and with the last
    // cylinder held back, so two are added: 1021 means 1023 cylinders. Heads count from 0 as well,
    // so 254 means 255.
    if (recorded && *recorded == signature && signature != 0 && cylinder && head && sectors &&
        *cylinder + 2 <= 1024 && *head < 255 && *sectors >= 1 && *sectors <= 63)
      return std::array<unsigned, 3>{static_cast<unsigned>(*cylinder + 2),
                                     static_cast<unsigned>(*head + 1),
                                     static_cast<unsigned>(*sectors)};
  }
  return std::nullopt;
}

// A BIOS's translation of the drive's own geometry (words 1, 3, 6), as
// SeaBIOS and the BIOSes of the late 1990s choose it: none when it fits
// 1024/16/63; "large" (cylinders halved, heads doubled) while cylinders
// times heads stay within 131072; else LBA assist from the size.
std::optional<std::array<unsigned, 3>> TranslatedGeometry(const Words& id, std::uint64_t sectors) {
  unsigned cylinders = id[1], heads = id[3], perTrack = id[6];
  if (cylinders == 0 || heads == 0 || heads > 16 || perTrack == 0 || perTrack > 63)
    return std::nullopt;
  if (cylinders <= 1024) return std::array<unsigned, 3>{cylinders, heads, perTrack};
  if (cylinders * heads > 131072) {
    const lba_assist::Chs chs = lba_assist::Translate(sectors);
    return std::array<unsigned, 3>{chs.cylinders, chs.heads, chs.sectors};
  }
  while (cylinders > 1024 && heads <= 127) {
    cylinders >>= 1;
    heads <<= 1;
  }
  return std::array<unsigned, 3>{std::min(cylinders, 1024u), std::min(heads, 255u), perTrack};
}

// The BIOS drive numbers EDD recorded at boot (/sys/firmware/edd/int13_dev80,
// ...), by MBR signature; a signature two drives share names neither.
std::map<std::uint32_t, unsigned> EddNumbers(const Host& host) {
  std::map<std::uint32_t, unsigned> numbers;
  std::vector<std::uint32_t> shared;
  for (const std::string& entry : host.List("/sys/firmware/edd")) {
    auto number = ParseNumber(entry.rfind("int13_dev", 0) == 0 ? entry.substr(9) : "", 16);
    auto signature =
        ParseNumber(host.ReadLine("/sys/firmware/edd/" + entry + "/mbr_signature").value_or(""));
    if (!number || !signature || *signature == 0) continue;
    const auto key = static_cast<std::uint32_t>(*signature);
    if (!numbers.emplace(key, static_cast<unsigned>(*number)).second) shared.push_back(key);
  }
  for (std::uint32_t key : shared) numbers.erase(key);
  return numbers;
}

// The firmware's order of the disks without a legacy task file: EDD's drive
// numbers first, then the ATA port order of the host link, then the name
// (NVMe, virtio: the kernel numbers those in bus order).
void InFirmwareOrder(std::vector<Disk>& disks) {
  static constexpr unsigned kNone = ~0u;
  std::stable_sort(disks.begin(), disks.end(), [](const Disk& a, const Disk& b) {
    auto key = [](const Disk& d) {
      return std::tuple{d.eddNumber.value_or(kNone), d.ataPort.value_or(kNone), d.ataDevice,
                        d.name.size(), d.name};
    };
    return key(a) < key(b);
  });
}

std::string GeometryText(const std::array<unsigned, 3>& chs) {
  return "geometry = [" + std::to_string(chs[0]) + ", " + std::to_string(chs[1]) + ", " +
         std::to_string(chs[2]) + "]\n";
}

// Besides building the list, this stores each record in the draft's files under the name the list
// refers to, so it has to be called once for each disk described. A disk without records gives no
// line.
std::string PiecesText(const Disk& disk, Draft& draft) {
  if (disk.records.empty()) return "";
  std::string out = "pieces = [";
  bool first = true;
  for (const auto& [lba, bytes] : disk.records) {
    const std::string file =
        "disks/" + disk.name + (lba == 0 ? "-mbr.bin" : "-ebr-" + std::to_string(lba) + ".bin");
    draft.files[file] = bytes;
    out += std::string(first ? "" : ",\n          ") + "{ lba = " + std::to_string(lba) +
           ", file = " + Quote(file) + " }";
    first = false;
  }
  return out + "]\n";
}

int ChannelOrder(const std::string& channel) { return channel == "primary" ? 0 : 1; }

// Works by prefix, which leaves out loop, RAM and device-mapper devices that are no drives of
// their own.
bool BlockDeviceName(const std::string& name) {
  for (const char* prefix : {"sd", "sr", "hd", "vd", "xvd", "nvme"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

void CaptureDisks(const Host& host, Draft& draft, CaptureFacts& facts) {
  std::vector<Disk> legacy, others;
  std::vector<std::string> skipped, unidentified;
  std::vector<std::string> decodedChannels;
  const std::map<std::uint32_t, unsigned> eddNumbers = EddNumbers(host);
  if (!host.Exists("/sys/block"))
    draft.Missing("the disks (" + host.Unreadable("/sys/block") +
                  "): the machine is replayed without hard disks.");
  for (const std::string& name : host.List("/sys/block")) {
    if (!BlockDeviceName(name)) continue;
    const std::string block = "/sys/block/" + name;
    auto path = host.Resolve(block);
    if (!path) continue;
    Disk disk;
    disk.name = name;
    disk.sectors = ParseNumber(host.ReadLine(block + "/size").value_or("")).value_or(0);
    auto function = PciFunctionIn(*path);
    auto port = AtaPortIn(*path);
    auto number = AtaDeviceNumber(*path);
    std::optional<std::string> channel;
    if (function && port) {
      // The channel index: the order of the function's libata ports.
      std::vector<std::string> ports;
      std::string functionDir = path->substr(0, path->find(*function) + function->size());
      for (const std::string& entry : host.List(functionDir))
        if (entry.rfind("ata", 0) == 0 && entry.size() > 3) ports.push_back(entry);
      std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
      });
      auto it = std::find(ports.begin(), ports.end(), *port);
      if (it != ports.end())
        channel = LegacyChannel(facts, *function, static_cast<std::size_t>(it - ports.begin()));
    }
    if (channel && number && *number <= 1) {
      disk.channel = *channel;
      disk.position = *number == 0 ? "master" : "slave";
      disk.identify = Identify(host, *port, *number, name, disk.identifySource);
      if (!disk.identify) {
        std::string why = disk.identifySource;
        skipped.push_back(name + " (on the " + *channel + " channel; no identification words)");
        unidentified.push_back(name);
        draft.missing.push_back("identification of " + name + " (" + why.append(")"));
        continue;
      }
      disk.atapi = ((*disk.identify)[0] & 0xC000) == 0x8000;
      if (!disk.atapi) ReadRecords(host, disk);
      legacy.push_back(std::move(disk));
      if (std::find(decodedChannels.begin(), decodedChannels.end(), *channel) ==
          decodedChannels.end())
        decodedChannels.push_back(*channel);
      continue;
    }
    if (name.rfind("sr", 0) == 0) {
      skipped.push_back(name + " (an optical drive without a legacy task file)");
      continue;
    }
    if (host.ReadLine(block + "/removable").value_or("0") == "1") {
      skipped.push_back(name + " (removable)");
      continue;
    }
    if (disk.sectors == 0) continue;
    ReadRecords(host, disk);
    if (port) disk.ataPort = static_cast<unsigned>(std::stoul(port->substr(3)));
    disk.ataDevice = number.value_or(0);
    if (auto mbr = disk.records.find(0); mbr != disk.records.end())
      if (auto it = eddNumbers.find(Little(mbr->second, 440, 4)); it != eddNumbers.end())
        disk.eddNumber = it->second;
    others.push_back(std::move(disk));
  }
  InFirmwareOrder(others);
  // Every compatibility-mode channel decodes its ports, with devices or not.
  for (const PciFunction& pci : facts.pci)
    for (std::size_t index = 0; index < 2; ++index)
      if (auto channel = LegacyChannel(facts, "0000:" + pci.address, index);
          channel && std::find(decodedChannels.begin(), decodedChannels.end(), *channel) ==
                         decodedChannels.end())
        decodedChannels.push_back(*channel);
  std::sort(
      decodedChannels.begin(), decodedChannels.end(),
      [](const std::string& a, const std::string& b) { return ChannelOrder(a) < ChannelOrder(b); });
  std::sort(legacy.begin(), legacy.end(), [](const Disk& a, const Disk& b) {
    return a.channel != b.channel ? ChannelOrder(a.channel) < ChannelOrder(b.channel)
                                  : a.position < b.position;
  });

  // Serial numbers of the identification words.
  for (Disk& disk : legacy) {
    std::string serial = IdentifyString(*disk.identify, 10, 19);
    std::string trimmed(Trim(serial));
    if (trimmed.size() >= 4) {
      const Secret secret{"serial", trimmed};
      facts.secrets.push_back(secret);
      if (facts.anonymize) {
        const std::string placeholder = facts.placeholders.For(secret);
        serial.replace(serial.find(trimmed), trimmed.size(), placeholder);
        for (std::size_t i = 0; i < 10; ++i)
          (*disk.identify)[10 + i] =
              static_cast<std::uint16_t>(static_cast<unsigned char>(serial[2 * i]) << 8 |
                                         static_cast<unsigned char>(serial[2 * i + 1]));
      }
    }
  }

  // The disks' world wide names (identification words 108-111) and the
  // signatures of their master boot records (bytes 440-443).
  if (facts.anonymize) {
    for (Disk& disk : legacy) {
      Words& words = *disk.identify;
      const std::string wwn = IdentifyString(words, 108, 111);
      if (wwn.find_first_not_of('\0') == std::string::npos) continue;
      const std::string placeholder = facts.placeholders.For({"wwn", wwn});
      for (std::size_t i = 0; i < 4; ++i)
        words[108 + i] =
            static_cast<std::uint16_t>(static_cast<unsigned char>(placeholder[2 * i]) << 8 |
                                       static_cast<unsigned char>(placeholder[2 * i + 1]));
    }
    for (std::vector<Disk>* list : {&legacy, &others})
      for (Disk& disk : *list) {
        auto mbr = disk.records.find(0);
        if (mbr == disk.records.end() || mbr->second.size() != 512) continue;
        const std::string signature = mbr->second.substr(440, 4);
        if (signature.find_first_not_of('\0') == std::string::npos) continue;
        mbr->second.replace(440, 4, facts.placeholders.For({"signature", signature}));
      }
  }

  std::string comment, body;
  if (!decodedChannels.empty()) {
    body += "[ata]\nchannels = [";
    for (std::size_t i = 0; i < decodedChannels.size(); ++i)
      body += (i ? ", " : "") + Quote(decodedChannels[i]);
    body += "]\n";
    comment += "PCI IDE in compatibility mode: the " +
               std::string(decodedChannels.size() == 2 ? "primary and secondary channels decode"
                                                       : decodedChannels[0] + " channel decodes") +
               "\nthe legacy task-file ports.";
  }
  const bool anyBiosDisk =
      std::any_of(legacy.begin(), legacy.end(), [](const Disk& d) { return !d.atapi; }) ||
      !others.empty();
  if (anyBiosDisk) {
    body += "\n[disk_bios]\ndiagnostic_cylinder = true\n";
    comment += std::string(comment.empty() ? "" : "\n") +
               "The BIOS keeps the last cylinder back in AH=0x08, as most BIOSes do.";
  }
  if (!body.empty()) draft.Add(comment, body);

  // The geometry INT 0x13 AH=0x08 gave at boot (EDD), else the translation
  // of the drive's own; nothing: the virtual PC translates its size.
  auto geometryOf = [&](const Disk& disk, std::string& text) {
    auto mbr = disk.records.find(0);
    if (mbr != disk.records.end())
      if (auto chs = EddGeometry(host, mbr->second)) {
        text = GeometryText(*chs);
        return std::string("\nThe BIOS geometry as INT 0x13 AH=0x08 gave it at boot (EDD).");
      }
    if (disk.identify)
      if (auto chs = TranslatedGeometry(*disk.identify, disk.sectors)) {
        text = GeometryText(*chs);
        return std::string(
            "\nThe BIOS geometry is its own translated as a BIOS does (\"large\"\n"
            "while cylinders times heads stay within 131072, else LBA assist).");
      }
    return std::string("\nThe BIOS geometry is the LBA-assist translation of its size.");
  };

  for (const Disk& disk : legacy) {
    const std::string file = "disks/ata-" + disk.name + "-identify.txt";
    draft.files[file] = HdparmText(disk.name, *disk.identify);
    std::string geometry;
    std::string text = "The " + std::string(disk.atapi ? "ATAPI device" : "disk") + " " +
                       disk.name + " at the " + disk.channel + " " + disk.position +
                       ": its identification\nwords from " + disk.identifySource + ".";
    if (!disk.atapi) {
      text += geometryOf(disk, geometry);
      text += disk.note.empty() ? "\nStored: the master boot record and the extended boot records "
                                  "of its chain."
                                : "\nNot captured: " + disk.note + ".";
    }
    draft.Add(text, "[[ide]]\nchannel = " + Quote(disk.channel) +
                        "\nposition = " + Quote(disk.position) +
                        (disk.atapi ? "\ntype = \"atapi\"" : "") + "\nidentify = " + Quote(file) +
                        "\n" + geometry + (disk.atapi ? "" : PiecesText(disk, draft)));
    if (!disk.note.empty()) draft.missing.push_back(disk.name + ": " + disk.note);
  }
  for (const Disk& disk : others) {
    std::string geometry;
    std::string text =
        "The disk " + disk.name +
        ", which no legacy task file reaches: the BIOS serves it\n"
        "through INT 0x13 with its size from /sys/block/" +
        disk.name + "/size, counted " +
        (disk.eddNumber ? "as EDD's drive " + Hex(*disk.eddNumber) + " (its MBR signature)"
         : disk.ataPort ? "in the order of its ATA port (ata" + std::to_string(*disk.ataPort) + ")"
                        : std::string("in the order of its name")) +
        ".";
    text += geometryOf(disk, geometry);
    text += disk.note.empty() ? "\nStored: the master boot record and the extended boot records "
                                "of its chain."
                              : "\nNot captured: " + disk.note + ".";
    draft.Add(text, "[[disk]]\nsectors = " + std::to_string(disk.sectors) + "\n" + geometry +
                        PiecesText(disk, draft));
    if (!disk.note.empty()) draft.missing.push_back(disk.name + ": " + disk.note);
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& entry : skipped) list += "\n  " + entry;
    draft.Add("Block devices left out:" + list, "");
  }

  // DOS gives letters from C: to the first mountable primary partition of
  // each BIOS disk, then to the logical drives of each, then to the other
  // primary partitions; the CD-ROM extension takes the next letter.
  std::vector<const Disk*> biosDisks;
  for (const Disk& disk : legacy)
    if (!disk.atapi) biosDisks.push_back(&disk);
  for (const Disk& disk : others) biosDisks.push_back(&disk);
  int letters = 0;
  std::vector<std::size_t> firstTaken(biosDisks.size(), SIZE_MAX);
  for (std::size_t d = 0; d < biosDisks.size(); ++d)
    for (std::size_t p = 0; p < biosDisks[d]->primaries.size(); ++p)
      if (Mountable(biosDisks[d]->primaries[p].type)) {
        firstTaken[d] = p;
        ++letters;
        break;
      }
  for (const Disk* disk : biosDisks)
    for (const Partition& logical : disk->logicals) letters += Mountable(logical.type);
  for (std::size_t d = 0; d < biosDisks.size(); ++d)
    for (std::size_t p = 0; p < biosDisks[d]->primaries.size(); ++p)
      if (p != firstTaken[d] && Mountable(biosDisks[d]->primaries[p].type)) ++letters;
  const int atapiCount = static_cast<int>(
      std::count_if(legacy.begin(), legacy.end(), [](const Disk& d) { return d.atapi; }));
  // A disk whose partitions were not read leaves the letter unknown.
  std::string unread;
  for (const Disk* disk : biosDisks)
    if (!disk->note.empty()) unread += (unread.empty() ? "" : ", ") + disk->name;
  for (const std::string& name : unidentified) unread += (unread.empty() ? "" : ", ") + name;
  if (atapiCount > 0 && !unread.empty()) {
    draft.Add("As a DOS PC it would load a CD-ROM extension for the ATAPI drive" +
                  std::string(atapiCount > 1 ? "s" : "") +
                  ".\nNot captured: its letter, which follows the partitions DOS mounts, and the\n"
                  "partitions of " +
                  unread + " were not read: the virtual PC's default D: stands.",
              "[cdrom]\ndrives = " + std::to_string(atapiCount) + "\n");
    draft.missing.push_back("the CD-ROM letter (the partitions of " + unread +
                            " were not read): D: stands in");
  } else if (atapiCount > 0) {
    const char letter = static_cast<char>('C' + std::min(letters, 23));
    draft.Add("As a DOS PC it would load a CD-ROM extension for the ATAPI drive" +
                  std::string(atapiCount > 1 ? "s" : "") + ", which gives\nthe letter after the " +
                  std::to_string(letters) + " partition" + (letters == 1 ? "" : "s") +
                  " MS-DOS 7.1 mounts (FAT12, FAT16, FAT32).",
              "[cdrom]\ndrives = " + std::to_string(atapiCount) + "\nfirst_letter = \"" +
                  std::string(1, letter) + "\"\n");
  }
}

}  // namespace capture
