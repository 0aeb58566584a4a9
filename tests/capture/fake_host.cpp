/*
 * Builds a directory tree that looks like a Linux PC's /sys, /proc, /dev and /var/log, so that
 * code reading a host can be pointed at a folder instead. BuildFakeHost calls one builder per
 * area; each reads the named machine's recorded files through Capture, which throws when one is
 * absent, and puts the result below root. The builders share no state but that tree. Text files
 * are replaced whole by Write, while disks and physical memory are pieced together with WriteAt at
 * their real offsets.
 */
#include "tests/capture/fake_host.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_machine.h"

namespace capture_testing {
namespace fs = std::filesystem;
using testing_support::ReadHostFile;

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Overwrites bytes in place and keeps the rest of the file, so a test can patch one spot of an
// image. Writing past the end lengthens the file, and the gap reads as zeros.
void WriteAt(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // A stream opened for both in and out does not create a missing file, so an empty one is made
  // first.
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Only contents are joined, without names or separators; a caller comparing two trees has to
// compare the file names separately.
std::string FolderBytes(const fs::path& folder) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) all += ReadHostFile(entry.path());
  return all;
}

namespace {

std::string Capture(const std::string& name, const std::string& file) {
  fs::path path = testing_support::CapturesDir() / name / file;
  if (!fs::exists(path)) throw std::runtime_error("missing capture file " + path.string());
  return ReadHostFile(path);
}

// The target is stored as given, so a relative one resolves from the link's own folder. An
// existing link makes create_symlink throw, which is why a tree needs a fresh root.
void Link(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// The sysfs PCI devices, with their config and resource files; each
// /sys/bus/pci/devices entry a link into /sys/devices as the kernel has it.
void PciFunctions(const std::string& name, const fs::path& root) {
  std::istringstream resources(Capture(name, "pci-resources.txt"));
  std::string line, current;
  std::map<std::string, std::string> lists;
  while (std::getline(resources, line)) {
    // A line such as "0000:00:1f.2" (12 characters, colon at index 4) starts a new device; the
    // lines after it are its resources. Lines before the first address are dropped, and an address
    // with no lines after it yields no device.
    if (line.size() == 12 && line[4] == ':')
      current = line;
    else if (!current.empty())
      lists[current] += line + "\n";
  }
  for (const auto& [address, list] : lists) {
    fs::path device = root / "sys/devices/pci0000:00" / address;
    std::string file = address;
    // Capture file names have underscores for colons: 0000:00:1f.2 is read from
    // pci-config-0000_00_1f.2.bin.
    std::replace(file.begin(), file.end(), ':', '_');
    Write(device / "config", Capture(name, "pci-config-" + file + ".bin"));
    Write(device / "resource", list);
    Link(root / "sys/bus/pci/devices" / address, "../../../devices/pci0000:00/" + address);
  }
}

// Drops blank lines and lines starting with a slash, such as a "/dev/sda:" heading, leaving only
// the rows of words.
std::string IdentifyWordsOnly(const std::string& hdparm) {
  std::istringstream lines(hdparm);
  std::string line, words;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] != '/') words += line + "\n";
  return words;
}

// Block devices from ata-summary.txt ("sda: ... size512=N path=../devices/...").
void BlockDevices(const std::string& name, const fs::path& root) {
  std::istringstream summary(Capture(name, "ata-summary.txt"));
  std::string line;
  const std::regex entry(R"(^(\w+): .* size512=(\d+) path=\.\./(devices/\S+)$)");
  // Takes the port and the target's last number: ".../ata3/host2/target2:0:0/..." gives 3 and 0,
  // hence the folder dev3.0.
  const std::regex ata(R"(/ata(\d+)/host\d+/target\d+:\d+:(\d+)/)");
  std::smatch m, a;
  while (std::getline(summary, line)) {
    if (!std::regex_match(line, m, entry)) continue;
    const std::string device = m[1], sectors = m[2], path = m[3];
    Write(root / "sys" / path / "size", sectors + "\n");
    Write(root / "sys" / path / "removable", device.rfind("sr", 0) == 0 ? "1\n" : "0\n");
    Link(root / "sys/block" / device, "../" + path);
    if (std::regex_search(path, a, ata))
      Write(root / "sys/class/ata_device" / ("dev" + a[1].str() + "." + a[2].str()) / "id",
            IdentifyWordsOnly(Capture(name, "ata-" + device + "-identify.txt")));
    // Only sd devices get a file under dev; others, such as sr drives, have just their sysfs
    // entries.
    if (device.rfind("sd", 0) == 0) {
      const fs::path disk = root / "dev" / device;
      // The first MiB the guest read back where the capture kept it, else
      // the master boot record the shipped profile took from the same disk.
      const fs::path sectorsFile =
          testing_support::CapturesDir() / name /
          (device == "sda" ? "disk-sectors.bin" : "disk-" + device + "-sectors.bin");
      WriteAt(disk, 0,
              fs::exists(sectorsFile) ? ReadHostFile(sectorsFile)
                                      : ReadHostFile(testing_support::SourceDir() / "machines" /
                                                     name / "disks" / (device + "-mbr.bin")));
      // The extended boot records of the 512 MiB disk lie beyond the first
      // MiB; taken from the image the guest used, as the captures do.
      if (sectors == "1048576") {
        // The file holds two 512-byte sectors back to back; each goes to its own place on the
        // disk, at sectors 411648 and 618496.
        std::string ebrs =
            ReadHostFile(testing_support::CapturesDir() / "media/disk512-ebr-sectors.bin");
        WriteAt(disk, 411648ull * 512, ebrs.substr(0, 512));
        WriteAt(disk, 618496ull * 512, ebrs.substr(512, 512));
      }
      // Grows the file to the disk's full size, 262144 sectors becoming 128 MiB, with the
      // unwritten part reading as zeros. It comes last because the file must exist by then.
      fs::resize_file(disk, std::stoull(sectors) * 512);
    }
  }
}

void MemoryMap(const std::string& name, const fs::path& root) {
  std::istringstream e820(Capture(name, "e820.txt"));
  std::string line;
  const std::regex entry(R"(^(\d+) start=(\S+) end=(\S+) type=(.*)$)");
  std::smatch m;
  while (std::getline(e820, line))
    if (std::regex_match(line, m, entry)) {
      fs::path dir = root / "sys/firmware/memmap" / m[1].str();
      Write(dir / "start", m[2].str() + "\n");
      Write(dir / "end", m[3].str() + "\n");
      Write(dir / "type", m[4].str() + "\n");
    }
}

std::vector<unsigned> CmosBytes(const std::string& name) {
  std::istringstream hex(Capture(name, "cmos.hex"));
  std::string line;
  std::vector<unsigned> bytes;
  while (std::getline(hex, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    unsigned byte;
    while (fields >> std::hex >> byte) bytes.push_back(byte);
  }
  // Cmos indexes these bytes up to 127 without further checks, so any other count is refused here.
  if (bytes.size() != 128) throw std::runtime_error("cmos.hex of " + name);
  return bytes;
}

// /dev/nvram (CMOS 14 to 127), the nvram driver's /proc/driver/nvram and the
// kernel's RTC, as a host without port access shows the CMOS.
void Cmos(const std::string& name, const fs::path& root) {
  std::vector<unsigned> cmos = CmosBytes(name);
  std::string nvram;
  // The first 14 bytes are the clock and its status registers, which the device leaves out; CMOS
  // byte 0x10 therefore lands at offset 2.
  for (std::size_t i = 14; i < 128; ++i) nvram += static_cast<char>(cmos[i]);
  Write(root / "dev/nvram", nvram);
  // Two decimal digits per byte: 0x59 gives 5 * 10 + 9 = 59.
  auto bcd = [&](int i) {
    return (cmos[static_cast<std::size_t>(i)] >> 4) * 10 + (cmos[static_cast<std::size_t>(i)] & 15);
  };
  char date[48], time[48];
  std::snprintf(date, sizeof date, "%02u%02u-%02u-%02u", bcd(0x32), bcd(9), bcd(8), bcd(7));
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", bcd(4), bcd(2), bcd(0));
  // The nvram driver's decoded view, in the kernel's layout.
  const char* floppies[] = {"none",       "5.25'' 360k", "5.25'' 1.2M",
                            "3.5'' 720k", "3.5'' 1.44M", "3.5'' 2.88M"};
  const char* displays[] = {"EGA, VGA, ... (with BIOS)", "CGA (40 cols)", "CGA (80 cols)",
                            "monochrome"};
  // A nibble of 15 means the type is in the extended byte, so 0x2F there prints "2f"; zero means
  // no disk.
  auto diskType = [&](unsigned nibble, std::size_t extended) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", nibble == 0x0F ? cmos[extended] : nibble);
    return nibble ? std::string(text) : std::string("none");
  };
  // Bytes 0x14 to 0x18, 0x30 and 0x31 are decoded here. Bit 0 of 0x14 says floppies exist and its
  // top two bits hold their number less one, so 0x41 means 2. Sizes are low byte first: 0x80 and
  // 0x02 make 640 kB. Floppy types above 5 are clamped to stay inside the table.
  std::ostringstream proc;
  proc << "Checksum status: not valid\n"
       << "# floppies     : " << ((cmos[0x14] & 1) ? (cmos[0x14] >> 6) + 1 : 0) << "\n"
       << "Floppy 0 type  : " << floppies[std::min(cmos[0x10] >> 4, 5u)] << "\n"
       << "Floppy 1 type  : " << floppies[std::min(cmos[0x10] & 15, 5u)] << "\n"
       << "HD 0 type      : " << diskType(cmos[0x12] >> 4, 0x19) << "\n"
       << "HD 1 type      : " << diskType(cmos[0x12] & 15, 0x1A) << "\n"
       << "DOS base memory: " << (cmos[0x15] | cmos[0x16] << 8) << " kB\n"
       << "Extended memory: " << (cmos[0x17] | cmos[0x18] << 8) << " kB (configured), "
       << (cmos[0x30] | cmos[0x31] << 8) << " kB (tested)\n"
       << "Gfx adapter    : " << displays[(cmos[0x14] >> 4) & 3] << "\n"
       << "FPU            : " << ((cmos[0x14] & 2) ? "" : "not ") << "installed\n";
  Write(root / "proc/driver/nvram", proc.str());
  Write(root / "sys/class/rtc/rtc0/date", std::string(date) + "\n");
  Write(root / "sys/class/rtc/rtc0/time", std::string(time) + "\n");
}

}  // namespace

// The cpuid driver's leaves as a copied tree holds them: the listing.
void CpuidDriverFile(const std::string& name, const fs::path& root) {
  Write(root / "dev/cpu/0/cpuid", Capture(name, "cpuid.txt"));
}

void BuildFakeHost(const std::string& name, const fs::path& root) {
  CpuidDriverFile(name, root);
  PciFunctions(name, root);
  BlockDevices(name, root);
  MemoryMap(name, root);
  Cmos(name, root);
  // Physical memory: the first page (BIOS data area) and the ROMs.
  WriteAt(root / "dev/mem", 0, Capture(name, "page0.bin"));
  // WriteAt again, because Write would truncate the page already stored at 0.
  WriteAt(root / "dev/mem", 0xC0000, Capture(name, "rom-c0000.bin"));
  WriteAt(root / "dev/mem", 0xF0000, Capture(name, "rom-f0000.bin"));
  Write(root / "sys/firmware/dmi/tables/smbios_entry_point", Capture(name, "dmi-entry-point.bin"));
  Write(root / "sys/firmware/dmi/tables/DMI", Capture(name, "dmi-table.bin"));
  Write(root / "proc/cpuinfo", Capture(name, "cpuinfo.txt"));
  Write(root / "proc/ioports", Capture(name, "proc-ioports.txt"));
  Write(root / "var/log/dmesg", Capture(name, "dmesg.txt"));
  std::string uname = Capture(name, "uname.txt");
  // The search from index 6 skips "Linux " and finds the space after the host name; the release
  // runs from there to " #". "Linux box 6.1.0 #1 SMP" gives "6.1.0".
  Write(root / "proc/sys/kernel/osrelease",
        uname.substr(uname.find(' ', 6) + 1, uname.find(" #") - uname.find(' ', 6) - 1) + "\n");
  // The RTL8139's address: QEMU's default for the first NIC.
  Write(root / "sys/class/net/eth0/address", "52:54:00:12:34:56\n");
  Write(root / "sys/class/net/lo/address", "00:00:00:00:00:00\n");
}

}  // namespace capture_testing
