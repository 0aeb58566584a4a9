// The one way out of the program: the exit screen with where the report went
// or which file failed, the about screen, and saving the report.
#include "platform/console.h"
#include "platform/dos.h"
#include "report/files.h"
#include "report/lines.h"

namespace hminfo {

namespace {

constexpr char kCreditLine[] = "Written by the HMINFO developers";

// The banner, then an empty row.
void WriteBannerWithGap() {
  ConsoleWrite(kBanner);
  ConsoleWrite("\n");
  ConsoleWriteLine();
}

}  // namespace

void ExitScreen(int code) {
  // With /NOVIEW the start-up screen stays; only the echo window is reused.
  bool keepWindow = DosParamCount() >= 2 && DosParamStr(2) == "/NOVIEW";
  if (!keepWindow) {
    SetTextMode(TextMode::kColor80x25);
    SetTextWindow(1, 1, 80, 25);
  }
  SetTextAttribute(7);
  ClearWindow();
  WriteBannerWithGap();
  if (code == 0) {
    ConsoleWriteLine("Report Saved to: " + State().WriteName);
    DosExit(0);
  }
  std::string message = "Error: ";
  if (code == 1) message += "Reading file " + State().ReadName;
  if (code == 2) message += "Writing to " + State().WriteName;
  ConsoleWriteLine(message);
  DosExit(code);
}

void AboutScreen() {
  ConsoleWriteLine(kBanner);
  ConsoleWrite(kCreditLine);
  ConsoleWrite("\n");
  ConsoleWriteLine();
  ConsoleWrite("\nHave a nice day :)");
  ConsoleWriteLine();
  DosExit(0);
}

void SaveReport(const std::string& fileName) {
  OpenForWrite(fileName);
  ConsoleWriteLine("Saving to " + fileName + "...");
  for (int line = 1; line <= State().LineCount; ++line)
    if (!WriteOutFileLine(State().ReportLines[line])) ExitScreen(2);
  if (!CloseOutFile()) ExitScreen(2);
  ConsoleWriteLine(" - Done");
}

}  // namespace hminfo
