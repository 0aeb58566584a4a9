/*
 * Builds a virtual PC from a profile folder, reads its hardware and drives back as facts, and lays
 * those facts out as text. GatherProfile creates the machine, makes it current for the length of
 * the call and hands it to one helper after another; these read processor settings, call BIOS
 * interrupts, and look at the PCI bus, disks and DOS drives. The facts it returns are used after
 * the machine is gone. ProfileSummary passes them to the Add functions, which append to one string
 * in the order shown. ListProfiles stands apart and finds the folders that hold a machine.toml.
 */
#include "programs/hmpc/profiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <tuple>

#include "virtualpc/core/machine.h"
#include "virtualpc/core/machine_folders.h"
#include "virtualpc/core/profile_about.h"
#include "virtualpc/cpu/processor.h"
#include "virtualpc/disk/ata_channel.h"
#include "virtualpc/disk/bios_disk.h"
#include "virtualpc/disk/scsi_bus.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/pci/pci_bus.h"

namespace hmpc {
namespace {

namespace fs = std::filesystem;

// `label` and the words of `text`, wrapped at 78 columns under the label.
std::string Wrapped(const std::string& label, const std::string& text) {
  std::string out, line = label;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    // Two blanks in a row, or one at the start, give an empty word; skipping it reduces every gap
    // to one blank.
    if (word.empty()) continue;
    // A line longer than its label already holds a word, so a break cannot leave the label alone.
    // With 70 columns used, a 7-letter word just fits (70 + 1 + 7 = 78) and an 8-letter one starts
    // a new line. A word too long for a line is not split.
    if (line.size() > label.size() && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line = std::string(label.size(), ' ');
    }
    line += (line.size() > label.size() ? " " : "") + word;
  }
  return out + line + "\n";
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  // The digits are a minimum width, not a limit: 5 with two digits gives "05", while 1F0h with two
  // digits still gives "1F0".
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// `text` with what is not printable ASCII as "?", without its outer blanks.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  // For text of blanks alone, the first erase gets npos and clears it; in the second, npos + 1
  // wraps to 0, which is valid on an empty string. Bytes replaced above are "?" by now, so padding
  // with zero bytes is not trimmed here.
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Unpacks CPUID registers into text, lowest byte first: EBX 756E6547h gives "Genu". Leaf 0 spells
// the vendor in the order EBX, EDX, ECX, while the brand string leaves use all four registers from
// EAX on.
std::string Registers4(const CpuidResult& r, bool vendorOrder) {
  std::string text;
  auto add = [&text](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) text += static_cast<char>((word >> (8 * i)) & 0xFF);
  };
  if (vendorOrder) {
    add(r.ebx), add(r.edx), add(r.ecx);
  } else {
    add(r.eax), add(r.ebx), add(r.ecx), add(r.edx);
  }
  return text;
}

std::string ProcessorLine(vpc::Machine& machine) {
  const auto& settings = machine.processor().settings();
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.1f MHz", static_cast<double>(settings.clockHz) / 1e6);
  std::string mhz = clock;
  // A whole number of megahertz loses its decimal: "100.0 MHz" is 9 long, so two characters go at
  // position 3, leaving "100 MHz".
  if (mhz.ends_with(".0 MHz")) mhz.erase(mhz.size() - 6, 2);
  if (settings.leaves.empty()) {
    // Without CPUID leaves the two generations are told apart by the AC flag, which a 486 lets
    // software change and a 386 does not.
    bool ac = (settings.writableFlags & vpc::kFlagsAc) != 0;
    return std::string(ac ? "486" : "386") + " without the identification instruction, " + mhz;
  }
  // Gives null for a leaf the profile lacks, so each use has to test the pointer; it points into
  // the processor's settings and copies nothing.
  const auto leaf = [&settings](std::uint32_t number) -> const CpuidResult* {
    auto found = settings.leaves.find(number);
    return found == settings.leaves.end() ? nullptr : &found->second;
  };
  std::string line = Printable(leaf(0) ? Registers4(*leaf(0), true) : "");
  if (const CpuidResult* one = leaf(1)) {
    // The extended fields count only for some families. EAX 000306C3h gives family 6, model Ch
    // with 3 above it, so 3Ch or 60, and stepping 3. EAX 00800F11h gives family 15 + 8 = 23, model
    // 1, stepping 1. The model test follows the family sum, so family 15 and its extensions pass
    // it too.
    unsigned family = (one->eax >> 8) & 0xF, model = (one->eax >> 4) & 0xF;
    if (family == 0xF) family += (one->eax >> 20) & 0xFF;
    if (family >= 6) model |= ((one->eax >> 16) & 0xF) << 4;
    line += " family " + std::to_string(family) + " model " + std::to_string(model) + " stepping " +
            std::to_string(one->eax & 0xF);
  }
  std::string brand;
  // Leaf 80000000h gives the highest extended leaf in EAX. The brand is read only when that
  // reaches 80000004h; the three leaves hold 16 characters each.
  if (const CpuidResult* extended = leaf(0x80000000); extended && extended->eax >= 0x80000004)
    for (std::uint32_t number = 0x80000002; number <= 0x80000004; ++number)
      if (const CpuidResult* part = leaf(number)) brand += Registers4(*part, false);
  // The text is cut at its first zero byte before Printable sees it, as Printable would turn the
  // zero padding into question marks.
  brand = Printable(brand.substr(0, brand.find('\0')));
  if (!brand.empty()) line += " (" + brand + ")";
  return line + ", " + mhz;
}

std::string MemoryLine(vpc::Machine& machine) {
  // The interrupts run on the machine itself, so the figures are what its BIOS would tell a DOS
  // program; INT 12h gives kilobytes in AX, the low half of EAX.
  Registers base{};
  machine.Interrupt(0x12, base);
  std::string line = std::to_string(base.eax & 0xFFFF) + " KB base";
  Registers e801{};
  e801.SetAx(0xE801);
  machine.Interrupt(0x15, e801);
  if (!e801.carry) {
    // AX counts kilobytes from 1 to 16 MB and BX counts 64 KB blocks above that. AX 3C00h and BX
    // 0100h give 15360 + 64 * 256 = 31744 KB, a 32 MB PC less its first megabyte.
    unsigned kb = (e801.eax & 0xFFFF) + 64u * (e801.ebx & 0xFFFF);
    line += ", " + std::to_string(kb) + " KB above 1 MB (INT 15h E801)";
  } else {
    // Port 70h selects the CMOS byte that port 71h then returns, so the index has to be written
    // before each read.
    auto cmos = [&machine](std::uint8_t index) {
      machine.ports().Out(0x70, index, 1);
      return machine.ports().In(0x71, 1) & 0xFF;
    };
    // Register 30h is the low byte and 31h the high one: 00h and 3Ch make 3C00h, 15360 KB. The
    // shift binds tighter than the "or", and as each call selects its own index, the order of the
    // two calls does not matter.
    line += ", " + std::to_string(cmos(0x30) | cmos(0x31) << 8) + " KB extended (CMOS)";
  }
  return line;
}

const char* ClassName(std::uint8_t base, std::uint8_t sub) {
  static const char* const kBase[] = {
      "unclassified", "mass storage", "network",          "display",  "multimedia",
      "memory",       "bridge",       "communication",    "system",   "input",
      "docking",      "processor",    "serial bus",       "wireless", "intelligent I/O",
      "satellite",    "encryption",   "signal processing"};
  // Bridges are named by subclass, so 06h with 04h is "PCI bridge". A subclass beyond the table
  // falls through to the plain "bridge" below, and a base class of 12h or more ends as "other".
  if (base == 0x06) {
    static const char* const kBridge[] = {"host bridge",  "ISA bridge",    "EISA bridge",
                                          "MCA bridge",   "PCI bridge",    "PCMCIA bridge",
                                          "NuBus bridge", "CardBus bridge"};
    if (sub < std::size(kBridge)) return kBridge[sub];
  }
  return base < std::size(kBase) ? kBase[base] : "other";
}

std::vector<PciFact> PciFacts(vpc::Machine& machine) {
  std::vector<PciFact> facts;
  for (const vpc::PciFunction& f : machine.pciBus().Functions()) {
    const auto& c = f.config;
    // Configuration space is little-endian: bytes 86h, 80h at offset 0 make vendor 8086h. The
    // class puts the base class, offset 0Bh, above the subclass, offset 0Ah, so a host bridge
    // reads 0600h.
    facts.push_back({static_cast<unsigned>(f.bus), static_cast<unsigned>(f.device),
                     static_cast<unsigned>(f.function), static_cast<unsigned>(c[0] | c[1] << 8),
                     static_cast<unsigned>(c[2] | c[3] << 8),
                     static_cast<unsigned>(c[0x0B] << 8 | c[0x0A]), ClassName(c[0x0B], c[0x0A])});
  }
  // Sorting by bus, device and function makes the listing independent of the order in which the
  // bus returns its functions.
  std::sort(facts.begin(), facts.end(), [](const PciFact& a, const PciFact& b) {
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
  });
  return facts;
}

void AddPci(const std::vector<PciFact>& functions, std::string& text) {
  text += "PCI:        " + std::to_string(functions.size()) + " function" +
          (functions.size() == 1 ? "" : "s") + "\n";
  for (const PciFact& f : functions)
    text += "  " + Hex(f.bus, 2) + ":" + Hex(f.device, 2) + "." + Hex(f.function, 1) + "  " +
            Hex(f.vendor, 4) + ":" + Hex(f.deviceId, 4) + "  class " + Hex(f.classCode, 4) + " " +
            f.className + "\n";
}

std::string IdentifyModel(const vpc::IdentifyWords& words) {
  std::string model;
  // The model is 20 words, 40 characters, with the first character of each pair in the high byte;
  // swapping the halves would scramble the name. Printable then drops the blanks that pad it.
  for (int word = 27; word <= 46; ++word) {
    model += static_cast<char>(words[word] >> 8);
    model += static_cast<char>(words[word] & 0xFF);
  }
  return Printable(model);
}

DiskFacts GatherDisks(vpc::Machine& machine) {
  DiskFacts disks;
  static const char* const kChannels[] = {"primary", "secondary", "tertiary", "quaternary"};
  const std::uint16_t kBases[] = {0x1F0, 0x170, 0x1E8, 0x168};
  for (int c = 0; c < 4; ++c) {
    // A channel is found by who owns its first I/O port. When the owner is not an ATA channel the
    // cast gives null and the channel is left out; the others keep their names because these go by
    // index.
    auto* channel = dynamic_cast<vpc::AtaChannel*>(machine.ports().Owner(kBases[c]));
    if (channel == nullptr) continue;
    for (int position = 0; position < 2; ++position) {
      const vpc::AtaDevice& device = channel->Position(position);
      if (!device.present) continue;
      // The sector count is taken from the identify words for disks alone; a packet device gets 0,
      // and AddDisks prints no size for it.
      disks.ide.push_back({kChannels[c], position ? "slave" : "master", device.packet,
                           IdentifyModel(device.words),
                           device.packet ? 0 : vpc::IdentifySectorCount(device.words)});
    }
  }
  if (const vpc::ScsiBus* scsi = machine.scsiBus())
    for (const vpc::ScsiTarget& target : scsi->targets)
      disks.scsi.push_back({static_cast<unsigned>(target.id), target.type,
                            Printable(target.vendor + " " + target.product), target.blocks});
  const vpc::DiskBios& bios = machine.diskBios();
  for (std::size_t i = 0; i < bios.disks.size(); ++i) {
    const vpc::BiosDisk& disk = bios.disks[i];
    // BIOS numbers follow the order of the list from 80h: the first disk is 80h, the second 81h.
    // Reordering the list would renumber the disks.
    disks.bios.push_back({static_cast<unsigned>(0x80 + i), disk.totalSectors,
                          disk.geometry.cylinders, disk.geometry.heads, disk.geometry.sectors,
                          disk.name});
  }
  return disks;
}

void AddDisks(const DiskFacts& disks, std::string& text) {
  // The lines are collected before the heading is written, because "none" is right only when IDE,
  // SCSI and BIOS disks are all missing.
  std::vector<std::string> lines;
  for (const IdeFact& d : disks.ide)
    lines.push_back("  IDE " + d.channel + " " + d.position + ": " + (d.packet ? "ATAPI " : "") +
                    d.model + (d.packet ? "" : ", " + std::to_string(d.sectors) + " sectors"));
  for (const ScsiFact& d : disks.scsi)
    lines.push_back("  SCSI ID " + std::to_string(d.id) + ": " + d.type + " " + d.name +
                    (d.blocks ? ", " + std::to_string(d.blocks) + " blocks" : ""));
  for (const BiosDiskFact& d : disks.bios)
    lines.push_back("  BIOS disk " + Hex(d.number, 2) + "h: " + std::to_string(d.sectors) +
                    " sectors, geometry " + std::to_string(d.cylinders) + "/" +
                    std::to_string(d.heads) + "/" + std::to_string(d.sectorsPerTrack) + " (" +
                    d.name + ")");
  // HMINFO takes the highest cylinder number INT 13h gives plus 2.
  if (!disks.bios.empty())
    lines.push_back("  (the report's BIOS Params count one cylinder more: the highest plus 2)");
  text += lines.empty() ? "disks:      none\n" : "disks:\n";
  for (const std::string& line : lines) text += line + "\n";
}

std::string Relative(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  fs::path relative = fs::relative(path, folder, error);
  // A path that leads out of the folder, or that cannot be made relative, is shown whole instead
  // of as a chain of "..".
  if (error || relative.empty() || relative.string().starts_with("..")) return path.string();
  return relative.string();
}

// The profile's drives and the folders they show (Y: and Z: are the
// programs' own, not the profile's).
std::vector<std::pair<char, fs::path>> ProfileDrives(vpc::Machine& machine) {
  std::vector<std::pair<char, fs::path>> drives;
  const vpc::Dos& dos = machine.dos();
  for (char letter = 'A'; letter < vpc::kDumperDrive; ++letter)
    if (auto layers = dos.Layers(letter)) drives.emplace_back(letter, layers->lower);
  return drives;
}

std::vector<DriveFact> DriveFacts(vpc::Machine& machine, const fs::path& folder) {
  std::vector<DriveFact> drives;
  // An empty lower folder is passed on as an empty string and not through Relative; AddDrives and
  // ProfileJson both test for it to mark a drive with no folder of its own.
  for (const auto& [letter, lower] : ProfileDrives(machine))
    drives.push_back({letter, lower.empty() ? std::string() : Relative(lower, folder)});
  return drives;
}

void AddDrives(const std::vector<DriveFact>& drives, std::string& text) {
  text += "drives:\n";
  for (const DriveFact& drive : drives)
    text += std::string("  ") + drive.letter + ": " +
            (drive.folder.empty() ? std::string("empty, made for each run") : drive.folder) + "\n";
}

// The data files of the profile (all files but machine.toml and those of its
// drives), which say what the profile was made from.
std::vector<std::string> DataFiles(vpc::Machine& machine, const fs::path& folder) {
  // Drive folders are kept in canonical form, like the paths compared with them below, so a link
  // or a ".." in a drive's path does not hide the match.
  std::vector<fs::path> driveFolders;
  for (const auto& [letter, lower] : ProfileDrives(machine))
    if (!lower.empty()) driveFolders.push_back(fs::weakly_canonical(lower));
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  // The walk uses the error code forms, so a folder that cannot be read ends the loop instead of
  // throwing, and the files found so far are returned.
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    fs::path canonical = fs::weakly_canonical(it->path(), ignored);
    if (it->is_directory(ignored) &&
        std::find(driveFolders.begin(), driveFolders.end(), canonical) != driveFolders.end()) {
      // This has to be called before the loop's increment, which would otherwise step into the
      // drive folder and list its files as profile data.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ignored) && it->path().filename() != "machine.toml")
      files.push_back(Relative(it->path(), folder));
  }
  // Directory order is unspecified, so sorting keeps the output the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

void AddFiles(const std::vector<std::string>& files, std::string& text) {
  std::string joined;
  for (const std::string& file : files) joined += file + " ";
  text += Wrapped("data files: ", files.empty() ? "none" : joined);
}

}  // namespace

std::vector<ProfileListing> ListProfiles() {
  std::map<std::string, ProfileListing> found;
  for (const fs::path& searched : vpc::ProfileSearchFolders()) {
    std::error_code error;
    for (fs::directory_iterator it(searched, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code ignored;
      if (!fs::is_regular_file(it->path() / "machine.toml", ignored)) continue;
      std::string name = it->path().filename().string();
      // The first folder searched wins: a later profile of the same name is not listed. The map
      // also puts the names in order, whichever folder they came from.
      if (!found.contains(name))
        found[name] = {name, it->path(), vpc::ProfileDescription(it->path())};
    }
  }
  std::vector<ProfileListing> listing;
  for (auto& [name, entry] : found) listing.push_back(std::move(entry));
  return listing;
}

ProfileFacts GatherProfile(const fs::path& folder) {
  // The scope refers to the machine and is declared after it, so it ends first when the function
  // returns. Swapping the two would leave it with a machine already destroyed.
  std::unique_ptr<vpc::Machine> machine = vpc::Machine::FromFolder(folder);
  vpc::CurrentMachineScope scope(*machine);
  std::error_code error;
  // DriveFacts and DataFiles shorten their paths against this canonical form; if it cannot be
  // worked out, the folder is used as given.
  fs::path canonical = fs::weakly_canonical(folder, error);
  if (error) canonical = folder;
  ProfileFacts facts;
  facts.folder = canonical;
  vpc::ProfileAbout about = vpc::ReadProfileAbout(folder);
  facts.about = about.description;
  facts.madeFrom = about.firstComment;
  facts.processor = ProcessorLine(*machine);
  facts.memory = MemoryLine(*machine);
  facts.pci = PciFacts(*machine);
  facts.disks = GatherDisks(*machine);
  facts.drives = DriveFacts(*machine, canonical);
  facts.dataFiles = DataFiles(*machine, canonical);
  return facts;
}

std::string ProfileSummary(const fs::path& folder) {
  const ProfileFacts facts = GatherProfile(folder);
  std::string text = "profile:    " + facts.folder.string() + "\n";
  // Empty descriptions leave out their line altogether. The labels here are padded to 12
  // characters, so the values line up and wrapped lines are indented to the same column.
  if (!facts.about.empty()) text += Wrapped("about:      ", facts.about);
  if (!facts.madeFrom.empty()) text += Wrapped("made from:  ", facts.madeFrom);
  text += "processor:  " + facts.processor + "\n";
  text += "memory:     " + facts.memory + "\n";
  AddPci(facts.pci, text);
  AddDisks(facts.disks, text);
  AddDrives(facts.drives, text);
  AddFiles(facts.dataFiles, text);
  return text;
}

}  // namespace hmpc
