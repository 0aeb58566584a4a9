// The ATAPI probe against the ATA channel model: the reset and identify
// sequence, the plausibility of the model text and the report line layout.
#include <gtest/gtest.h>

#include <random>

#include "probes/atapi.h"
#include "tests/disk/disk_fixtures.h"
#include "tests/support/test_machine.h"
#include "virtualpc/disk/ata_channel.h"

namespace {

using disk_test::Lines;
using testing_support::CapturesDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

// The report state is shared by the whole process, so it is emptied before each test. Tests that
// probe several machines in a loop call ResetReportState again at the top of each pass, or the
// previous pass's lines and AtapiFound would still be there.
class AtapiProbe : public ::testing::Test {
 protected:
  void SetUp() override { hminfo::ResetReportState(); }
};

std::string Cd(const std::string& channel, const std::string& position, const std::string& fields) {
  return "[[ide]]\nchannel = \"" + channel + "\"\nposition = \"" + position +
         "\"\ntype = \"atapi\"\n" + fields;
}

// `set` pairs putting `bytes` into the model words 27 to 46.
std::string ModelWords(const std::string& bytes) {
  // Twenty words carry 40 characters. A shorter text is padded with blanks, as a drive pads its
  // own, and bytes past the fortieth are dropped.
  std::string set = "set = [";
  for (int w = 0; w < 20; ++w) {
    auto at = [&](std::size_t k) {
      return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0x20u;
    };
    // Identification strings keep the first character of each pair in the high byte: "CD" becomes
    // 0x4344, written as 17220.
    unsigned value = (at(2 * w) << 8) | at(2 * w + 1);
    set += std::to_string(27 + w) + ", " + std::to_string(value) + (w < 19 ? ", " : "]\n");
  }
  return set;
}

TEST_F(AtapiProbe, CapturedCdRomAtTheSecondaryMaster) {
  TestMachine pc(Cd("secondary", "master", "identify = \"pc-p2/ata-sr0-identify.txt\"\n"),
                 CapturesDir());
  pc.StartTrace();
  hminfo::ReportAtapiDevice(0x170, 0);
  EXPECT_TRUE(hminfo::State().AtapiFound);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         " QEMU DVD-ROM, Port: Secondary Master, Firmware: 2.5+, Other: QM00003"}));
  std::vector<std::string> t = pc.TraceLines();
  // Each register access that is not a status read is followed by a 1 ms pause, and a status read
  // comes before each one. The drive/head register is read and written back with the device
  // selected, then 0x08 resets the packet device and 0xA1 asks for its identification.
  const std::vector<std::string> start = {
      "in  0177 b 50", "in  0176 b A0", "pause 1",       "in  0177 b 50", "out 0176 b A0",
      "pause 1",       "in  0177 b 50", "out 0177 b 08", "pause 1",       "in  0177 b 00",
      "out 0177 b A1", "pause 1",       "in  0177 b 08"};
  // The iterator arithmetic below needs at least start.size() lines, so a shorter trace has to end
  // the test here.
  ASSERT_GT(t.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + start.size()), start);
  std::size_t words = 0;
  for (const std::string& line : t) words += line.rfind("in  0170 w", 0) == 0;
  EXPECT_EQ(words, 50u);  // never more than words 0 to 49
}

TEST_F(AtapiProbe, BusyWaitsSpinWithoutPauses) {
  // Busy for 1.5 ms: the 1 ms pause after each command leaves about 500 busy
  // reads of 1 us each.
  TestMachine pc(Cd("secondary", "master", "busy_us = 1500\n"));
  pc.StartTrace();
  hminfo::ReportAtapiDevice(0x170, 0);
  EXPECT_TRUE(hminfo::State().AtapiFound);
  std::vector<std::string> t = pc.TraceLines();
  std::size_t busy = 0;
  for (const std::string& line : t) busy += line == "in  0177 b 80";
  // The wait happens twice, after 0x08 and after 0xA1. Each leaves 1.5 ms - 1 ms = 500 us, or 500
  // reads, and the bounds allow ten reads either way.
  EXPECT_GE(busy, 2 * 490u);
  EXPECT_LE(busy, 2 * 510u);
  for (std::size_t i = 1; i < t.size(); ++i) {
    // The line after a busy read may be another status read or the next access, but not a pause:
    // the wait loop polls at full speed.
    if (t[i - 1] == "in  0177 b 80") {
      EXPECT_NE(t[i], "pause 1");
    }
  }
}

TEST_F(AtapiProbe, ImplausibleModelCharacters) {
  struct Case {
    std::string model;
    bool reported;
  };
  // Up to three characters outside the range are tolerated and the fourth suppresses the device,
  // while a single 0x7F in first place is enough by itself. That literal is split because C and D
  // are hex digits and would be taken into the escape. The NULs are appended as counted strings,
  // since a literal converted to std::string ends at its first NUL.
  const Case cases[] = {
      {"CD\x01\x02\x03ROM", true},       // three outside 0x1F to 0x7B
      {"CD\x01\x02\x03\x7CROM", false},  // four
      {"\x7F"
       "CDROM",
       false},                                  // 0x7F first
      {"CDROM" + std::string(4, '\0'), false},  // NULs count, trailing or not
      {"CDROM" + std::string(3, '\0'), true},
      {"CD\x1F\x7B", true},  // the bounds themselves are plausible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    hminfo::ResetReportState();
    TestMachine pc(Cd("primary", "master", ModelWords(c.model)));
    pc.StartTrace();
    hminfo::ReportAtapiDevice(0x1F0, 0);
    EXPECT_EQ(hminfo::State().AtapiFound, c.reported);
    EXPECT_EQ(Lines().size(), c.reported ? 1u : 0u);
    // A suppressed device is not asked again.
    std::size_t identifies = 0;
    // One 0xA1 shows that implausible text ends the probe at once, unlike a failed transfer, which
    // is tried nine times.
    for (const std::string& line : pc.TraceLines()) identifies += line == "out 01F7 b A1";
    EXPECT_EQ(identifies, 1u);
  }
}

TEST_F(AtapiProbe, WordCounts) {
  for (int words : {45, 46, 49, 50, 51, 256}) {
    SCOPED_TRACE(words);
    hminfo::ResetReportState();
    // A marker in the first word after the 50 that the probe stores. It must survive even when the
    // device offers 51 or 256 words.
    hminfo::State().IdentifyBuffer[50] = 0xBEEF;
    TestMachine pc(Cd("primary", "slave", "words = " + std::to_string(words) + "\n"));
    pc.StartTrace();
    hminfo::ReportAtapiDevice(0x1F0, 1);
    // 46 words, numbers 0 to 45, are the fewest accepted, although the model field runs to word
    // 46.
    EXPECT_EQ(hminfo::State().AtapiFound, words >= 46);
    std::size_t identifies = 0, reads = 0;
    for (const std::string& line : pc.TraceLines()) {
      identifies += line == "out 01F7 b A1";
      reads += line.rfind("in  01F0 w", 0) == 0;
    }
    EXPECT_EQ(identifies, words >= 46 ? 1u : 9u);
    // With 45 words all nine attempts read everything, 9 * 45 = 405 words. With 46 or 49 there is
    // one attempt that takes them all, and from 50 upwards the single attempt stops at 50.
    EXPECT_EQ(reads, identifies * std::min(words, 50));
    EXPECT_EQ(hminfo::State().IdentifyBuffer[50], 0xBEEF);
  }
}

TEST_F(AtapiProbe, PortNamesAndTheSplitLine) {
  TestMachine pc(Cd("quaternary", "slave", "model = \"M\"\nfirmware = \"F\"\nserial = \"S\"\n"));
  hminfo::ReportAtapiDevice(0x168, 1);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{" M, Port: Quaderiary Slave, Firmware: F, Other: S"}));

  // The line is 44 characters plus model, firmware and serial: 78 fit, 79 split.
  const std::string model(20, 'M'), firmware = "FW01";
  // The model has 20 characters and the firmware 4, so a serial of 10 gives 44 + 34 = 78 and one
  // of 11 gives 79.
  for (std::size_t serialLength : {10u, 11u}) {
    hminfo::ResetReportState();
    std::string serial(serialLength, 'S');
    TestMachine cd(Cd("primary", "master",
                      "model = \"" + model + "\"\nfirmware = \"" + firmware + "\"\nserial = \"" +
                          serial + "\"\n"));
    hminfo::ReportAtapiDevice(0x1F0, 0);
    // The comma after the firmware stays on the first line in both layouts. Only the blank before
    // "Other:" changes, to a two-blank indent on the second line.
    std::string first = " " + model + ", Port: Primary Master, Firmware: " + firmware + ",";
    if (serialLength == 10) {
      EXPECT_EQ(Lines(), (std::vector<std::string>{first + " Other: " + serial}));
      EXPECT_EQ(Lines()[0].size(), 78u);
    } else {
      EXPECT_EQ(Lines(), (std::vector<std::string>{first, "  Other: " + serial}));
    }
  }
}

TEST_F(AtapiProbe, UnknownBasePortAndDeviceNumber) {
  TestMachine pc("");
  // 0x1E0 is none of the named channel bases, so the report is expected to give only "Master" as
  // the port. The channel is added by hand and must claim its ports before the probe can reach it.
  vpc::AtaChannel& channel = pc->Add(std::make_unique<vpc::AtaChannel>(pc->clock(), 0x1E0));
  pc->ports().Claim(0x1E0, 0x1E7, &channel);
  // This has to stay a reference: the settings below are made on the channel's own device.
  vpc::AtaDevice& device = channel.Position(0);
  device.present = true;
  device.packet = true;
  vpc::SetIdentifyString(device.words, 27, 46, "ODD PLACE");
  vpc::SetIdentifyString(device.words, 23, 26, "9");
  vpc::SetIdentifyString(device.words, 10, 19, "X");
  hminfo::ReportAtapiDevice(0x1E0, 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" ODD PLACE, Port: Master, Firmware: 9, Other: X"}));
}

TEST_F(AtapiProbe, DisksAndEmptyChannelsReportNothing) {
  TestMachine pc("[[ide]]\nchannel = \"primary\"\n");
  pc.StartTrace();
  hminfo::ReportAtapiDevice(0x1F0, 0);  // the disk aborts 0x08 and 0xA1
  EXPECT_FALSE(hminfo::State().AtapiFound);
  std::size_t identifies = 0;
  for (const std::string& line : pc.TraceLines()) identifies += line == "out 01F7 b A1";
  EXPECT_EQ(identifies, 9u);
  // Recording stops here because the next probe makes more than two million port reads, which
  // would all be stored as events.
  pc->trace().SetRecording(false);

  // A floating channel reads busy: four waits of 65536 reads per attempt,
  // and 1 ms after each of the three accesses between them.
  std::uint64_t start = pc->clock().Now();
  hminfo::ReportAtapiDevice(0x1E8, 0);
  EXPECT_TRUE(Lines().empty());
  // The fourth wait runs out before 0xA1 would be sent, which is why only three other accesses
  // count. That makes 9 * 262147 = 2359323 accesses.
  std::uint64_t accesses = 9 * (4 * 65536ull + 3);
  // The clock counts nanoseconds: 1000 for each access and 1000000 for each of the 27 pauses,
  // about 2.39 s of machine time in all.
  EXPECT_EQ(pc->clock().Now() - start, accesses * 1000 + 9 * 3 * 1000000ull);
}

TEST_F(AtapiProbe, RandomIdentificationWords) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  TempFolder folder;
  int reported = 0;
  for (int round = 0; round < 40; ++round) {
    hminfo::ResetReportState();
    vpc::IdentifyWords words;
    for (auto& w : words) w = static_cast<std::uint16_t>(random());
    // Half the rounds get a text model, so that both outcomes are exercised.
    if (round % 2) vpc::SetIdentifyString(words, 27, 46, "RANDOM DRIVE");
    // The same file is overwritten in each round, so it must be written before the machine that
    // loads it is built.
    folder.Write("id.txt", disk_test::HdparmText(words, "/dev/hdc"));
    TestMachine pc(Cd("secondary", "master", "identify = \"id.txt\"\n"), folder.path());
    hminfo::ReportAtapiDevice(0x170, 0);
    std::vector<std::string> lines = Lines();
    ASSERT_LE(lines.size(), 2u);
    EXPECT_EQ(lines.empty(), !hminfo::State().AtapiFound);
    if (round % 2) {
      ASSERT_FALSE(lines.empty());
      // The firmware that follows is still random, so only the part before it can be compared.
      EXPECT_EQ(lines[0].rfind(" RANDOM DRIVE, Port: Secondary Master, Firmware: ", 0), 0u);
    }
    for (const std::string& line : lines) EXPECT_LE(line.size(), 78u);
    reported += hminfo::State().AtapiFound;
  }
  // The 20 odd rounds have a readable model and must all be reported; random models in the even
  // rounds may add to that.
  EXPECT_GE(reported, 20);
}

}  // namespace
