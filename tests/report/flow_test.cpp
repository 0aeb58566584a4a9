// The whole run: command line, start screen, section order, saving, viewer
// and exit screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/dos.h"
#include "report/files.h"
#include "report/lines.h"
#include "tests/report/report_pc.h"

namespace {

using namespace hminfo;
using report_testing::ReportPc;
using report_testing::SplitDosLines;
using namespace std::string_literals;

constexpr char kBannerRow[] = "== Holmark PC Info ==  v2.30";

// A bare PC: no PCI, no drives, a 1.44 MB floppy and 720k floppy, a CD-ROM
// extension for E:.
constexpr char kBarePc[] = R"(
[cmos]
set = [0x10, 0x34]
[memory]
extended_kb = 64512
[bios_data_area]
hard_disks = 0
[cdrom]
drives = 1
first_letter = "E"
)";

class FlowTest : public ::testing::Test {
 protected:
  FlowTest() : pc_(kBarePc) {
    pc_.WriteIni("APP=WINWORD.EXE,MS Word\r\n");
    pc_.dos().PinDate(2000, 12, 7);
    pc_.dos().PinTime(9, 5, 7);
  }
  std::vector<std::string> ReportFile(const std::string& relative = "HMINFO.TXT") {
    std::optional<std::string> bytes = pc_.ReadFile(relative);
    return bytes ? SplitDosLines(*bytes) : std::vector<std::string>{"<missing>"};
  }
  ReportPc pc_;
};

TEST_F(FlowTest, NoParametersSaveHminfoTxtAndShowTheViewer) {
  pc_.console().PushKey('q');
  pc_.console().PushKey('z');
  EXPECT_EQ(pc_.Run(), 0);
  EXPECT_NE(ReportFile()[0], "<missing>");
  EXPECT_EQ(pc_.console().QueuedKeys(), 1u) << "the viewer took one key";
  EXPECT_EQ(pc_.console().Mode(), TextMode::kColor80x25);
  EXPECT_EQ(pc_.Rows(1, 3),
            (std::vector<std::string>{kBannerRow, "", "Report Saved to: HMINFO.TXT"}));
}

TEST_F(FlowTest, ReportNameFromIniThenFromTheCommandLine) {
  pc_.WriteIni("REPORT=SITE.TXT\r\n");
  pc_.SetParameters({"MINE.TXT", "/QC"});
  EXPECT_EQ(pc_.Run(), 0);
  EXPECT_TRUE(pc_.ReadFile("MINE.TXT").has_value());
  EXPECT_FALSE(pc_.ReadFile("SITE.TXT").has_value());

  ReportPc other(kBarePc);
  other.WriteIni("REPORT=SITE.TXT\r\n");
  EXPECT_EQ(other.Run(), 0);
  EXPECT_TRUE(other.ReadFile("SITE.TXT").has_value());
  EXPECT_EQ(other.console().RowText(3), "Report Saved to: SITE.TXT");
}

TEST_F(FlowTest, OnlyExactOptionsSkipTheViewer) {
  const std::pair<const char*, bool> cases[] = {
      {"/QC", true}, {"/NOVIEW", true}, {"/qc", false}, {"/noview", false}, {"/QC ", false},
  };
  for (const auto& [option, skips] : cases) {
    ReportPc pc(kBarePc);
    pc.WriteIni("");
    pc.SetParameters({"R.TXT", option});
    pc.console().PushKey('z');
    EXPECT_EQ(pc.Run(), 0) << option;
    EXPECT_EQ(pc.console().QueuedKeys(), skips ? 1u : 0u) << option;
  }
}

// Only the second parameter is an option: "/NOVIEW" alone is the report
// name, which DOS takes as NOVIEW in the root of the current drive, and the
// viewer is shown.
TEST_F(FlowTest, NoviewAloneIsTheReportName) {
  pc_.SetParameters({"/NOVIEW"});
  pc_.console().PushKey('z');
  EXPECT_EQ(pc_.Run(), 0);
  EXPECT_EQ(pc_.Count("Compiling to /NOVIEW. This may take a minute or so..."), 1);
  EXPECT_EQ(State().WriteName, "/NOVIEW");
  EXPECT_TRUE(pc_.ReadFile("NOVIEW").has_value());
  EXPECT_EQ(pc_.console().QueuedKeys(), 0u) << "the viewer took the key";
  EXPECT_EQ(pc_.console().RowText(3), "Report Saved to: /NOVIEW");
}

// Where the report of a whole run lands, and what the exit screen says.
TEST_F(FlowTest, ReportLandsWhereItCanBeCreated) {
  // A write-protected floppy: a host folder in which not even root may
  // create a file.
  const std::filesystem::path unwritable = "/sys/kernel";
  const std::string probe = (unwritable / "HMPROBE.TXT").string();
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
  bool haveUnwritable = fd < 0;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  struct Case {
    const char* what;
    std::string reportName;
    bool fromUnwritableFloppy, readOnlyOldReport;
    int exitCode;
    const char* message;
    const char* fileOnC;  // where the report is found on drive C:
  };
  const Case cases[] = {
      {"current directory", "R.TXT", false, false, 0, "Report Saved to: R.TXT", "R.TXT"},
      {"read-only old report replaced", "R.TXT", false, true, 0, "Report Saved to: R.TXT", "R.TXT"},
      {"unwritable current directory", "R.TXT", true, false, 0, "Report Saved to: C:\\R.TXT",
       "R.TXT"},
      {"a path that fails twice", "D:\\NOWHERE\\R.TXT", false, false, 2,
       "Error: Writing to C:\\D:\\NOWHERE\\R.TXT", nullptr},
  };
  for (const Case& c : cases) {
    if (c.fromUnwritableFloppy && !haveUnwritable) continue;
    ReportPc pc(kBarePc);
    pc.WriteIni("");
    if (c.readOnlyOldReport) {
      pc.WriteFile(c.reportName, "old report\r\n");
      ASSERT_EQ(DosSetAttributes(c.reportName, kAttrReadOnly), kDosOk);
    }
    if (c.fromUnwritableFloppy) {
      pc.dos().Mount('A', unwritable);
      ASSERT_TRUE(pc.dos().SetCurrentDirectory("A:\\"));
    }
    pc.SetParameters({c.reportName, "/QC"});
    EXPECT_EQ(pc.Run(), c.exitCode) << c.what;
    EXPECT_EQ(pc.console().RowText(3), c.message) << c.what;
    if (c.fileOnC != nullptr) {
      std::vector<std::string> lines = SplitDosLines(pc.ReadFile(c.fileOnC).value_or(""));
      ASSERT_FALSE(lines.empty()) << c.what;
      EXPECT_EQ(lines[0], "== System Configuration Report - Created by HMInfo v2.30 ==") << c.what;
    }
  }
  if (!haveUnwritable) GTEST_SKIP() << unwritable << " can be written here";
}

// An INI of junk: thousands of lines for a full table, random bytes, NUL
// bytes and a line of 100 000 characters. The run still ends with its
// report, and each dropped line was announced.
TEST_F(FlowTest, JunkIniStillGivesTheReport) {
  std::string ini;
  for (int i = 0; i < 10000; ++i) ini += "CARDID=10EC" + std::to_string(1000 + i) + ",Card\r\n";
  std::mt19937 random(1234);
  for (int i = 0; i < 5000; ++i) {
    char c = static_cast<char>(random());
    ini += c == 'R' ? 'r' : c;  // no REPORT= line by chance
  }
  ini += "\r\nAPP=\0WINWORD.EXE,\0Word\r\n"s + std::string(100000, 'q') + "\r\n";
  pc_.WriteIni(ini);
  pc_.SetParameters({"R.TXT", "/QC"});
  EXPECT_EQ(pc_.Run(), 0);
  EXPECT_EQ(pc_.Count("Too many CARDID\r\n"), 10000 - 250);
  EXPECT_EQ(pc_.console().RowText(3), "Report Saved to: R.TXT");
  std::vector<std::string> lines = ReportFile("R.TXT");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "== System Configuration Report - Created by HMInfo v2.30 ==");
  EXPECT_EQ(lines.back(), "Other PCI Cards/Devices:");
}

TEST(FlowAbout, AnyParameterHoldingAboutShowsOnlyTheAboutScreen) {
  for (const char* parameter : {"about", "MyAbout.txt", "C:\\ABOUT\\X.TXT", "xAbOuTx"}) {
    ReportPc pc;  // no INI at all: the about screen does not read it
    pc.SetParameters({parameter, "/QC"});
    EXPECT_EQ(pc.Run(), 0) << parameter;
    EXPECT_EQ(pc.console().RowText(1), kBannerRow);
    EXPECT_EQ(pc.console().RowText(5), "Have a nice day :)");
    EXPECT_EQ(pc.Count("Compiling"), 0);
    EXPECT_FALSE(pc.ReadFile("HMINFO.TXT").has_value());
  }
}

TEST(FlowIni, MissingIniEndsWithCodeOneNamingItsPath) {
  ReportPc pc;
  EXPECT_EQ(pc.Run(), 1);
  EXPECT_EQ(pc.Rows(1, 3), (std::vector<std::string>{kBannerRow, "",
                                                     "Error: Reading file C:\\TOOLS\\HMINFO.INI"}));
}

TEST_F(FlowTest, StartScreenRulesAndEchoWindow) {
  pc_.SetParameters({"R.TXT", "/NOVIEW"});
  EXPECT_EQ(pc_.Run(), 0);
  vpc::Console& screen = pc_.console();
  EXPECT_EQ(screen.RowText(1), kBannerRow);
  EXPECT_EQ(screen.RowText(2), "Compiling to R.TXT. This may take a minute or so...");
  for (int row : {3, 25}) {
    EXPECT_EQ(screen.RowText(row), std::string(79, '\xC4')) << row;
    EXPECT_EQ(screen.At(1, row).attribute, row == 3 ? 135 : 7);
    EXPECT_EQ(screen.At(79, row).attribute, row == 3 ? 135 : 7);
  }
  EXPECT_EQ(screen.Window(), (vpc::TextWindow{1, 4, 80, 24}));
  EXPECT_EQ(pc_.Rows(4, 6), (std::vector<std::string>{kBannerRow, "", "Report Saved to: R.TXT"}));
  EXPECT_FALSE(screen.CursorVisible());
}

// Messages of the configuration stand under the banner and push the
// "Compiling to" line and the blinking rule down; with /NOVIEW they stay
// visible above the echo window to the end.
TEST_F(FlowTest, ConfigMessagesStandUnderTheBanner) {
  std::string ini;
  for (int i = 0; i < 27; ++i) ini += "APP=A" + std::to_string(i) + ".EXE,App\r\n";
  pc_.WriteIni(ini);
  pc_.SetParameters({"R.TXT", "/NOVIEW"});
  EXPECT_EQ(pc_.Run(), 0);
  EXPECT_EQ(pc_.Rows(1, 3),
            (std::vector<std::string>{kBannerRow, "Too many APPS", "Too many APPS"}));
  std::string written = pc_.Written();
  std::size_t compiling = written.find("Too many APPS\r\nToo many APPS\r\nCompiling to R.TXT.");
  ASSERT_NE(compiling, std::string::npos);
  EXPECT_EQ(written.find(std::string(79, '\xC4'), compiling),
            written.find("minute or so...\r\n", compiling) + 17)
      << "the rule follows on the next row";
  EXPECT_EQ(pc_.console().RowText(25), std::string(79, '\xC4'));
}

TEST_F(FlowTest, EchoesEveryLineButTheSeparator) {
  pc_.SetParameters({"R.TXT", "/QC"});
  pc_.Run();
  const std::string& written = pc_.Written();
  EXPECT_NE(written.find("Memory Size: 64 Mb\r\n"), std::string::npos);
  EXPECT_NE(written.find("scanning...\r"), std::string::npos);
  EXPECT_EQ(written.find("\r\n \r\n"), std::string::npos) << "a lone blank is not echoed";
  EXPECT_NE(written.find("Saving to R.TXT...\r\n - Done\r\n"), std::string::npos);
}

TEST_F(FlowTest, SectionsInTheirOrderOnABarePc) {
  pc_.WriteFile("Program Files/WINWORD.EXE", "MZ");
  pc_.SetParameters({"R.TXT", "/QC"});
  pc_.machine().StartTrace();
  EXPECT_EQ(pc_.Run(), 0);
  std::vector<std::string> lines = ReportFile("R.TXT");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "== System Configuration Report - Created by HMInfo v2.30 ==");
  EXPECT_EQ(lines[1], "at  9:05:07 on Thursday, 7 December 2000");
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines.back(), "Other PCI Cards/Devices:");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 78u) << line;

  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const std::vector<std::string> order = {"Memory Size: 64 Mb",
                                          "Applications: MS Word",
                                          "Floppy Drives: 720k & 1.44M",
                                          "Hard Drives: 0",
                                          "ATAPI CDROM Drives:",
                                          " none ID'ed",
                                          " CDROM Drive: E:",
                                          "Drive Controllers:",
                                          "Communications:",
                                          "Video:",
                                          "Sound & Multimedia:",
                                          "PnP Cards: ",
                                          "Other PCI Cards/Devices:"};
  std::ptrdiff_t previous = -1;
  for (const std::string& line : order) {
    std::ptrdiff_t index = at(line);
    ASSERT_LT(index, static_cast<std::ptrdiff_t>(lines.size())) << line;
    EXPECT_GT(index, previous) << line;
    previous = index;
  }
  // No PCI devices: the headings stand alone or say " none".
  EXPECT_EQ(lines[at("Drive Controllers:") + 1], " ");
  EXPECT_EQ(lines[at("Communications:") + 1], " none");
  EXPECT_EQ(lines[at("Sound & Multimedia:") + 1], " none");
  EXPECT_EQ(lines[at("Applications: MS Word") + 1], " ");
  EXPECT_EQ(lines[at("Memory Size: 64 Mb") + 1], " ");

  // Each IDE probe (I) ends with its own disk reset (R); the flow resets once
  // more after the four IDE probes and again after the ATAPI probes (A, their
  // accesses to the third and fourth channel), then asks the CD-ROM
  // extension (C).
  std::string sequence;
  for (const vpc::TraceEvent& event : pc_.machine()->trace().Events()) {
    char mark = 0;
    if (event.kind == vpc::TraceEvent::Kind::kInterrupt) {
      if (event.port == 0x13 && event.in.ah() == 0x08) mark = 'I';
      if (event.port == 0x13 && event.in.ax() == 0 && event.in.dl() == 0x80) mark = 'R';
      if (event.port == 0x2F && event.in.ax() == 0x1500 && event.in.bx() == 0) mark = 'C';
    } else if (event.kind != vpc::TraceEvent::Kind::kPause &&
               event.kind != vpc::TraceEvent::Kind::kNote) {
      bool atapiOnly = (event.port >= 0x1E8 && event.port <= 0x1EF) ||
                       (event.port >= 0x168 && event.port <= 0x16F);
      if (atapiOnly) mark = 'A';
    }
    if (mark != 0 && !(mark == 'A' && !sequence.empty() && sequence.back() == 'A'))
      sequence += mark;
  }
  EXPECT_EQ(sequence, "IRIRIRIRRARC");
}

}  // namespace
