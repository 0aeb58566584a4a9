// The capture of a host tree made from the captured Pentium II PC: the
// profile it writes must replay that PC as its shipped profile does.
#include <gtest/gtest.h>

#include <sstream>

#include "capture/capture.h"
#include "tests/capture/fake_host.h"
#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;

struct Captured {
  int exitCode = -1;
  std::string err;
  fs::path folder;
};

Captured Capture(const fs::path& root, const fs::path& folder, bool anonymize = false) {
  capture::Host host(root);
  capture::Outcome outcome = capture::CaptureProfile(host, folder, anonymize);
  std::string err;
  for (const std::string& line : outcome.missing) err += line + "\n";
  return {0, err, folder};
}

using capture_testing::PentiumTwoTree;

TEST_F(PentiumTwoTree, ReplaysAsTheShippedProfile) {
  Captured captured = Capture(root(), out("pc-p2"));
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  auto report = whole_report::RunReportOn(captured.folder);
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_EQ(report.file,
            ReadHostFile(testing_support::SourceDir() / "tests/e2e/expected/pc-p2.txt"))
      << ReadHostFile(captured.folder / "machine.toml");
}

// /dev/nvram refuses a CMOS whose checksum is bad, as on the emulated PCs;
// the driver's decoded fields still give the floppy and the memory.
TEST_F(PentiumTwoTree, ReplaysFromTheNvramDriversFieldsWhereTheDeviceRefuses) {
  fs::remove(root() / "dev/nvram");
  fs::create_directory(root() / "dev/nvram");
  Captured captured = Capture(root(), out("pc-p2"));
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  EXPECT_NE(ReadHostFile(captured.folder / "machine.toml")
                .find("CMOS fields as the nvram driver decodes them in /proc/driver/nvram "
                      "(/dev/nvram: Is a directory)"),
            std::string::npos);
  auto report = whole_report::RunReportOn(captured.folder);
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_EQ(report.file,
            ReadHostFile(testing_support::SourceDir() / "tests/e2e/expected/pc-p2.txt"))
      << ReadHostFile(captured.folder / "machine.toml");
}

TEST_F(PentiumTwoTree, TakesTheDataAsTheStandardToolsShowIt) {
  Captured captured = Capture(root(), out("pc-p2"));
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  const fs::path shipped = testing_support::SourceDir() / "machines/pc-p2";
  // Identification words as hdparm --Istdout printed them in the guest.
  EXPECT_EQ(ReadHostFile(captured.folder / "disks/ata-sda-identify.txt"),
            ReadHostFile(shipped / "disks/ata-sda-identify.txt"));
  EXPECT_EQ(ReadHostFile(captured.folder / "disks/ata-sr0-identify.txt"),
            ReadHostFile(shipped / "disks/ata-sr0-identify.txt"));
  for (const char* file :
       {"bda.bin", "rom/system.bin", "rom/video.bin", "pci/resources.txt", "disks/sda-mbr.bin",
        "disks/sda-ebr-411648.bin", "disks/sda-ebr-618496.bin"})
    EXPECT_EQ(ReadHostFile(captured.folder / file), ReadHostFile(shipped / file)) << file;
  // The configuration spaces byte for byte: the dump lines of lspci -xxx.
  auto dumpLines = [](const std::string& text) {
    std::istringstream lines(text);
    std::string line, bytes;
    while (std::getline(lines, line))
      if (line.size() > 3 && line[2] == ':' && line[3] == ' ') bytes += line + "\n";
    return bytes;
  };
  EXPECT_EQ(dumpLines(ReadHostFile(captured.folder / "pci/lspci-xxx.txt")),
            dumpLines(ReadHostFile(shipped / "pci/lspci-xxx.txt")));
  const std::string toml = ReadHostFile(captured.folder / "machine.toml");
  EXPECT_NE(toml.find("e801 = [0x3C00, 1790, 0x3C00, 1790]"), std::string::npos) << toml;
  EXPECT_NE(toml.find("mhz = 2245.769"), std::string::npos) << toml;
  EXPECT_NE(toml.find("first_letter = \"E\""), std::string::npos) << toml;
  // The shadowed video ROM: the register decodes 64 KB (the boot log), not
  // the 128 KB window sysfs lists.
  EXPECT_NE(toml.find("address = \"00:02.0\"\nrom_size = 0x10000"), std::string::npos) << toml;
}

TEST_F(PentiumTwoTree, AnonymizedLeavesNoSerialNumberOrAddress) {
  Captured captured = Capture(root(), out("anonymous"), /*anonymize=*/true);
  ASSERT_EQ(captured.exitCode, 0) << captured.err;
  const std::string all = capture_testing::FolderBytes(captured.folder);
  // The disks' serial numbers, as text and as identification words.
  for (const char* secret : {"QM00001", "QM00003", "514d 3030 3030 3120", "514d 3030 3030 3320"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  auto report = whole_report::RunReportOn(captured.folder);
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_NE(report.file.find("Serial#: SERIAL1"), std::string::npos) << report.file;
  // The same machine gives the same placeholders.
  Captured again = Capture(root(), out("again"), true);
  EXPECT_EQ(ReadHostFile(again.folder / "disks/ata-sda-identify.txt"),
            ReadHostFile(captured.folder / "disks/ata-sda-identify.txt"));
}

// A report with its second line (the DOS time) set apart.
std::pair<std::string, std::string> SplitClockLine(const std::string& report) {
  const std::size_t start = report.find('\n') + 1, end = report.find('\n', start) + 1;
  return {report.substr(start, end - start), report.substr(0, start) + report.substr(end)};
}

// The ICH9 PC: its disks on AHCI ports, which no legacy task file reaches,
// served as BIOS disks in the order of their ports. Its shipped profile pins
// 5:06:20, the time of the capture's log; the tree's clock is the RTC of
// cmos.hex, 5:06:29.
TEST(IchNineTree, ReplaysAsTheShippedProfile) {
  testing_support::TempFolder scratch;
  capture_testing::BuildFakeHost("q35-p3", scratch.path() / "root");
  capture::CaptureProfile(scratch.path() / "root", scratch.path() / "q35-p3", false);
  auto report = whole_report::RunReportOn(scratch.path() / "q35-p3");
  EXPECT_EQ(report.exitCode, 0) << report.output;
  const auto [clock, rest] = SplitClockLine(report.file);
  const auto [shippedClock, shippedRest] =
      SplitClockLine(ReadHostFile(testing_support::SourceDir() / "tests/e2e/expected/q35-p3.txt"));
  EXPECT_EQ(clock, "at  5:06:29 on Monday, 4 March 2002\r\n");
  EXPECT_EQ(shippedClock, "at  5:06:20 on Monday, 4 March 2002\r\n");
  EXPECT_EQ(rest, shippedRest) << ReadHostFile(scratch.path() / "q35-p3/machine.toml");
}

}  // namespace
