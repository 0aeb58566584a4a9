// What the capture does with what a host lacks or hides: a tree with none of
// the sources still gives a profile that runs, each missing source said;
// serial numbers, UUIDs and MAC addresses in the SMBIOS of a PC without
// /dev/mem leave the folder under --anonymize; the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "capture/capture.h"
#include "tests/board/smbios_fixture.h"
#include "tests/capture/fake_host.h"
#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::TempFolder;

struct CommandRun {
  int code;
  std::string out, err;
};

CommandRun Command(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = capture::RunCaptureCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(CaptureSources, AnEmptyHostGivesARunnableProfileAndSaysWhatIsMissing) {
  TempFolder scratch;
  fs::create_directories(scratch.path() / "root");
  CommandRun run =
      Command({"--root", (scratch.path() / "root").string(), (scratch.path() / "bare").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* source : {"BIOS data area and ROM images (no /dev/mem)", "SMBIOS", "CMOS",
                             "the firmware memory map", "identification leaves", "clock rate"})
    EXPECT_NE(run.err.find(source), std::string::npos) << source << "\n" << run.err;
  const std::string toml = ReadHostFile(scratch.path() / "bare/machine.toml");
  EXPECT_NE(toml.find("# Not captured: SMBIOS"), std::string::npos) << toml;
  EXPECT_NE(toml.find("without a PCI bus"), std::string::npos) << toml;
  auto report = whole_report::RunReportOn(scratch.path() / "bare");
  EXPECT_EQ(report.exitCode, 0) << report.output << toml;
  EXPECT_NE(report.file.find("CPU: "), std::string::npos) << report.file;
}

// The pc-p2 tree as a PC without /dev/mem shows it, with an SMBIOS table
// that carries serial numbers, a UUID and a MAC address in an OEM string.
TEST(CaptureSources, AnonymizedSmbiosKeepsNoSecret) {
  using namespace board_testing;
  TempFolder scratch;
  const fs::path root = scratch.path() / "root";
  capture_testing::BuildFakeHost("pc-p2", root);
  fs::remove(root / "dev/mem");
  const Bytes uuid = {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x37, 0x10, 0x80,
                      0x80, 0x4A, 0xB3, 0xC0, 0x4F, 0x53, 0x34, 0x32};
  Bytes system = {1, 2, 3, 4};  // manufacturer, product, version, serial number
  system.insert(system.end(), uuid.begin(), uuid.end());
  system.push_back(6);  // wake-up type
  const Bytes table =
      Join({Structure(1, 1, system, {"Maker", "Model 7", "1.0", "SYS-4711-0815"}),
            Structure(2, 2, {1, 2, 3, 4}, {"Maker", "Board", "A", "MB-99887766"}),
            Structure(11, 3, {1}, {"MAC 52:54:00:12:34:56"}), Structure(127, 4, {}, {})});
  const std::string image = AsString(SmbiosImage(table));
  std::ofstream(root / "sys/firmware/dmi/tables/smbios_entry_point", std::ios::binary)
      << image.substr(0, 0x1F);
  std::ofstream(root / "sys/firmware/dmi/tables/DMI", std::ios::binary) << image.substr(0x20);

  capture_testing::CapturedHost host("pc-p2", root);
  capture::CaptureProfile(host, scratch.path() / "plain", false);
  capture::CaptureProfile(host, scratch.path() / "anonymous", true);
  const std::string plain = capture_testing::FolderBytes(scratch.path() / "plain");
  const std::string anonymous = capture_testing::FolderBytes(scratch.path() / "anonymous");
  const std::string secrets[] = {"SYS-4711-0815", "MB-99887766", "52:54:00:12:34:56",
                                 AsString(uuid)};
  for (const std::string& secret : secrets) {
    EXPECT_NE(plain.find(secret), std::string::npos) << secret;  // the test sees them
    EXPECT_EQ(anonymous.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(anonymous.find(AsString({0x52, 0x54, 0x00, 0x12, 0x34, 0x56})), std::string::npos);
  // The table keeps its layout: the board tool still reads it.
  auto report = whole_report::RunReportOn(scratch.path() / "anonymous");
  EXPECT_EQ(report.exitCode, 0) << report.output;
  EXPECT_NE(report.file.find("Model 7"), std::string::npos) << report.file;
}

TEST(CaptureCommand, RefusesWhatItCannotDo) {
  TempFolder scratch;
  const std::string root = scratch.path().string();
  EXPECT_EQ(Command({}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"a", "b"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--root"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--bogus", "x"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--root", root + "/none", root + "/out"}).code, capture::kExitUsage);
  EXPECT_FALSE(fs::exists(scratch.path() / "out"));
  // A folder with something in it is never written over.
  scratch.Write("full/keep.txt", "mine");
  CommandRun full = Command({"--root", root, root + "/full"});
  EXPECT_EQ(full.code, capture::kExitCantCreate);
  EXPECT_NE(full.err.find("not an empty folder"), std::string::npos) << full.err;
  EXPECT_EQ(ReadHostFile(scratch.path() / "full/keep.txt"), "mine");
  CommandRun help = Command({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: hmpc capture"), std::string::npos);
  EXPECT_TRUE(help.err.empty());
}

}  // namespace
