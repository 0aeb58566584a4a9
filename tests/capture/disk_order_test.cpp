// The BIOS disks of the ICH9 tree (both on AHCI ports): numbered as the
// firmware counts them, by EDD's drive numbers where the kernel recorded
// them, else by the ATA port of the host link, never by the names the
// kernel gave in the order probing finished; and their BIOS geometry from
// EDD where it holds one, else the translation of their size.
#include <gtest/gtest.h>

#include <functional>

#include "capture/capture.h"
#include "tests/capture/fake_host.h"
#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;

// sda and sdb trade names: the 128 MiB disk on port 3 probed first.
void ReverseProbeOrder(const fs::path& root) {
  for (const char* folder : {"sys/block", "dev"}) {
    fs::rename(root / folder / "sda", root / folder / "swap");
    fs::rename(root / folder / "sdb", root / folder / "sda");
    fs::rename(root / folder / "swap", root / folder / "sdb");
  }
}

// An EDD entry as the kernel's edd driver shows it; `chs` empty: a drive
// whose legacy geometry it did not record.
void EddEntry(const fs::path& root, const std::string& drive, const std::string& signature,
              const std::vector<unsigned>& chs = {}) {
  const fs::path dir = root / "sys/firmware/edd" / ("int13_dev" + drive);
  capture_testing::Write(dir / "mbr_signature", signature + "\n");
  if (chs.empty()) return;
  capture_testing::Write(dir / "legacy_max_cylinder", std::to_string(chs[0]) + "\n");
  capture_testing::Write(dir / "legacy_max_head", std::to_string(chs[1]) + "\n");
  capture_testing::Write(dir / "legacy_sectors_per_track", std::to_string(chs[2]) + "\n");
}

struct OrderCase {
  const char* name;
  std::function<void(const fs::path& root)> change;
  std::vector<std::string> disksInOrder;  // the [[disk]] entries' first lines, in order
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class BiosDiskOrder : public testing::TestWithParam<OrderCase> {};

constexpr const char* kLarge = "[[disk]]\nsectors = 1048576\n";
constexpr const char* kSmall = "[[disk]]\nsectors = 262144\n";

TEST_P(BiosDiskOrder, FollowsTheFirmware) {
  testing_support::TempFolder scratch;
  const fs::path root = scratch.path() / "root";
  capture_testing::BuildFakeHost("q35-p3", root);
  GetParam().change(root);
  capture::CaptureProfile(root, scratch.path() / "profile", false);
  const std::string toml = ReadHostFile(scratch.path() / "profile/machine.toml");
  std::size_t at = 0;
  for (const std::string& disk : GetParam().disksInOrder) {
    const std::size_t found = toml.find(disk, at);
    ASSERT_NE(found, std::string::npos) << disk << " after " << at << "\n" << toml;
    at = found + disk.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiosDiskOrder,
    testing::Values(OrderCase{"AsProbed", [](const fs::path&) {}, {kLarge, kSmall}},
                    OrderCase{"ReverseProbeOrder", ReverseProbeOrder, {kLarge, kSmall}},
                    // EDD's numbers come before the ports: here the BIOS counted the
                    // 128 MiB disk first.
                    OrderCase{"EddNumbersTheSmallDiskFirst",
                              [](const fs::path& root) {
                                EddEntry(root, "80", "0x2badf00d");
                                EddEntry(root, "81", "0x1badcafe");
                              },
                              {kSmall, kLarge}},
                    OrderCase{"EddInProbeOrder",
                              [](const fs::path& root) {
                                ReverseProbeOrder(root);
                                EddEntry(root, "80", "0x1badcafe");
                                EddEntry(root, "81", "0x2badf00d");
                              },
                              {kLarge, kSmall}},
                    // Two drives with one signature: EDD cannot tell them apart, the
                    // ports do.
                    OrderCase{"EddSignaturesShared",
                              [](const fs::path& root) {
                                ReverseProbeOrder(root);
                                EddEntry(root, "80", "0x2badf00d");
                                EddEntry(root, "81", "0x2badf00d");
                              },
                              {kLarge, kSmall}},
                    // The geometry EDD recorded for one disk (AH=0x08 keeps the last
                    // cylinder back); the other has none recorded and is translated.
                    OrderCase{"EddGeometryOfOneDisk",
                              [](const fs::path& root) {
                                EddEntry(root, "80", "0x1badcafe", {518, 31, 63});
                                EddEntry(root, "81", "0x2badf00d");
                              },
                              {std::string(kLarge) + "geometry = [520, 32, 63]\npieces",
                               std::string(kSmall) + "pieces"}}),
    [](const auto& c) { return std::string(c.param.name); });

// Whatever the names, the replay is the ICH9 PC's but for the time (the
// tree's clock is 5:06:29 of cmos.hex; the shipped profile pins 5:06:20).
TEST(BiosDiskOrder, ReversedNamesReplayAsTheShippedProfile) {
  testing_support::TempFolder scratch;
  const fs::path root = scratch.path() / "root";
  capture_testing::BuildFakeHost("q35-p3", root);
  ReverseProbeOrder(root);
  capture::CaptureProfile(root, scratch.path() / "profile", false);
  auto report = whole_report::RunReportOn(scratch.path() / "profile");
  ASSERT_EQ(report.exitCode, 0) << report.output;
  std::string expected =
      ReadHostFile(testing_support::SourceDir() / "tests/e2e/expected/q35-p3.txt");
  const std::string shippedTime = "at  5:06:20 on", treeTime = "at  5:06:29 on";
  ASSERT_NE(expected.find(shippedTime), std::string::npos);
  expected.replace(expected.find(shippedTime), shippedTime.size(), treeTime);
  EXPECT_EQ(report.file, expected) << ReadHostFile(scratch.path() / "profile/machine.toml");
}

}  // namespace
