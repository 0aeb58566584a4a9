// The drive sections on the profiles built from the captured PCs: the IDE
// disk and ATAPI drive of each i440FX machine with the identity of their
// captured identification data, their partition tables, and the ICH9
// machine whose AHCI disks a legacy-port program cannot see.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "report/flow.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"

namespace {

using disk_test::Lines;
using testing_support::CapturesDir;
using testing_support::SourceDir;

// The value after `label` in hdparm's decoded identification ("Model
// Number:       QEMU HARDDISK"), without the padding.
std::string HdparmField(const std::string& capture, const std::string& label) {
  std::ifstream in(CapturesDir() / capture);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find(label);
    if (at == std::string::npos) continue;
    std::string value = line.substr(at + label.size());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    return value;
  }
  return "<" + label + " missing from " + capture + ">";
}

struct CapturedIdentity {
  std::string model, serial, firmware;
};
CapturedIdentity Identity(const std::string& capture) {
  return {HdparmField(capture, "Model Number:"), HdparmField(capture, "Serial Number:"),
          HdparmField(capture, "Firmware Revision:")};
}

// The drive sections of the machine in `folder`, up to the CD-ROM letter
// (which the [cdrom] section decides).
std::vector<std::string> DriveSections(const std::string& folder) {
  auto machine = vpc::Machine::FromFolder(SourceDir() / "machines" / folder);
  vpc::CurrentMachineScope scope(*machine);
  hminfo::ResetReportState();
  hminfo::AddDrives();
  std::vector<std::string> lines = Lines();
  while (!lines.empty() && lines.back().rfind(" CDROM Drive: ", 0) == 0) lines.pop_back();
  return lines;
}

// The partitions of the captured 512 MiB disk as this program lists them.
// The MBR's extended entry gives cylinder 25, head 159, sector 7 (sfdisk's
// 255-head geometry); the listing reads head 0 of it under the BIOS's
// 520/32/63, LBA 50406, a zero sector inside the FAT32 partition, so the
// extended entry shows " No partitions found" where its logical partitions
// would stand.
const std::vector<std::string> kDisk512Partitions = {
    " Drive 1 partitions:", "  200Mb = FAT32 LBA (Active)", " No partitions found",
    "  111Mb = NTFS"};

std::vector<std::string> IdeDiskLines(const std::string& capture) {
  CapturedIdentity id = Identity(capture);
  std::vector<std::string> lines = {
      "IDE Drive 1: 536 Mb",  // 1040 * 16 * 63 sectors div 1953
      " Info: " + id.model + ", Serial#: " + id.serial + ", Firmware: " + id.firmware,
      " Drive Params: 1040 Cyl, 16 Hd, 63 Sect", " BIOS  Params: 520 Cyl, 32 Hd, 63 Sect"};
  lines.insert(lines.end(), kDisk512Partitions.begin(), kDisk512Partitions.end());
  return lines;
}

TEST(CapturedMachines, PentiumIiShowsItsIdeDiskAndDvdRom) {
  std::vector<std::string> expected = {"Hard Drives: 1"};
  for (const std::string& line : IdeDiskLines("pc-p2/ata-sda-identify-human.txt"))
    expected.push_back(line);
  CapturedIdentity cd = Identity("pc-p2/ata-sr0-identify-human.txt");
  expected.push_back("ATAPI CDROM Drives:");
  expected.push_back(" " + cd.model + ", Port: Secondary Master, Firmware: " + cd.firmware +
                     ", Other: " + cd.serial);
  EXPECT_EQ(DriveSections("pc-p2"), expected);
}

TEST(CapturedMachines, Pc486ShowsItsIdeDiskAndNoPacketDevice) {
  std::vector<std::string> expected = {"Hard Drives: 1"};
  for (const std::string& line : IdeDiskLines("pc-486/ata-sda-identify-human.txt"))
    expected.push_back(line);
  expected.push_back("ATAPI CDROM Drives:");
  expected.push_back(" none ID'ed");
  EXPECT_EQ(DriveSections("pc-486"), expected);
}

TEST(CapturedMachines, Ich9AhciDisksAreCountedByTheBiosButUnseenOnLegacyPorts) {
  // The BIOS counts two disks; no legacy task file answers, no ASPI manager
  // is loaded, and the DVD-ROM sits on AHCI as well.
  EXPECT_EQ(DriveSections("q35-p3"),
            (std::vector<std::string>{"Hard Drives: 2",
                                      "ASPI (SCSI) driver not found - Remaining drives not found",
                                      "ATAPI CDROM Drives:", " none ID'ed"}));
}

TEST(CapturedMachines, TaskFilePortsReadAsCaptured) {
  // ioports-inb.txt holds inb() of base + 1 to base + 7 of both channels.
  // Status (base + 7) is compared everywhere; a channel whose captured bytes
  // are all alike (an empty controller's zeros, a floating bus's 0xFF) is
  // compared register by register.
  for (const char* folder : {"pc-p2", "pc-486", "q35-p3"}) {
    SCOPED_TRACE(folder);
    auto machine = vpc::Machine::FromFolder(SourceDir() / "machines" / folder);
    vpc::CurrentMachineScope scope(*machine);
    std::ifstream in(CapturesDir() / folder / "ioports-inb.txt");
    std::string line;
    int channels = 0;
    while (std::getline(in, line)) {
      unsigned port = 0;
      if (std::sscanf(line.c_str(), "port 0x%x:", &port) != 1 || (port != 0x1F1 && port != 0x171))
        continue;
      std::istringstream bytes(line.substr(line.find(':') + 1));
      std::vector<unsigned> captured;
      for (unsigned value; bytes >> std::hex >> value;) captured.push_back(value);
      ASSERT_EQ(captured.size(), 7u);
      bool alike = std::all_of(captured.begin(), captured.end(),
                               [&](unsigned v) { return v == captured[0]; });
      for (unsigned reg = alike ? 1 : 7; reg <= 7; ++reg)
        EXPECT_EQ(PortInByte(static_cast<std::uint16_t>(port - 1 + reg)), captured[reg - 1])
            << std::hex << port - 1 + reg;
      ++channels;
    }
    EXPECT_EQ(channels, 2);
  }
}

TEST(CapturedMachines, ExtendedChainIsStoredWhereTheBiosReachesIt) {
  // The extended boot records lie at LBA 411648 and 618496; under 520/32/63
  // that is cylinder 204, head 6, sector 7 and cylinder 306, head 25,
  // sector 26 (head 6 and 25, which the listing's head-0 reads never use).
  for (const char* folder : {"pc-p2", "pc-486", "q35-p3"}) {
    SCOPED_TRACE(folder);
    auto machine = vpc::Machine::FromFolder(SourceDir() / "machines" / folder);
    vpc::CurrentMachineScope scope(*machine);
    struct Record {
      std::uint16_t cx;
      std::uint8_t head, firstType, secondType;
    };
    for (const Record& r : {Record{disk_test::Cx(204, 7), 6, 0x06, 0x05},
                            Record{disk_test::Cx(306, 26), 25, 0x83, 0x00}}) {
      std::uint8_t sector[512] = {};
      Registers regs;
      regs.SetAx(0x0201);
      regs.SetCx(r.cx);
      regs.SetDh(r.head);
      regs.SetDl(0x80);
      regs.buffer = sector;
      regs.bufferSize = sizeof sector;
      Interrupt(0x13, regs);
      ASSERT_FALSE(regs.carry);
      EXPECT_EQ(sector[0x1BE + 4], r.firstType);
      EXPECT_EQ(sector[0x1CE + 4], r.secondType);
      EXPECT_EQ(sector[510], 0x55);
    }
  }
}

}  // namespace
