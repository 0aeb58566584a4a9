// The run of HMINFO: start screen, configuration, the report sections in
// their fixed order, saving, the viewer and the exit screen.
#include "report/flow.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "probes/atapi.h"
#include "probes/cpu.h"
#include "probes/ide.h"
#include "probes/os.h"
#include "probes/pnp.h"
#include "probes/scsi.h"
#include "report/board.h"
#include "report/config.h"
#include "report/files.h"
#include "report/lines.h"
#include "report/pcisummary.h"
#include "report/romsearch.h"
#include "report/viewer.h"

namespace hminfo {

namespace {

constexpr std::uint8_t kNormal = 7;
constexpr std::uint8_t kBlinking = 135;
constexpr char kRuleCharacter = '\xC4';
constexpr int kRuleLength = 79;

// CMOS floppy types 0 to 5; drive B's text carries its " & " joint.
constexpr const char* kDriveAText[] = {"None", "360k", "1.2M", "720k", "1.44M", "2.88M"};
constexpr const char* kDriveBText[] = {"", " & 360k", " & 1.2M", " & 720k", " & 1.44M", " & 2.88M"};

std::string Parameter(int index) { return DosParamCount() >= index ? DosParamStr(index) : ""; }

void ResetHardDisks() {
  Registers regs;
  regs.SetAx(0x0000);
  regs.SetDl(0x80);
  Interrupt(0x13, regs);
}

// Banner, configuration and the report name; ends here on an about request.
std::string StartUp() {
  SetTextAttribute(kNormal);
  ClearWindow();
  if (DosParamCount() >= 1) {
    std::string first = DosParamStr(1);
    UpperText(first);
    if (first.find("ABOUT") != std::string::npos) AboutScreen();
  }
  ConsoleWriteLine(kBanner);
  std::string reportName = "HMINFO.TXT";
  HideCursor();
  ReadConfig(reportName);
  // A name on the command line wins over REPORT= of the INI.
  if (DosParamCount() >= 1) reportName = DosParamStr(1);
  CutText(reportName);
  State().LineCount = 0;
  ConsoleWriteLine("Compiling to " + reportName + ". This may take a minute or so...");
  // 79, not 80: an 80th character would wrap the cursor onto the next row.
  SetTextAttribute(kBlinking);
  ConsoleWrite(std::string(kRuleLength, kRuleCharacter));
  SetTextAttribute(kNormal);
  GotoXY(1, 25);
  ConsoleWrite(std::string(kRuleLength, kRuleCharacter));
  SetTextWindow(1, 4, 80, 24);
  return reportName;
}

void AddApplications() {
  State().ApplicationLine = "Applications: ";
  State().IexploreSeen = 0;
  // The next echoed line overwrites this.
  ConsoleWrite("scanning...\r");
  ScanApplications("C:\\PROGRA~1\\");
  std::size_t length = State().ApplicationLine.size();
  if (length >= 2 && State().ApplicationLine[length - 2] == ',')
    State().ApplicationLine.resize(length - 2);
  AddLine(State().ApplicationLine);
  AddLine(" ");
}

}  // namespace

void AddDrives() {
  std::uint8_t hardDisks = ReadMemoryByte(0x0040, 0x0075);
  AddLine("Hard Drives: " + IntToText(hardDisks));
  State().IdeDriveCount = 0;
  ReportIdeDrive(0x1F0, 0);
  ReportIdeDrive(0x1F0, 1);
  ReportIdeDrive(0x170, 2);
  ReportIdeDrive(0x170, 3);
  ResetHardDisks();
  // Disks the BIOS counts but IDE did not identify may sit on a SCSI adapter.
  if (State().IdeDriveCount < hardDisks) ReportScsiDrives();

  AddLine("ATAPI CDROM Drives:");
  State().AtapiFound = false;
  for (std::uint16_t base : {0x1F0, 0x170, 0x1E8, 0x168}) {
    ReportAtapiDevice(base, 0);
    ReportAtapiDevice(base, 1);
  }
  if (!State().AtapiFound) AddLine(" none ID'ed");
  ResetHardDisks();
  AddCdromDrive();
}

namespace {

void AddPnpCards() {
  AddLine("PnP Cards: ");
  std::string romText;
  if (!SearchRom(0xF000, "$PnP", romText)) AddLine(" PnP BIOS not found");
  // Cards are isolated whether or not the BIOS knows Plug and Play.
  FindReadPort();
  CountCards();
  ReportPnpCards();
  AddLine(" ");
}

void AddReportSections() {
  AddLine("== System Configuration Report - Created by HMInfo v2.30 ==");
  AddLine("at " + TimeText() + " on " + DateText());
  AddLine(" ");
  ReadPciDevices();
  ListBoard();
  ListBios();
  ReportCpu();
  AddMemorySize();
  AddLine(" ");
  ReportWindows();
  AddApplications();
  AddFloppyDrives();
  AddDrives();

  AddLine("Drive Controllers:");
  // Controllers are set one blank further in than the other lists.
  AddPciCategory("1", false, " ");
  AddLine(" ");
  AddLine("Communications:");
  if (AddPciCategory("27") == 0) AddLine(" none");
  ListPorts();
  AddLine(" ");
  AddLine("Video:");
  AddPciCategory("3");
  ListVideoBios();
  AddLine(" ");
  AddLine("Sound & Multimedia:");
  if (AddPciCategory("4") == 0) AddLine(" none");
  AddLine(" ");
  AddPnpCards();
  AddLine("Other PCI Cards/Devices:");
  AddPciCategory("12347", true);
}

}  // namespace

void AddMemorySize() {
  Registers regs;
  Interrupt(0x12, regs);
  std::uint16_t baseKb = regs.ax();
  std::uint16_t extendedKb = ReadCmos(0x17);
  extendedKb = static_cast<std::uint16_t>(extendedKb + 256 * ReadCmos(0x18));

  std::string line = "Memory Size: ";
  std::int32_t sizeMb = (static_cast<std::int32_t>(baseKb) + extendedKb) / 1024;
  // CMOS tops out near 64 MB; above that the BIOS gives the size in two parts.
  if (extendedKb > 65000) {
    regs = Registers{};
    regs.SetAx(0xE801);
    Interrupt(0x15, regs);
    if (regs.ax() == 0x8601 || regs.carry) line += "Error, ";
    std::uint32_t kb = regs.bx() * 64u + regs.ax();
    if (kb < 65000) kb = regs.dx() * 64u + regs.cx();
    sizeMb = static_cast<std::int32_t>(kb / 1024);
  }
  // The KB that BIOS and chipset keep back make the size come out one short.
  if (sizeMb % 2 != 0) ++sizeMb;
  AddLine(line + IntToText(sizeMb) + " Mb");
}

void AddFloppyDrives() {
  std::uint8_t types = ReadCmos(0x10);
  std::uint8_t driveA = types >> 4;
  std::uint8_t driveB = types & 0x0F;
  std::string line = "Floppy Drives: ";
  if (driveA <= 5) line += kDriveAText[driveA];
  if (driveB <= 5) line += kDriveBText[driveB];
  AddLine(line);
}

void AddCdromDrive() {
  Registers regs;
  regs.SetAx(0x1500);
  regs.SetBx(0);
  Interrupt(0x2F, regs);
  if (regs.bx() > 0)
    AddLine(std::string(" CDROM Drive: ") + static_cast<char>(65 + regs.cx()) + ":");
  if (regs.bx() > 1) AddLine(" (" + IntToText(regs.bx()) + " drives in total)");
}

int AddPciCategory(const std::string& digits, bool other, const std::string& indent) {
  int added = 0;
  for (int i = 0; i < State().PciDeviceCount && i < kPciDeviceCapacity; ++i) {
    const PciDeviceEntry& entry = State().PciDeviceList[i];
    char digit = entry.ClassCode.size() >= 2 ? entry.ClassCode[1] : '\0';
    bool listed = digit != '\0' && digits.find(digit) != std::string::npos;
    if (listed == other) continue;
    AddLine(indent + entry.Text);
    ++added;
  }
  return added;
}

void RunHminfo() {
  std::string reportName = StartUp();
  AddReportSections();
  SaveReport(reportName);
  std::string option = Parameter(2);
  if (option == "/QC" || option == "/NOVIEW") ExitScreen(0);
  SetTextMode(TextMode::kColor80x50);
  HideCursor();  // the mode switch shows the cursor again
  ViewReport();
  ExitScreen(0);
}

}  // namespace hminfo
