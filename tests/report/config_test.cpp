// Reading HMINFO.INI: keys, field widths, table limits and bad input.
#include "report/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "report/files.h"
#include "tests/report/report_pc.h"
#include "tests/support/case_printer.h"

namespace {

using testing_support::PrintTo;

using namespace hminfo;
using report_testing::ReportPc;
using namespace std::string_literals;

// With a count of 0 the result is empty. The line end has to be part of `line`, since nothing is
// put between the copies.
std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

struct IniCase {
  const char* name;
  std::string ini;
  std::string reportName;  // after ReadConfig, starting from "HMINFO.TXT"
  int cards, apps, bios;
  std::string firstField, secondField;  // of the first entry of the first non-empty table
};

class IniCaseTest : public ::testing::TestWithParam<IniCase> {};

// ReadConfig takes the report name as an in-out argument, so a case without a usable REPORT line
// expects the preset "HMINFO.TXT" back unchanged. An empty optional from CatchExit means that
// reading came back without ending the program.
TEST_P(IniCaseTest, FillsTablesAndReportName) {
  const IniCase& c = GetParam();
  ReportPc pc;
  pc.WriteIni(c.ini);
  std::string reportName = "HMINFO.TXT";
  ASSERT_EQ(testing_support::CatchExit([&] { ReadConfig(reportName); }), std::nullopt);
  EXPECT_EQ(reportName, c.reportName);
  EXPECT_EQ(State().CardIdCount, c.cards);
  EXPECT_EQ(State().AppCount, c.apps);
  EXPECT_EQ(State().BiosCount, c.bios);
  // The order card, application, BIOS decides which entry is compared. "NoBiosLines" fills one
  // card and one application, so just the card's "8086" and "Intel" are checked, and the
  // application through its count alone.
  if (State().CardIdCount > 0) {
    EXPECT_EQ(State().CardIdTable[0].Id, c.firstField);
    EXPECT_EQ(State().CardIdTable[0].CardName, c.secondField);
  } else if (State().AppCount > 0) {
    EXPECT_EQ(State().AppTable[0].FileName, c.firstField);
    EXPECT_EQ(State().AppTable[0].AppName, c.secondField);
  } else if (State().BiosCount > 0) {
    EXPECT_EQ(State().BiosTable[0].SearchKey, c.firstField);
    EXPECT_EQ(State().BiosTable[0].Label, c.secondField);
  }
  EXPECT_EQ(State().InFile, nullptr) << "the INI is closed after reading";
}

// The expected lengths follow from two cuts. A line is first cut to 255 characters: "REPORT="
// takes 7 of them, which leaves 248 of the 300 'r', and the rest of that line is dropped, so the
// APP line after it still counts. Each field is then cut to its own width, as "123456789A" to
// "12345678". In the Control-Z case the literal is split after \x1A because the 'A' of "APP" would
// otherwise be read as another hexadecimal digit of the escape.
const IniCase kIniCases[] = {
    {"Empty", "", "HMINFO.TXT", 0, 0, 0, "", ""},
    {"BlankLineSkipped", "     \r\nREPORT=X.TXT\r\n", "X.TXT", 0, 0, 0, "", ""},
    {"CommentAfterBlanks", "   ;REPORT=Y.TXT\r\n", "HMINFO.TXT", 0, 0, 0, "", ""},
    {"LowerCaseKeyKeepsValueCase", "report=Lower.Txt\r\n", "Lower.Txt", 0, 0, 0, "", ""},
    {"BlankBeforeEqualsIgnored", "REPORT =Z.TXT\r\n", "HMINFO.TXT", 0, 0, 0, "", ""},
    {"LaterReportWins", "REPORT=A.TXT\nREPORT=B.TXT\n", "B.TXT", 0, 0, 0, "", ""},
    {"LineFeedsOnlyAndNoFinalLineEnd", "APP=A.EXE,Alpha\nAPP=B.EXE,Beta", "HMINFO.TXT", 0, 2, 0,
     "A.EXE", "Alpha"},
    {"LeadingBlanksBeforeKey", "   Cardid=80861237,Intel host\r\n", "HMINFO.TXT", 1, 0, 0,
     "80861237", "Intel host"},
    {"CardFieldsCut", "CARDID=123456789A," + std::string(50, 'n') + "\r\n", "HMINFO.TXT", 1, 0, 0,
     "12345678", std::string(42, 'n')},
    {"AppFieldsCut", "APP=" + std::string(20, 'f') + "," + std::string(20, 'a') + "\r\n",
     "HMINFO.TXT", 0, 1, 0, std::string(18, 'f'), std::string(18, 'a')},
    {"BiosFieldsCut", "BIOS=" + std::string(25, 'k') + "," + std::string(25, 'l') + "\r\n",
     "HMINFO.TXT", 0, 0, 1, std::string(20, 'k'), std::string(20, 'l')},
    {"NoCommaGivesSecondFieldOnly", "APP=WINWORD.EXE\r\n", "HMINFO.TXT", 0, 1, 0, "",
     "WINWORD.EXE"},
    {"OnlyFirstCommaSplits", "BIOS=award+bios,Award, Inc.\r\n", "HMINFO.TXT", 0, 0, 1, "award+bios",
     "Award, Inc."},
    {"BlanksInValueKept", "APP= A.EXE , App \r\n", "HMINFO.TXT", 0, 1, 0, " A.EXE ", " App "},
    {"NoEqualsOrUnknownKeyIgnored", "CARDID\r\nFOO=1,2\r\n=x,y\r\n", "HMINFO.TXT", 0, 0, 0, "", ""},
    {"NoBiosLines", "CARDID=8086,Intel\r\nAPP=X.EXE,X\r\n", "HMINFO.TXT", 1, 1, 0, "8086", "Intel"},
    {"LongLineCutAt255", "REPORT=" + std::string(300, 'r') + "\r\nAPP=A,B\r\n",
     std::string(248, 'r'), 0, 1, 0, "A", "B"},
    {"TableFullThenOtherKeyTaken", Repeat("CARDID=80861237,Card\r\n", 251) + "APP=A.EXE,A\r\n",
     "HMINFO.TXT", 250, 1, 0, "80861237", "Card"},
    {"TextEndsAtControlZ",
     "APP=A.EXE,A\r\n\x1A"
     "APP=B.EXE,B\r\n",
     "HMINFO.TXT", 0, 1, 0, "A.EXE", "A"},
};
// The case name becomes part of the test name, so googletest needs it to be unique and without
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Lines, IniCaseTest, ::testing::ValuesIn(kIniCases),
                         [](const ::testing::TestParamInfo<IniCase>& c) {
                           return std::string(c.param.name);
                         });

// The keys are interleaved on purpose: each table has to count for itself. The second CARDID is
// the fourth line of the file and still lands at index 1.
TEST(IniTables, KeepFileOrder) {
  ReportPc pc;
  pc.WriteIni("BIOS=k1,l1\nCARDID=1,c1\nBIOS=k2,l2\nCARDID=2,c2\nAPP=a1,n1\n");
  std::string name;
  ReadConfig(name);
  ASSERT_EQ(State().BiosCount, 2);
  EXPECT_EQ(State().BiosTable[1].SearchKey, "k2");
  ASSERT_EQ(State().CardIdCount, 2);
  EXPECT_EQ(State().CardIdTable[1].CardName, "c2");
}

TEST(IniTables, FullTablesAnnounceEveryDroppedLineOnTheScreen) {
  struct Case {
    std::string line;
    int capacity;
    const char* message;
    // A reference, because the cases are built before any INI is read; a copy would keep the count
    // from before ReadConfig.
    const std::uint8_t& count;
  };
  const Case cases[] = {
      {"CARDID=10EC8139,Net\r\n", 250, "Too many CARDID", State().CardIdCount},
      {"APP=A.EXE,App\r\n", 25, "Too many APPS", State().AppCount},
      {"BIOS=award,Award\r\n", 50, "Too many BIOS", State().BiosCount},
  };
  for (const Case& c : cases) {
    ReportPc pc;
    // Three lines more than fit: for APP that is 28 lines, of which 25 are stored and 3 each give
    // a message.
    pc.WriteIni(Repeat(c.line, c.capacity + 3));
    std::string name;
    ReadConfig(name);
    EXPECT_EQ(c.count, c.capacity) << c.message;
    EXPECT_EQ(pc.Count(std::string(c.message) + "\r\n"), 3) << c.message;
    // The same total for the bare "Too many" shows that no other table's message was printed along
    // with the expected one.
    EXPECT_EQ(pc.Count("Too many"), 3) << c.message;
  }
}

// The last three characters are replaced and the dot is kept from the program path. A path shorter
// than that gives just "INI", with no dot added, as "X" and the empty path show.
TEST(IniFileName, IsTheProgramPathWithIniForItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TOOLS\\HMINFO.EXE", "C:\\TOOLS\\HMINFO.INI"},
      {"A:\\HMINFO.EXE", "A:\\HMINFO.INI"},
      {"X", "INI"},
      {"", "INI"},
  };
  for (const auto& [program, ini] : cases) {
    ReportPc pc;
    pc.dos().SetCommandLine({program});
    EXPECT_EQ(ConfigFileName(), ini);
  }
}

// No INI is written here, so ReadConfig ends the program with exit code 1. CatchExit hands that
// code back as a value, which lets the test go on and look at the screen.
TEST(IniMissing, EndsWithReadErrorNamingThePath) {
  ReportPc pc;
  std::string name = "HMINFO.TXT";
  EXPECT_EQ(testing_support::CatchExit([&] { ReadConfig(name); }), 1);
  EXPECT_EQ(pc.console().RowText(3), "Error: Reading file C:\\TOOLS\\HMINFO.INI");
}

// The HMINFO.INI the tools folder ships: read without a message, every entry
// whole (no field longer than its width) and every card ID 4 or 8 upper-case
// hexadecimal digits.
TEST(IniShipped, ReadsWholeWithoutMessages) {
  // Binary mode hands the bytes on unchanged, line ends and any Control-Z included.
  std::ifstream in(testing_support::SourceDir() / "data" / "dos" / "HMINFO.INI", std::ios::binary);
  ASSERT_TRUE(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ReportPc pc;
  pc.WriteIni(bytes.str());
  std::string name = "HMINFO.TXT";
  ASSERT_EQ(testing_support::CatchExit([&] { ReadConfig(name); }), std::nullopt);
  EXPECT_EQ(pc.Count("Too many"), 0);
  EXPECT_EQ(name, "HMINFO.TXT");
  EXPECT_GT(State().CardIdCount, 0);
  EXPECT_GT(State().AppCount, 0);
  EXPECT_GT(State().BiosCount, 0);

  // The raw text is parsed a second time because the tables hold fields already cut to width: an
  // overlong entry would look whole there.
  std::istringstream lines(bytes.str());
  int entries = 0;
  for (std::string line; std::getline(lines, line);) {
    // getline splits at the line feed only; a carriage return left behind would count as one
    // character of the second field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    struct Key {
      const char* prefix;
      std::size_t firstWidth, secondWidth;
    };
    // These widths must agree with the ones ReadConfig cuts to.
    for (const Key& key : {Key{"CARDID=", 8, 42}, Key{"APP=", 18, 18}, Key{"BIOS=", 20, 20}}) {
      if (!line.starts_with(key.prefix)) continue;
      ++entries;
      std::string value = line.substr(std::strlen(key.prefix));
      std::size_t comma = value.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      EXPECT_LE(comma, key.firstWidth) << line;
      // For "8086,Intel" the comma is at 4 and the size is 10, so the second field has 10 - 4 - 1
      // = 5 characters.
      EXPECT_LE(value.size() - comma - 1, key.secondWidth) << line;
      EXPECT_GT(value.size() - comma - 1, 0u) << line;
      // Width 8 belongs to CARDID alone and so serves to pick out its lines.
      if (key.firstWidth == 8) {
        std::string id = value.substr(0, comma);
        EXPECT_TRUE(id.size() == 4 || id.size() == 8) << line;
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
      }
    }
  }
  // Fails if a line was dropped, and also if ReadConfig took an entry that the exact prefixes
  // above miss, such as one with a lower-case key or leading blanks.
  EXPECT_EQ(entries, State().CardIdCount + State().AppCount + State().BiosCount);
}

// Bad input: whatever the bytes, reading ends, the tables stay within their
// capacity and the program carries on.
class IniBadInput : public ::testing::Test {
 protected:
  // The name is bounded too, since a REPORT line in the input may replace it with a value from a
  // line of at most 255 characters.
  void ReadBytes(const std::string& bytes) {
    pc_.WriteIni(bytes);
    std::string name = "HMINFO.TXT";
    EXPECT_EQ(testing_support::CatchExit([&] { ReadConfig(name); }), std::nullopt);
    EXPECT_LE(State().CardIdCount, kCardIdCapacity);
    EXPECT_LE(State().AppCount, kAppCapacity);
    EXPECT_LE(State().BiosCount, kBiosCapacity);
    EXPECT_LE(name.size(), 255u);
  }
  ReportPc pc_;
};

TEST_F(IniBadInput, RandomBytes) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(4711);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(20000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    ReadBytes(bytes);
  }
}

TEST_F(IniBadInput, TenThousandLines) {
  std::string bytes;
  // The keys take turns, so each gets 10000 / 4 = 2500 lines. Whatever exceeds a table's capacity
  // must be announced line by line, for example 2500 - 25 = 2475 times for APP.
  for (int i = 0; i < 10000; ++i) {
    const char* keys[] = {"CARDID=", "APP=", "BIOS=", "REPORT="};
    bytes += std::string(keys[i % 4]) + "K" + std::to_string(i) + ",V\r\n";
  }
  ReadBytes(bytes);
  EXPECT_EQ(State().CardIdCount, 250);
  EXPECT_EQ(State().AppCount, 25);
  EXPECT_EQ(State().BiosCount, 50);
  EXPECT_EQ(pc_.Count("Too many CARDID"), 2500 - 250);
  EXPECT_EQ(pc_.Count("Too many APPS"), 2500 - 25);
  EXPECT_EQ(pc_.Count("Too many BIOS"), 2500 - 50);
}

TEST_F(IniBadInput, HugeLinesAreCut) {
  // Without a comma the whole CARDID value goes to the card name and the ID stays empty. In the
  // APP line the first comma is the separator and the ones after it are the name, cut to 18.
  ReadBytes("CARDID=" + std::string(100000, 'x') + "\r\nAPP=" + std::string(100000, ',') +
            "\r\nBIOS=a,b\r\n");
  ASSERT_EQ(State().CardIdCount, 1);
  EXPECT_EQ(State().CardIdTable[0].Id, "");
  EXPECT_EQ(State().CardIdTable[0].CardName, std::string(42, 'x'));
  ASSERT_EQ(State().AppCount, 1);
  EXPECT_EQ(State().AppTable[0].AppName, std::string(18, ','));
  EXPECT_EQ(State().BiosCount, 1) << "the line after a huge line is read whole";
}

TEST_F(IniBadInput, NulBytesAreOrdinaryCharacters) {
  // The `s` suffix keeps the length of the literal; as a plain C string it would end at the first
  // NUL, after "APP=A". The line of three NULs has no equals sign and adds nothing.
  ReadBytes("APP=A\0B.EXE,N\0me\r\n\0\0\0\r\nBIOS=\0,\0\r\n"s);
  ASSERT_EQ(State().AppCount, 1);
  EXPECT_EQ(State().AppTable[0].FileName, std::string("A\0B.EXE", 7));
  EXPECT_EQ(State().AppTable[0].AppName, std::string("N\0me", 4));
  ASSERT_EQ(State().BiosCount, 1);
  EXPECT_EQ(State().BiosTable[0].SearchKey, std::string(1, '\0'));
}

}  // namespace
