// The rest of DOS: the printer LPT1, date and time, the environment, the
// command line, program exit and the INT 0x21 character-device calls.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/interrupts.h"
#include "tests/dos/dos_machine.h"

namespace {

using dos_test::DosMachine;
using testing_support::TempFolder;

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DosPrinter, OfflineByDefaultAndCapturedForTests) {
  DosMachine pc;
  EXPECT_FALSE(PrinterWrite("lost"));
  pc.dos().CapturePrinter();
  EXPECT_TRUE(PrinterWrite("line 1\r\n"));
  EXPECT_TRUE(PrinterWrite(std::string("\xC4\x00", 2)));
  EXPECT_EQ(pc.dos().PrinterOutput(), std::string("line 1\r\n\xC4\x00", 10));
  pc.dos().SetPrinterOffline();
  EXPECT_FALSE(PrinterWrite("x"));
}

TEST(DosPrinter, FileFromTheProfileIsADosFileAppended) {
  DosMachine pc("[printer]\nfile = \"PRINTER.TXT\"\n");
  pc.Put("PRINTER.TXT", std::string("old\r\n\x1A"));
  EXPECT_TRUE(PrinterWrite("first\r\n"));
  EXPECT_TRUE(PrinterWrite("second\n"));  // bytes as they are
  EXPECT_EQ(pc.HostBytes("PRINTER.TXT"), "old\r\nfirst\r\nsecond\n");
  // A printer file that cannot be written fails the write, nothing more.
  TempFolder spool;
  pc.dos().SetPrinterFile(spool.path() / "no" / "such" / "folder");
  EXPECT_FALSE(PrinterWrite("x"));
}

TEST(DosPrinter, ProfileNamesNoHostFileOrCommand) {
  TempFolder spool;
  std::filesystem::path file = spool.path() / "lpt1.txt";
  // A host path, any DOS path off the profile's drives (the user's folders
  // at Y: and Z:, a drive not mounted, a folder of the current directory's)
  // and a device (LPT1.TXT is the printer itself) are refused with the
  // profile.
  for (const std::string& name :
       {file.string(), std::string("Y:\\\\TALVIK.DAT"), std::string("Z:\\\\FROMPROF.TXT"),
        std::string("z:LPT1.TXT"), std::string("Q:\\\\LPT1.TXT"), std::string("SPOOL\\\\LPT1.TXT"),
        std::string("C:\\\\"), std::string(""), std::string("LPT1.TXT"),
        std::string("C:\\\\NUL")}) {
    SCOPED_TRACE(name);
    try {
      DosMachine pc("[printer]\nfile = \"" + name + "\"\n");
      ADD_FAILURE() << "the printer file was taken";
    } catch (const vpc::ProfileError& error) {
      EXPECT_NE(std::string(error.what()).find(":2: printer.file: expected a DOS file name"),
                std::string::npos)
          << error.what();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // A full path on a drive of the profile is one.
  {
    DosMachine pc("[printer]\nfile = \"C:\\\\SPOOL\\\\PRINTER.TXT\"\n");
    std::filesystem::create_directories(pc.drive() / "SPOOL");
    EXPECT_TRUE(PrinterWrite("spooled"));
    EXPECT_EQ(pc.HostBytes("SPOOL/PRINTER.TXT"), "spooled");
  }
  try {
    DosMachine pc("[printer]\ncommand = \"tee " + file.string() + "\"\n");
    ADD_FAILURE() << "a printer command in a profile was taken";
  } catch (const vpc::ProfileError& error) {
    EXPECT_NE(std::string(error.what()).find("printer.command"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DosPrinter, CommandReceivesTheBytesOnItsInput) {
  TempFolder spool;
  std::filesystem::path file = spool.path() / "printed";
  {
    DosMachine pc;
    pc.dos().SetPrinterCommand("tee " + file.string());
    EXPECT_TRUE(PrinterWrite("page 1\r\n"));
    EXPECT_TRUE(PrinterWrite("\x0C"));
    pc.dos().SetPrinterOffline();  // closes the pipe and waits for the command
  }
  EXPECT_EQ(FileBytes(file), "page 1\r\n\x0C");
}

// The run ignores SIGPIPE for its own writes; a printer command must not
// inherit that and start with its own broken pipes ignored.
TEST(DosPrinter, CommandStartsWithSigpipeAtItsDefault) {
  TempFolder spool;
  std::filesystem::path status = spool.path() / "status";
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  {
    DosMachine pc;
    // cp reads its own /proc/self/status: the signals the command ignores.
    pc.dos().SetPrinterCommand("cp /proc/self/status " + status.string());
    // The first write starts the command. cp never reads its input and may
    // be gone before the byte arrives, so the write itself may fail.
    (void)PrinterWrite("x");
    pc.dos().SetPrinterOffline();
  }
  ::sigaction(SIGPIPE, &before, nullptr);
  const std::string text = FileBytes(status);
  const std::size_t line = text.find("SigIgn:");
  ASSERT_NE(line, std::string::npos) << text;
  const unsigned long long ignored = std::stoull(text.substr(line + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text.substr(line, 25);
}

TEST(DosPrinter, FailingCommandsFailTheWriteOnly) {
  DosMachine pc;
  pc.dos().SetPrinterCommand("/nonexistent/lpr -P lp");
  EXPECT_FALSE(PrinterWrite("x"));
  // A command that ends at once: writes fail once the pipe is gone, and the
  // caller goes on (no SIGPIPE).
  pc.dos().SetPrinterCommand("true");
  bool failed = false;
  std::string page(65536, 'p');
  for (int i = 0; i < 50 && !failed; ++i) failed = !PrinterWrite(page);
  EXPECT_TRUE(failed);
  pc.dos().SetPrinterCommand("");
  EXPECT_FALSE(PrinterWrite("x"));
}

TEST(DosPrinter, EnvironmentChoosesTheTarget) {
  TempFolder spool;
  std::filesystem::path file = spool.path() / "env.txt";
  ::setenv("HMPC_PRINTER", file.c_str(), 1);
  {
    DosMachine pc("[printer]\nfile = \"PROFILE.TXT\"\n");
    EXPECT_TRUE(PrinterWrite("from env"));
    EXPECT_FALSE(pc.HostExists("PROFILE.TXT"));
  }
  ::setenv("HMPC_PRINTER", ("|tee " + (spool.path() / "piped.txt").string()).c_str(), 1);
  {
    DosMachine pc;
    EXPECT_TRUE(PrinterWrite("piped"));
  }
  ::unsetenv("HMPC_PRINTER");
  EXPECT_EQ(FileBytes(file), "from env");
  EXPECT_EQ(FileBytes(spool.path() / "piped.txt"), "piped");
  EXPECT_FALSE(std::filesystem::exists(spool.path() / "profile.txt"));
}

TEST(DosClock, PinnedByTheProfileAndRunningOnVirtualTime) {
  DosMachine pc("[dos]\ndate = \"2002-03-04\"\ntime = \"23:59:58\"\n");
  DosDate date = DosGetDate();
  EXPECT_EQ(date.year, 2002);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 4);
  EXPECT_EQ(date.dayOfWeek, 1);  // a Monday
  DosTime time = DosGetTime();
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 58);
  EXPECT_EQ(time.hundredths, 0);

  pc.machine().clock().Advance(1'250'000'000u);
  time = DosGetTime();
  EXPECT_EQ(time.second, 59);
  EXPECT_EQ(time.hundredths, 25);
  // Past midnight the date turns as well.
  pc.machine().clock().Advance(1'000'000'000u);
  time = DosGetTime();
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.minute, 0);
  EXPECT_EQ(time.second, 0);
  date = DosGetDate();
  EXPECT_EQ(date.day, 5);
  EXPECT_EQ(date.dayOfWeek, 2);
}

TEST(DosClock, PinnedDateTurnsMonthAndYear) {
  DosMachine pc("[dos]\ndate = \"1999-12-31\"\ntime = \"23:00:00\"\n");
  pc.machine().clock().Advance(3600ull * 1'000'000'000u);
  DosDate date = DosGetDate();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.dayOfWeek, 6);  // a Saturday
}

TEST(DosClock, HostClockWhenNotPinned) {
  DosMachine pc;
  DosDate date = DosGetDate();
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  DosTime time = DosGetTime();
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.hundredths, 100);
}

TEST(DosClock, BadDatesAndTimesAreRefused) {
  for (const char* setting :
       {"date = \"2002-02-30\"", "date = \"1979-12-31\"", "date = \"2002-3\"",
        "date = \"04.03.2002\"", "time = \"24:00:00\"", "time = \"12:60:00\"", "time = \"noon\""}) {
    SCOPED_TRACE(setting);
    EXPECT_THROW(DosMachine pc(std::string("[dos]\n") + setting + "\n"), vpc::ProfileError);
  }
}

TEST(DosEnvironment, DefaultsAndProfileEntries) {
  {
    DosMachine pc;
    EXPECT_EQ(DosGetEnv("COMSPEC"), "C:\\COMMAND.COM");
    EXPECT_EQ(DosGetEnv("PROMPT"), "$P$G");
    // PATH holds the DOS tools folder, so that the programs find each other.
    EXPECT_EQ(DosGetEnv("PATH"), pc.dos().DosPath(testing_support::DosDir()));
    EXPECT_EQ(DosGetEnv("WINDIR"), "");
  }
  DosMachine pc(
      "[dos]\nenvironment = [\"windir=C:\\\\WINDOWS\", \"PROMPT=$N$G\", \"EMPTY=\", "
      "\"TEMP=C:\\\\TEMP=1\"]\n");
  EXPECT_EQ(DosGetEnv("WINDIR"), "C:\\WINDOWS");
  EXPECT_EQ(DosGetEnv("windir"), "C:\\WINDOWS");
  EXPECT_EQ(DosGetEnv("PROMPT"), "$N$G");
  EXPECT_EQ(DosGetEnv("EMPTY"), "");
  EXPECT_EQ(DosGetEnv("TEMP"), "C:\\TEMP=1");
  EXPECT_EQ(pc.dos().Environment().count("EMPTY"), 0u);
  for (const char* entry : {"NOEQUALS", "=value"}) {
    EXPECT_THROW(DosMachine broken(std::string("[dos]\nenvironment = [\"") + entry + "\"]\n"),
                 vpc::ProfileError)
        << entry;
  }
}

TEST(DosCommandLine, ParametersAndExit) {
  DosMachine pc;
  EXPECT_EQ(DosParamCount(), 0);
  EXPECT_EQ(DosParamStr(0), "");
  pc.dos().SetCommandLine({"C:\\TOOLS\\HMINFO.EXE", "REPORT.TXT", "/NOVIEW"});
  EXPECT_EQ(DosParamCount(), 2);
  EXPECT_EQ(DosParamStr(0), "C:\\TOOLS\\HMINFO.EXE");
  EXPECT_EQ(DosParamStr(2), "/NOVIEW");
  EXPECT_EQ(DosParamStr(3), "");
  EXPECT_EQ(DosParamStr(-1), "");
  EXPECT_EQ(testing_support::CatchExit([] { DosExit(2); }), 2);
}

// INT 0x21 AX=0x3D00 opens "SCSIMGR$" when the profile loads an ASPI
// manager; AX=0x4402 reads its entry point; other devices are not found.
Registers OpenDevice(const char* name) {
  Registers r;
  r.SetAx(0x3D00);
  r.buffer = const_cast<char*>(name);
  r.bufferSize = std::strlen(name) + 1;
  Interrupt(0x21, r);
  return r;
}

TEST(DosDevices, AspiManagerFromTheProfile) {
  DosMachine pc("[aspi]\nmanager = true\n");
  Registers open = OpenDevice("SCSIMGR$");
  ASSERT_FALSE(open.carry);
  std::uint16_t handle = open.ax();
  EXPECT_GE(handle, 5);  // after the standard handles

  std::uint8_t entry[4] = {};
  Registers control;
  control.SetAx(0x4402);
  control.SetBx(handle);
  control.SetCx(4);
  control.buffer = entry;
  control.bufferSize = sizeof entry;
  Interrupt(0x21, control);
  EXPECT_FALSE(control.carry);
  EXPECT_EQ(control.ax(), 4);
  EXPECT_NE(entry[2] | entry[3], 0) << "a far pointer with a segment";

  Registers close;
  close.SetAx(0x3E00);
  close.SetBx(handle);
  Interrupt(0x21, close);
  EXPECT_FALSE(close.carry);
  // Once closed, the handle is gone.
  control.SetAx(0x4402);
  Interrupt(0x21, control);
  EXPECT_TRUE(control.carry);
  EXPECT_EQ(control.ax(), kDosInvalidHandle);
}

TEST(DosDevices, NoManagerNoDevice) {
  for (const char* profile : {"", "[aspi]\nmanager = false\n"}) {
    SCOPED_TRACE(profile);
    DosMachine pc(profile);
    Registers open = OpenDevice("SCSIMGR$");
    EXPECT_TRUE(open.carry);
    EXPECT_EQ(open.ax(), kDosFileNotFound);
    Registers control;
    control.SetAx(0x4402);
    control.SetBx(0x13);
    Interrupt(0x21, control);
    EXPECT_TRUE(control.carry);
    EXPECT_EQ(control.ax(), kDosInvalidHandle);
  }
  DosMachine pc("[aspi]\nmanager = true\n");
  Registers other = OpenDevice("EMMXXXX0");
  EXPECT_TRUE(other.carry);
  EXPECT_EQ(other.ax(), kDosFileNotFound);
}

}  // namespace
