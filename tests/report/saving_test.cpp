// Opening the shared files, saving the report and the exit and about screens.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "report/files.h"
#include "report/lines.h"
#include "tests/report/report_pc.h"

namespace {

using namespace hminfo;
using report_testing::ReportPc;
using report_testing::SplitDosLines;
using testing_support::CatchExit;

class SavingTest : public ::testing::Test {
 protected:
  void AddLines(std::initializer_list<const char*> lines) {
    for (const char* line : lines) AddLine(line);
  }
  ReportPc pc_;
};

TEST_F(SavingTest, WritesEveryLineWithCrLf) {
  AddLines({"== header ==", " ", "Memory Size: 64 Mb"});
  // The line store cuts this to 78 characters, which is why the file holds 78 and not 90.
  AddLine(std::string(90, 'w'));
  // CatchExit gives no value when the call returns normally, so a successful save hands control
  // back instead of ending the program.
  EXPECT_EQ(CatchExit([] { SaveReport("REPORT.TXT"); }), std::nullopt);
  EXPECT_EQ(pc_.ReadFile("REPORT.TXT"),
            "== header ==\r\n \r\nMemory Size: 64 Mb\r\n" + std::string(78, 'w') + "\r\n");
  // The name stays in the state after saving, because ExitScreen takes it from there for its
  // message.
  EXPECT_EQ(State().WriteName, "REPORT.TXT");
  EXPECT_EQ(pc_.Count("Saving to REPORT.TXT...\r\n"), 1);
  EXPECT_EQ(pc_.Count(" - Done\r\n"), 1);
  // A null OutFile shows that the report file is no longer held open.
  EXPECT_EQ(State().OutFile, nullptr);
}

TEST_F(SavingTest, NoLinesGiveAnEmptyFileAndTheSavedMessage) {
  SaveReport("EMPTY.TXT");
  EXPECT_EQ(pc_.ReadFile("EMPTY.TXT"), "");
  EXPECT_EQ(CatchExit([] { ExitScreen(0); }), 0);
  // The title is on row 1 and row 2 is empty, so the message stands on row 3.
  EXPECT_EQ(pc_.console().RowText(3), "Report Saved to: EMPTY.TXT");
}

TEST_F(SavingTest, ReplacesAReadOnlyReport) {
  pc_.WriteFile("HMINFO.TXT", "old report\r\n");
  ASSERT_EQ(DosSetAttributes("HMINFO.TXT", kAttrReadOnly | kAttrHidden), kDosOk);
  // An ordinary open for writing has to fail first. Otherwise the save below would succeed without
  // SaveReport having dealt with the attributes.
  ASSERT_EQ(DosOpen("HMINFO.TXT", DosOpenMode::kWriteText), nullptr) << "really read-only";
  AddLines({"new report"});
  EXPECT_EQ(CatchExit([] { SaveReport("HMINFO.TXT"); }), std::nullopt);
  EXPECT_EQ(pc_.ReadFile("HMINFO.TXT"), "new report\r\n");
  // Starting with every bit set makes the check fail if DosGetAttributes stores nothing.
  std::uint8_t attributes = 0xFF;
  DosGetAttributes("HMINFO.TXT", attributes);
  EXPECT_EQ(attributes & (kAttrReadOnly | kAttrHidden), 0);
}

TEST_F(SavingTest, RetriesUnderTheRootOfC) {
  // A floppy in A: where the report name cannot be created: a folder of that
  // name is in the way.
  testing_support::TempFolder floppy;
  std::filesystem::create_directories(floppy.path() / "HMINFO.TXT");
  pc_.dos().Mount('A', floppy.path());
  ASSERT_TRUE(pc_.dos().SetCurrentDirectory("A:\\"));
  AddLines({"line"});
  EXPECT_EQ(CatchExit([] { SaveReport("HMINFO.TXT"); }), std::nullopt);
  EXPECT_EQ(State().WriteName, "C:\\HMINFO.TXT");
  EXPECT_EQ(pc_.ReadFile("HMINFO.TXT"), "line\r\n");
  EXPECT_EQ(CatchExit([] { ExitScreen(0); }), 0);
  EXPECT_EQ(pc_.console().RowText(3), "Report Saved to: C:\\HMINFO.TXT");
}

TEST_F(SavingTest, ANameThatFailsTwiceEndsWithWriteError) {
  AddLines({"line"});
  EXPECT_EQ(CatchExit([] { SaveReport("D:\\NOWHERE\\R.TXT"); }), 2);
  EXPECT_EQ(pc_.console().RowText(1), "== Holmark PC Info ==  v2.30");
  EXPECT_EQ(pc_.console().RowText(2), "");
  EXPECT_EQ(pc_.console().RowText(3), "Error: Writing to C:\\D:\\NOWHERE\\R.TXT");
}

TEST_F(SavingTest, OpenForReadFailureNamesTheFile) {
  EXPECT_EQ(CatchExit([] { OpenForRead("C:\\NOFILE.DAT"); }), 1);
  // ReadName is set even though the open failed, since the message for code 1 is built from it.
  EXPECT_EQ(State().ReadName, "C:\\NOFILE.DAT");
  EXPECT_EQ(pc_.console().RowText(3), "Error: Reading file C:\\NOFILE.DAT");
}

TEST_F(SavingTest, ReadsLinesCutAt255AndSeesTheEnd) {
  // The middle line is longer than the 255 characters a read returns, and the last one has no line
  // end.
  pc_.WriteFile("IN.TXT", "first\r\n" + std::string(300, 'z') + "\r\nlast");
  OpenForRead("C:\\IN.TXT");
  std::string line;
  ASSERT_EQ(ReadInFileLine(line), ReadResult::kLine);
  EXPECT_EQ(line, "first");
  ASSERT_EQ(ReadInFileLine(line), ReadResult::kLine);
  EXPECT_EQ(line, std::string(255, 'z'));
  // This read gives "last" and not the 45 characters cut from the line before, so the rest of an
  // overlong line is dropped.
  ASSERT_EQ(ReadInFileLine(line), ReadResult::kLine);
  EXPECT_EQ(line, "last");
  // The end is reported by the read after the last line, not together with it. Once the file is
  // closed, the same call gives kError instead.
  EXPECT_EQ(ReadInFileLine(line), ReadResult::kEnd);
  CloseInFile();
  EXPECT_EQ(State().InFile, nullptr);
  EXPECT_EQ(ReadInFileLine(line), ReadResult::kError) << "no file open";
}

TEST_F(SavingTest, CreateEmptyFileEmptiesWithoutRetry) {
  pc_.WriteFile("PCI.TXT", "stale");
  EXPECT_TRUE(CreateEmptyFile("C:\\PCI.TXT"));
  EXPECT_EQ(pc_.ReadFile("PCI.TXT"), "");
  EXPECT_FALSE(CreateEmptyFile("C:\\NO\\DIR.TXT"));
  EXPECT_FALSE(pc_.ReadFile("NO/DIR.TXT").has_value());
}

TEST_F(SavingTest, FileExistsGivesTheDirectorySize) {
  pc_.WriteFile("SIZE.BIN", std::string(1234, 'x'));
  std::uint32_t size = 0;
  EXPECT_TRUE(FileExists("C:\\SIZE.BIN", &size));
  EXPECT_EQ(size, 1234u);
  // The size pointer may be left out when just the existence matters.
  EXPECT_FALSE(FileExists("C:\\MISSING.BIN"));
}

TEST_F(SavingTest, ExitScreenForEachCode) {
  const std::pair<int, const char*> cases[] = {
      {0, "Report Saved to: OUT.TXT"},
      {1, "Error: Reading file IN.TXT"},
      {2, "Error: Writing to OUT.TXT"},
  };
  for (const auto& [code, message] : cases) {
    // Both names are set for each code, so a message that took the wrong one would show.
    State().ReadName = "IN.TXT";
    State().WriteName = "OUT.TXT";
    pc_.console().PushKey(1);  // nothing on the exit screen reads keys
    // Before C++20 a lambda cannot capture a structured binding directly, so it takes a copy under
    // a new name.
    EXPECT_EQ(CatchExit([c = code] { ExitScreen(c); }), code);
    EXPECT_EQ(pc_.Rows(1, 4),
              (std::vector<std::string>{"== Holmark PC Info ==  v2.30", "", message, ""}));
    EXPECT_EQ(pc_.console().Mode(), TextMode::kColor80x25);
    EXPECT_EQ(pc_.console().At(1, 1).attribute, 7);
  }
}

TEST_F(SavingTest, ExitScreenWithNoviewStaysInTheWindow) {
  pc_.SetParameters({"R.TXT", "/NOVIEW"});
  SetTextAttribute(7);
  ConsoleWrite("row one");
  GotoXY(1, 25);
  ConsoleWrite("row 25");
  // The window leaves rows 1 to 3 and row 25 outside. With /NOVIEW the exit screen must keep to
  // the window: its title replaces "echo" on screen row 4, the window's first row, and the texts
  // on rows 1 and 25 remain.
  SetTextWindow(1, 4, 80, 24);
  ConsoleWrite("echo");
  State().WriteName = "R.TXT";
  EXPECT_EQ(CatchExit([] { ExitScreen(0); }), 0);
  EXPECT_EQ(pc_.console().RowText(1), "row one");
  EXPECT_EQ(pc_.console().RowText(25), "row 25");
  EXPECT_EQ(pc_.Rows(4, 7), (std::vector<std::string>{"== Holmark PC Info ==  v2.30", "",
                                                      "Report Saved to: R.TXT", ""}));
}

TEST_F(SavingTest, AboutScreen) {
  EXPECT_EQ(CatchExit([] { AboutScreen(); }), 0);
  EXPECT_EQ(pc_.Rows(1, 6), (std::vector<std::string>{"== Holmark PC Info ==  v2.30",
                                                      "Written by the HMINFO developers", "", "",
                                                      "Have a nice day :)", ""}));
}

}  // namespace
