// The ATA channel model seen through the ports, as a driver sees it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/ports.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"
#include "virtualpc/disk/ata_channel.h"

namespace {

using testing_support::CapturesDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Select(std::uint16_t base, int slave) { PortOutByte(base + 6, slave ? 0xB0 : 0xA0); }

// Issues `command` and lets the device's busy time pass.
void Issue(std::uint16_t base, std::uint8_t command) {
  PortOutByte(base + 7, command);
  Pause(1);
}

constexpr const char* kDiskAndCd =
    "[[ide]]\nchannel = \"primary\"\nmodel = \"TEST DISK\"\nsectors = 1032192\n"
    "[[ide]]\nchannel = \"secondary\"\ntype = \"atapi\"\nmodel = \"TEST CD\"\n";

TEST(AtaChannel, EmptyChannelsFloat) {
  TestMachine pc(kDiskAndCd);
  for (std::uint16_t base : {0x1E8, 0x168}) {
    for (int reg = 0; reg < 8; ++reg) EXPECT_EQ(PortInByte(base + reg), 0xFF);
    EXPECT_EQ(PortInWord(base), 0xFFFF);
  }
}

TEST(AtaChannel, DiskIdentifiesAfterBusyAndAbortsPacketCommands) {
  TestMachine pc(kDiskAndCd);
  Select(0x1F0, 0);
  EXPECT_EQ(PortInByte(0x1F6), 0xA0);
  EXPECT_EQ(PortInByte(0x1F7), 0x50);
  PortOutByte(0x1F7, 0xEC);
  EXPECT_EQ(PortInByte(0x1F7), vpc::kAtaBusy);
  Pause(1);
  EXPECT_EQ(PortInByte(0x1F7), 0x58);
  const vpc::AtaChannel* channel = nullptr;
  for (vpc::PortDevice* owner = pc->ports().Owner(0x1F0); owner != nullptr; owner = nullptr)
    channel = dynamic_cast<const vpc::AtaChannel*>(owner);
  ASSERT_NE(channel, nullptr);
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 256; ++i) words.push_back(PortInWord(0x1F0));
  EXPECT_EQ(PortInByte(0x1F7), 0x50);  // DRQ dropped after word 255
  EXPECT_EQ(words[27], ('T' << 8) | 'E');
  EXPECT_EQ(words[1], 1024);
  EXPECT_EQ(words[3], 16);
  EXPECT_EQ(words[6], 63);
  EXPECT_EQ(words[60] | (words[61] << 16), 1032192);

  for (std::uint8_t command : {0xA1, 0x08}) {
    Issue(0x1F0, command);
    EXPECT_EQ(PortInByte(0x1F7), 0x51) << int(command);
    EXPECT_EQ(PortInByte(0x1F1), 0x04);  // ABRT
    EXPECT_EQ(PortInByte(0x1F4), 0x00);
    EXPECT_EQ(PortInByte(0x1F5), 0x00);
  }
}

TEST(AtaChannel, PacketDeviceResetsShowsSignatureAndAbortsIdentifyDevice) {
  TestMachine pc(kDiskAndCd);
  Select(0x170, 0);
  Issue(0x170, 0xEC);
  EXPECT_EQ(PortInByte(0x177), 0x51);
  EXPECT_EQ(PortInByte(0x171), 0x04);
  EXPECT_EQ(PortInByte(0x174), 0x14);
  EXPECT_EQ(PortInByte(0x175), 0xEB);
  PortOutByte(0x177, 0x08);
  EXPECT_EQ(PortInByte(0x177), vpc::kAtaBusy);
  Pause(1);
  EXPECT_EQ(PortInByte(0x177), 0x00);
  EXPECT_EQ(PortInByte(0x171), 0x01);
  Issue(0x170, 0xA1);
  EXPECT_EQ(PortInByte(0x177) & 0x09, 0x08);
  EXPECT_EQ(PortInWord(0x170), 0x85C0);  // general configuration of a CD-ROM
}

TEST(AtaChannel, DecodedEmptyChannelReadsZerosAndUnlistedOnesFloat) {
  TestMachine pc("[ata]\nchannels = [\"secondary\", \"quaternary\"]\n" + std::string(kDiskAndCd));
  struct Case {
    std::uint16_t base;
    std::uint8_t reads;
  };
  for (const Case& c : {Case{0x168, 0x00}, Case{0x1E8, 0xFF}}) {
    for (int slave = 0; slave < 2; ++slave) {
      Select(c.base, slave);
      Issue(c.base, 0xEC);
      for (int reg = 1; reg < 8; ++reg)
        EXPECT_EQ(PortInByte(c.base + reg), c.reads) << c.base + reg;
    }
  }
  // A listed channel that has devices behaves as before.
  Select(0x170, 0);
  EXPECT_EQ(PortInByte(0x177), 0x50);
  EXPECT_THROW(TestMachine("[ata]\nchannels = [\"fifth\"]\n"), vpc::ProfileError);
}

TEST(AtaChannel, AbsentSlaveReadsZeroAndIgnoresCommands) {
  TestMachine pc(kDiskAndCd);
  Select(0x1F0, 1);
  EXPECT_EQ(PortInByte(0x1F6), 0xB0);
  Issue(0x1F0, 0xEC);
  for (int reg = 1; reg <= 5; ++reg) EXPECT_EQ(PortInByte(0x1F0 + reg), 0);
  EXPECT_EQ(PortInByte(0x1F7), 0x00);
  Select(0x1F0, 0);
  EXPECT_EQ(PortInByte(0x1F7), 0x50);  // the master saw no command
}

TEST(AtaChannel, FloatingPositionReadsAllOnesBesideItsPartner) {
  TestMachine pc(std::string(kDiskAndCd) + "[ata]\nfloating = [\"primary slave\"]\n");
  Select(0x1F0, 1);
  EXPECT_EQ(PortInByte(0x1F6), 0xB0);  // the drive/head latch still answers
  for (int reg : {1, 2, 3, 4, 5, 7}) EXPECT_EQ(PortInByte(0x1F0 + reg), 0xFF) << reg;
  EXPECT_EQ(PortInWord(0x1F0), 0xFFFF);
  Issue(0x1F0, 0xEC);
  EXPECT_EQ(PortInByte(0x1F7), 0xFF);
  Select(0x1F0, 0);
  EXPECT_EQ(PortInByte(0x1F7), 0x50);  // the master answers for itself
  // The secondary slave keeps reading zeros.
  Select(0x170, 1);
  EXPECT_EQ(PortInByte(0x177), 0x00);

  for (const char* wrong :
       {"[\"primary\"]", "[\"primary third\"]", "[\"primary master\"]", "[\"tertiary slave\"]"})
    EXPECT_THROW(TestMachine(std::string(kDiskAndCd) + "[ata]\nfloating = " + wrong + "\n"),
                 vpc::ProfileError)
        << wrong;
}

// While a device is busy it ignores the task file and the command register;
// the other device on the cable takes the writes, and so does the busy one
// once its command is done.
TEST(AtaChannel, BusyDeviceIgnoresTaskFileAndCommandWrites) {
  TestMachine pc(
      "[[ide]]\nchannel = \"primary\"\nbusy_us = 500\n"
      "[[ide]]\nchannel = \"primary\"\nposition = \"slave\"\nstays_busy = true\n");
  Select(0x1F0, 0);
  PortOutByte(0x1F7, 0xEC);  // the master is busy for 500 us
  for (std::uint16_t reg = 2; reg <= 5; ++reg) PortOutByte(0x1F0 + reg, 0x40 + reg);
  PortOutByte(0x1F7, 0xA1);  // would abort if taken
  EXPECT_EQ(PortInByte(0x1F7), vpc::kAtaBusy);
  Pause(1);
  EXPECT_EQ(PortInByte(0x1F7), 0x58);  // IDENTIFY DEVICE, not the packet command
  EXPECT_EQ(PortInByte(0x1F2), 1);     // the power-on task file, untouched
  EXPECT_EQ(PortInByte(0x1F4), 0);

  for (std::uint16_t reg = 2; reg <= 5; ++reg) PortOutByte(0x1F0 + reg, 0x40 + reg);
  for (std::uint16_t reg = 2; reg <= 5; ++reg) EXPECT_EQ(PortInByte(0x1F0 + reg), 0x40 + reg);

  // The slave never finishes: it keeps its registers and takes no command,
  // while drive/head still selects it.
  Select(0x1F0, 1);
  EXPECT_EQ(PortInByte(0x1F6), 0xB0);
  for (std::uint16_t reg = 2; reg <= 5; ++reg)
    EXPECT_EQ(PortInByte(0x1F0 + reg), reg == 2 || reg == 3 ? 1 : 0);
  Issue(0x1F0, 0xEC);
  EXPECT_EQ(PortInByte(0x1F7), vpc::kAtaBusy);
  EXPECT_EQ(PortInByte(0x1F1), 0);
}

TEST(AtaChannel, FaultForms) {
  TestMachine pc(
      "[[ide]]\nchannel = \"primary\"\nwords = 45\n"
      "[[ide]]\nchannel = \"primary\"\nposition = \"slave\"\nstays_busy = true\n"
      "[[ide]]\nchannel = \"secondary\"\nendless_data = true\n");
  Select(0x1F0, 0);
  Issue(0x1F0, 0xEC);
  int delivered = 0;
  while ((PortInByte(0x1F7) & 0x08) && delivered < 1000) {
    PortInWord(0x1F0);
    ++delivered;
  }
  EXPECT_EQ(delivered, 45);

  Select(0x1F0, 1);
  EXPECT_EQ(PortInByte(0x1F7), vpc::kAtaBusy);
  Issue(0x1F0, 0xEC);
  Pause(1000);
  EXPECT_EQ(PortInByte(0x1F7), vpc::kAtaBusy);

  Select(0x170, 0);
  Issue(0x170, 0xEC);
  std::uint16_t first = PortInWord(0x170);
  for (int i = 1; i < 256; ++i) PortInWord(0x170);
  EXPECT_EQ(PortInByte(0x177) & 0x08, 0x08);  // still requesting after word 255
  EXPECT_EQ(PortInWord(0x170), first);        // and repeating the data
}

TEST(IdentifyData, CapturedDumpGivesTheDevicesWords) {
  std::string text = ReadFile(CapturesDir() / "pc-p2" / "ata-sda-identify.txt");
  auto words = vpc::ParseHdparmIdentify(text);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ((*words)[0], 0x0040);
  EXPECT_EQ((*words)[1], 1040);
  EXPECT_EQ((*words)[27], 0x5145);  // "QE"
  EXPECT_EQ(vpc::IdentifySectorCount(*words), 1048576u);
  EXPECT_FALSE(vpc::ParseHdparmIdentify("/dev/sda:\n0040 0410\n").has_value());
  EXPECT_FALSE(vpc::ParseHdparmIdentify(text + "0000\n").has_value());

  // Round trip through the dump layout the tests write.
  EXPECT_EQ(vpc::ParseHdparmIdentify(disk_test::HdparmText(*words, "/dev/hda")), words);
}

TEST(IdentifyData, ProfileFieldsAndWordOverrides) {
  TempFolder folder;
  folder.Write("bad.txt", "/dev/sda:\n0040 zz\n");
  EXPECT_THROW(
      TestMachine("[[ide]]\nchannel = \"primary\"\nidentify = \"bad.txt\"\n", folder.path()),
      vpc::ProfileError);
  EXPECT_THROW(TestMachine("[[ide]]\nchannel = \"fifth\"\n"), vpc::ProfileError);
  EXPECT_THROW(TestMachine("[[ide]]\nchannel = \"primary\"\n[[ide]]\nchannel = \"primary\"\n"),
               vpc::ProfileError);
  EXPECT_THROW(TestMachine("[[ide]]\nchannel = \"primary\"\nset = [1]\n"), vpc::ProfileError);

  // A disk above 8.4 GB reports 16383/16/63 and its size in words 60-61.
  TestMachine pc(
      "[[ide]]\nchannel = \"primary\"\nsectors = 39102336\nserial = \"S1\"\nset = [23, 0x4142]\n");
  Select(0x1F0, 0);
  Issue(0x1F0, 0xEC);
  std::vector<std::uint16_t> w;
  for (int i = 0; i < 256; ++i) w.push_back(PortInWord(0x1F0));
  EXPECT_EQ(w[1], 16383);
  EXPECT_EQ(w[3], 16);
  EXPECT_EQ(w[6], 63);
  EXPECT_EQ(w[60] | (w[61] << 16), 39102336);
  EXPECT_EQ(w[10], ('S' << 8) | '1');
  EXPECT_EQ(w[11], 0x2020);
  EXPECT_EQ(w[23], 0x4142);
}

}  // namespace
