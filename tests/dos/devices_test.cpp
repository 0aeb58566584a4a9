// DOS device names are devices, not files, with any extension and in any
// folder that exists: NUL and the serial ports discard, CON is the screen and
// the keyboard, PRN and LPT1 the printer. None of them becomes a host file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/dos/dos_machine.h"
#include "tests/support/case_printer.h"
#include "virtualpc/dos/dos_names.h"

namespace {

using dos_test::DosMachine;
using testing_support::PrintTo;
using vpc::DosDevice;

struct DeviceName {
  const char* name;  // the case's name
  const char* path;  // as a program opens it
  DosDevice device;
};

const DeviceName kDeviceNames[] = {
    {"Nul", "NUL", DosDevice::kSink},
    {"NulWithExtensionInAFolder", "c:\\work\\nul.txt", DosDevice::kSink},
    {"Aux", "AUX.LOG", DosDevice::kSink},
    {"Com1", "COM1", DosDevice::kSink},
    {"Com4", "WORK\\COM4.DAT", DosDevice::kSink},
    {"Lpt3", "LPT3", DosDevice::kSink},
    {"Clock", "CLOCK$", DosDevice::kSink},
    {"Con", "con", DosDevice::kConsole},
    {"ConWithExtension", "C:\\WORK\\CON.TXT", DosDevice::kConsole},
    {"Prn", "PRN", DosDevice::kPrinter},
    {"Lpt1WithExtension", "LPT1.TXT", DosDevice::kPrinter},
    {"Lpt1InAFolder", "C:\\WORK\\lpt1", DosDevice::kPrinter},
};

class DeviceNames : public ::testing::TestWithParam<DeviceName> {
 protected:
  DeviceNames() {
    std::filesystem::create_directories(pc.drive() / "WORK");
    pc.dos().CapturePrinter();
  }
  DosMachine pc;
};

TEST_P(DeviceNames, AreDevicesAndNoFiles) {
  const DeviceName& c = GetParam();
  const std::string path = c.path;
  EXPECT_EQ(vpc::DeviceNamed(vpc::UpperDos(path.substr(path.rfind('\\') + 1))), c.device);

  pc.dos().SetInputText("typed\r\n");
  for (DosOpenMode mode :
       {DosOpenMode::kWriteText, DosOpenMode::kAppendText, DosOpenMode::kWriteBinary}) {
    pc.dos().ClearCaptured();
    pc.dos().CapturePrinter();
    EXPECT_EQ(dos_test::WriteThrough(c.path, "page\n", mode), kDosOk);
    const std::string sent = mode == DosOpenMode::kWriteBinary ? "page\n" : "page\r\n";
    EXPECT_EQ(pc.dos().CapturedOutput(), c.device == DosDevice::kConsole ? sent : "");
    EXPECT_EQ(pc.dos().PrinterOutput(), c.device == DosDevice::kPrinter ? sent : "");
  }
  // CON reads the keyboard; the others read as empty.
  EXPECT_EQ(dos_test::ReadThrough(c.path, DosOpenMode::kReadText),
            c.device == DosDevice::kConsole ? "typed\n" : "");
  EXPECT_FALSE(pc.dos().HostPath(c.path).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(pc.drive() / "WORK"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pc.drive()))
    ++entries;
  EXPECT_EQ(entries, 1u) << "only WORK";
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceNames, ::testing::ValuesIn(kDeviceNames),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceNames, NeedAFolderThatExists) {
  DosMachine pc;
  int error = 0;
  EXPECT_EQ(DosOpen("C:\\NOSUCH\\NUL", DosOpenMode::kWriteText, &error), nullptr);
  EXPECT_EQ(error, kDosPathNotFound);
}

TEST(DeviceNames, NamesThatOnlyLookLikeDevices) {
  for (const char* name : {"NULL", "CONFIG.SYS", "COM5", "LPT4", "PRINTER.TXT", "CLOCK", "AUXX"})
    EXPECT_EQ(vpc::DeviceNamed(name), DosDevice::kNone) << name;
}

// A host file by a device's name is out of reach: no delete, no rename,
// and what is written goes to the device.
TEST(DeviceNames, HideAHostFileOfTheirName) {
  DosMachine pc;
  pc.Put("NUL", "host file");
  pc.Put("KEEP.TXT", "kept");
  EXPECT_EQ(DosDelete("NUL"), kDosAccessDenied);
  EXPECT_EQ(DosRename("NUL", "OTHER.TXT"), kDosAccessDenied);
  EXPECT_EQ(DosRename("KEEP.TXT", "AUX.TXT"), kDosAccessDenied);
  EXPECT_EQ(dos_test::WriteThrough("NUL", "discarded"), kDosOk);
  EXPECT_EQ(pc.HostBytes("NUL"), "host file");
  EXPECT_EQ(pc.HostBytes("KEEP.TXT"), "kept");
}

// Redirections to devices, for the interpreter's own commands and for a
// child program.
TEST(DeviceNames, RedirectionsReachTheDevices) {
  DosMachine pc;
  pc.InstallChild();
  pc.dos().CapturePrinter();
  EXPECT_EQ(pc.dos().RunCommandLine("CHILD print gone > NUL"), 0);
  EXPECT_EQ(pc.dos().RunCommandLine("ECHO gone too > nul.txt"), 0);
  EXPECT_EQ(pc.dos().RunCommandLine("CHILD print on paper > PRN"), 0);
  EXPECT_EQ(pc.dos().RunCommandLine("ECHO more paper >> LPT1"), 0);
  EXPECT_EQ(pc.dos().RunCommandLine("CHILD print to the screen > CON"), 0);
  EXPECT_EQ(pc.dos().RunCommandLine("CHILD print serial > COM1"), 0);
  EXPECT_EQ(pc.dos().OutputText(), "to the screen\n");
  EXPECT_EQ(pc.dos().PrinterOutput(), "on paper\r\nmore paper\r\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pc.drive()))
    ++entries;
  EXPECT_EQ(entries, 1u) << "only CHILD.EXE";
}

}  // namespace
