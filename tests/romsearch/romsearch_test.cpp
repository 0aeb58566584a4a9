// Text search in the ROM images: the case rule, the search ranges, wrapping
// offsets and the cut-out; the BIOS and video BIOS lines built on it.
#include "report/romsearch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "report/config.h"
#include "report/flow.h"
#include "report/lines.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;

using namespace hminfo;
using testing_support::TempFolder;
using testing_support::TestMachine;

// A 64 KB ROM image of zero bytes with texts put at chosen offsets.
struct RomImage {
  // The zero bytes around the texts matter: they are outside the printable range, so they end a
  // cut-out on either side, and no key in these tables matches them.
  std::string bytes = std::string(0x10000, '\0');
  // Overwrites in place, so the image keeps its 65,536 bytes as long as the text ends inside it. A
  // text meant to wrap is therefore put in two pieces, one ending at 0xFFFF and one starting at
  // offset 0. Returning the image lets calls be chained.
  RomImage& Put(std::size_t offset, const std::string& text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
};

// A machine whose system and video ROM are the given images, with the
// report and the tables empty.
class RomPc {
 public:
  // The two files must be written before the machine is built, because its TOML names them
  // relative to this folder. Report and tables live in the shared State(), so they are emptied
  // here and again in the destructor; otherwise lines or keys of one test would show up in the
  // next.
  RomPc(const RomImage& system, const RomImage& video = {}) {
    folder_.Write("system.bin", system.bytes);
    folder_.Write("video.bin", video.bytes);
    machine_ = std::make_unique<TestMachine>(
        "[rom]\nsystem = \"system.bin\"\nvideo = \"video.bin\"\n", folder_.path());
    ResetReportState();
  }
  ~RomPc() { ResetReportState(); }

  // BiosCount is both the number of entries and the index of the next free one, so the keys stand
  // in the table in the order they were added.
  static void AddBios(const std::string& key, const std::string& label) {
    State().BiosTable[State().BiosCount++] = {key, label};
  }
  // Report lines count from 1: with a LineCount of 2 the copy takes entries 1 and 2 and leaves out
  // entry 0.
  static std::vector<std::string> Lines() {
    return std::vector<std::string>(State().ReportLines + 1,
                                    State().ReportLines + 1 + State().LineCount);
  }

 private:
  // Declared before the machine so that it is destroyed after it; the image files outlive the
  // machine built from them.
  TempFolder folder_;
  std::unique_ptr<TestMachine> machine_;
};

struct SearchCase {
  const char* name;
  RomImage rom;
  // Picks the ROM and how far into it a hit may start: offsets 0 to 65520 for 0xF000, 0 to 500 for
  // 0xC000. Only the start is limited. The rest of the key and the text around it may lie beyond.
  std::uint16_t segment;
  // A small letter matches both cases, while a capital or a sign matches only itself: "SI$" passes
  // over "si$", and "AMI" does not find "amibios". An empty key hits at offset 0.
  std::string key;
  bool found;
  // One blank, then the run of bytes from blank to small z (0x20 to 0x7A) around the hit. A byte
  // outside that range, such as zero, "{" or "~", ends the run on its side. After a miss the blank
  // stands alone.
  std::string text;
};

class SearchRomTest : public ::testing::TestWithParam<SearchCase> {};

// Both ROMs get the same image, so the segment decides nothing but the search range. The text
// starts out as "stale" to show that a miss overwrites it too, and AnyRomHit is cleared first so
// that its value afterwards comes from this one search.
TEST_P(SearchRomTest, FindsKeyAndCutsOutText) {
  const SearchCase& c = GetParam();
  RomPc pc(c.rom, c.rom);
  State().AnyRomHit = false;
  std::string text = "stale";
  EXPECT_EQ(SearchRom(c.segment, c.key, text), c.found);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(State().AnyRomHit, c.found);
}

// Longer than the cut-out on both sides. The hit is at the A, so 79 bytes before it are kept, and
// 80 from it on: the 5 of "Award" and 75 of the 100 y. It has to be defined above the table, which
// uses its value while being initialised.
const std::string kLong = std::string(100, 'x') + "Award" + std::string(100, 'y');

// Offsets wrap at 64 KB in both directions. With "Award BIOS" at 0, reading back goes on at 0xFFFF
// and stops at the 0x01 byte at 0xFFF0, which puts the 15 characters behind that byte in front of
// the hit. With a key of 18 characters at 65520, the first 16 are compared up to the segment's end
// and "os" at offsets 0 and 1.
const SearchCase kSearchCases[] = {
    {"StringBetweenZeros", RomImage().Put(0x5000, "Award Modular BIOS v4.51PG"), 0xF000, "modular",
     true, " Award Modular BIOS v4.51PG"},
    {"LowerKeyMatchesCapitals", RomImage().Put(0x100, "AMIBIOS (C) 1998"), 0xF000, "amibios", true,
     " AMIBIOS (C) 1998"},
    {"UpperKeyMatchesOnlyItself", RomImage().Put(0x100, "amibios"), 0xF000, "AMI", false, " "},
    {"SignsMatchOnlyThemselves", RomImage().Put(0x100, "si$ SI$"), 0xF000, "SI$", true, " si$ SI$"},
    {"NotFound", RomImage().Put(0x100, "Phoenix"), 0xF000, "award", false, " "},
    {"EmptyKeyHitsOffsetZero", RomImage().Put(0, "Start").Put(0xFFFD, "End"), 0xF000, "", true,
     " EndStart"},
    {"HitAtZeroReadsBackFromSegmentEnd",
     RomImage().Put(0, "Award BIOS").Put(0xFFF0, std::string("\x01", 1) + "tail of ROM 123"),
     0xF000, "award", true, " tail of ROM 123Award BIOS"},
    {"BraceEndsForwardText", RomImage().Put(0x200, "Award Modular{BIOS"), 0xF000, "award", true,
     " Award Modular"},
    {"TildeEndsBackwardText", RomImage().Put(0x200, "Copyright~Award Software"), 0xF000, "award",
     true, " Award Software"},
    {"TildeEndsForwardText", RomImage().Put(0x200, "Award~Software"), 0xF000, "award", true,
     " Award"},
    {"BraceEndsBackwardText", RomImage().Put(0x200, "(C){Award Software"), 0xF000, "software", true,
     " Award Software"},
    {"BlankAndSmallZArePrintable", RomImage().Put(0x200, "\x1F z Award z\x1F"), 0xF000, "award",
     true, "  z Award z"},
    {"ForwardTextWrapsIntoSegmentStart",
     RomImage().Put(65510, std::string(26, 'a')).Put(0, "0123456789"), 0xF000, "aaaaaa", true,
     " " + std::string(26, 'a') + "0123456789"},
    {"ByteAboveZEndsText", RomImage().Put(0x200, "(C)|Award\x7Bx"), 0xF000, "award", true,
     " Award"},
    {"At79BeforeAnd80FromHit", RomImage().Put(0x1000, kLong), 0xF000, "award", true,
     " " + std::string(79, 'x') + "Award" + std::string(75, 'y')},
    {"FirstHitWins", RomImage().Put(0x100, "first award").Put(0x300, "second award"), 0xF000,
     "award", true, " first award"},
    {"SystemRangeEndsAt65520", RomImage().Put(65520, "ver"), 0xF000, "ver", true, " ver"},
    {"StartPast65520NotSearched", RomImage().Put(65521, "ver"), 0xF000, "ver", false, " "},
    {"UpperFirstLetterSkipsLowerCase", RomImage().Put(0x100, "award Award"), 0xF000, "Award", true,
     " award Award"},
    {"CutOutRunsOnPastSegmentEnd",
     RomImage().Put(65500, std::string(20, 'b') + "ver" + std::string(13, 'c')).Put(0, "tail"),
     0xF000, "ver", true, " " + std::string(20, 'b') + "ver" + std::string(13, 'c') + "tail"},
    {"VideoHitAtZeroReadsBackFromSegmentEnd",
     RomImage().Put(0, "IBM VGA").Put(0xFFF8, std::string("\x01", 1) + "ROM end"), 0xC000, "ibm",
     true, " ROM endIBM VGA"},
    {"KeyWrapsIntoSegmentStart", RomImage().Put(65520, "Award Modular bi").Put(0, "os"), 0xF000,
     "award modular bios", true, " Award Modular bios"},
    {"VideoRangeEndsAt500", RomImage().Put(500, "NVIDIA RIVA"), 0xC000, "nvidia", true,
     " NVIDIA RIVA"},
    {"VideoStartPast500NotSearched", RomImage().Put(501, "NVIDIA RIVA"), 0xC000, "nvidia", false,
     " "},
};

// The case name becomes part of the test name, so it must be unique in its table and consist of
// letters, digits and underscores; gtest refuses others.
INSTANTIATE_TEST_SUITE_P(Cases, SearchRomTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Both images hold their text at the same offset and the same key finds either, so only the
// segment can account for the different results.
TEST(SearchRom, ReadsTheRequestedSegment) {
  RomPc pc(RomImage().Put(0x40, "System ROM text"), RomImage().Put(0x40, "Video ROM text"));
  std::string text;
  ASSERT_TRUE(SearchRom(0xF000, "rom", text));
  EXPECT_EQ(text, " System ROM text");
  ASSERT_TRUE(SearchRom(0xC000, "rom", text));
  EXPECT_EQ(text, " Video ROM text");
}

// A search sets the flag on a hit but does not clear it on a miss. Whoever wants to know whether a
// group of searches found something has to clear it before the first one.
TEST(SearchRom, AnyRomHitStaysSetAfterAMiss) {
  RomPc pc(RomImage().Put(0x40, "Phoenix"));
  State().AnyRomHit = false;
  std::string text;
  EXPECT_TRUE(SearchRom(0xF000, "phoenix", text));
  EXPECT_FALSE(SearchRom(0xF000, "award", text));
  EXPECT_TRUE(State().AnyRomHit);
}

struct BiosCase {
  const char* name;
  RomImage rom;
  // Pairs of key and label, in table order. A "+" in the key separates two parts that are searched
  // for separately.
  std::vector<std::pair<std::string, std::string>> table;
  std::vector<std::string> lines;
};

class ListBiosTest : public ::testing::TestWithParam<BiosCase> {};

// The expected lines show two layouts. A "+" key gives a blank, the label and the cut-out; a plain
// key gives "  BIOS: ", the label and the cut-out. The blank between label and text is the one the
// cut-out itself begins with.
TEST_P(ListBiosTest, AddsLines) {
  const BiosCase& c = GetParam();
  RomPc pc(c.rom);
  for (const auto& [key, label] : c.table) RomPc::AddBios(key, label);
  ListBios();
  EXPECT_EQ(RomPc::Lines(), c.lines);
}

// Two texts with zeros between them, so that the line shows which one was hit: "award" and
// "modular" first occur at 0x0800, "award software" only at 0x0900.
const RomImage kAwardRom = RomImage()
                               .Put(0x0800, "Award Modular BIOS v4.51PG")
                               .Put(0x0900, "Copyright (C) 1984-98, Award Software, Inc.");

// The built-in keys come in under a bare "  BIOS:" heading when the table gave nothing, and a text
// is repeated for each built-in key that hits it, three times for the Holmark one. The two parts
// of a "+" key count differently: with only "award" present the built-in keys still run, with only
// "modular" present there is neither a line nor a heading.
const BiosCase kBiosCases[] = {
    {"PlusKeyShowsTextAroundFirstPart",
     kAwardRom,
     {{"award+modular", "Award"}},
     {" Award Award Modular BIOS v4.51PG"}},
    {"PlainKeyGetsBiosLabel",
     kAwardRom,
     {{"award software", "Award"}},
     {"  BIOS: Award Copyright (C) 1984-98, Award Software, Inc."}},
    {"TableOrderKept",
     kAwardRom,
     {{"award software", "First"}, {"modular", "Second"}},
     {"  BIOS: First Copyright (C) 1984-98, Award Software, Inc.",
      "  BIOS: Second Award Modular BIOS v4.51PG"}},
    {"PlusKeyWithoutSecondPartFallsBackToBuiltIns",
     RomImage().Put(0x100, "Award BIOS"),
     {{"award+modular", "Award"}},
     {"  BIOS:", " Award BIOS"}},
    {"PlusKeyFirstPartMissingStillSuppressesBuiltIns",
     RomImage().Put(0x100, "Modular BIOS"),
     {{"award+modular", "Award"}},
     {}},
    {"BuiltInKeysEachAddTheirText",
     RomImage().Put(0x100, "Holmark BIOS Version 2.1").Put(0x200, "SI$"),
     {{"amibios", "AMI"}},
     {"  BIOS:", " Holmark BIOS Version 2.1", " Holmark BIOS Version 2.1",
      " Holmark BIOS Version 2.1", " SI$"}},
    {"NothingFoundLeavesHeadingAlone", RomImage(), {}, {"  BIOS:"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListBiosTest, ::testing::ValuesIn(kBiosCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The cut-out is not shortened here, as 70 bytes before and 75 from the hit are within its limits.
// The 13 characters of "  BIOS: Award" and the 146 of the text make 159, which the report line
// then cuts to its width.
TEST(ListBios, LongTextIsCutAtTheReportWidth) {
  RomPc pc(RomImage().Put(0x100, std::string(70, '-') + "Award" + std::string(70, '=')));
  RomPc::AddBios("award", "Award");
  ListBios();
  ASSERT_EQ(State().LineCount, 1);
  EXPECT_EQ(State().ReportLines[1].size(), kReportLineWidth);
  EXPECT_EQ(State().ReportLines[1].substr(0, 15), "  BIOS: Award -");
}

struct VideoCase {
  const char* name;
  RomImage rom;
  std::vector<std::string> lines;
};

class ListVideoBiosTest : public ::testing::TestWithParam<VideoCase> {};

// The system ROM is left at zeros, so the lines can come from the video ROM alone.
TEST_P(ListVideoBiosTest, AddsLines) {
  const VideoCase& c = GetParam();
  RomPc pc(RomImage(), c.rom);
  ListVideoBios();
  EXPECT_EQ(RomPc::Lines(), c.lines);
}

// Lines follow the order of the keys, not of the offsets: STB at 0x90 comes before NVIDIA at 0x60.
// IBM is reported only when no other key hit. The blank after "ATI" keeps the letters inside
// "Corporation" or "Compatible" from counting as a hit. 0x300 is 768, past the last searched start
// of 500.
const VideoCase kVideoCases[] = {
    {"KeysInTheirOrder",
     RomImage().Put(0x1E, "IBM VGA").Put(0x60, "NVIDIA RIVA TNT").Put(0x90, "STB Velocity"),
     {" BIOS: STB Velocity", " BIOS: NVIDIA RIVA TNT"}},
    {"AtiNeedsTrailingBlank",
     RomImage().Put(0x40, "Compatible ATI Rage"),
     {" BIOS: Compatible ATI Rage"}},
    {"AtiInsideAWordIsNoHit", RomImage().Put(0x40, "Corporation"), {}},
    {"IbmOnlyWhenNothingElse",
     RomImage().Put(0x1E, "IBM VGA Compatible"),
     {" BIOS: IBM VGA Compatible"}},
    {"TextBeyond500Ignored", RomImage().Put(0x1E, "IBM").Put(0x300, "Matrox"), {" BIOS: IBM"}},
    {"EmptyRomAddsNothing", RomImage(), {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListVideoBiosTest, ::testing::ValuesIn(kVideoCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// A shipped machine profile made current, with the BIOS lines of the shipped
// HMINFO.INI in the table.
class ShippedProfile {
 public:
  // The profile is passed on as text together with its own folder, so the ROM files it names are
  // found there. The state is reset before the keys are read, since a reset afterwards would empty
  // the table again.
  explicit ShippedProfile(const std::string& name) {
    const std::filesystem::path folder = testing_support::SourceDir() / "machines" / name;
    std::ifstream profile(folder / "machine.toml");
    std::stringstream toml;
    toml << profile.rdbuf();
    machine_ = std::make_unique<TestMachine>(toml.str(), folder);
    ResetReportState();
    std::ifstream ini(testing_support::SourceDir() / "data" / "dos" / "HMINFO.INI");
    for (std::string line; std::getline(ini, line);) {
      // The file has DOS line ends and getline removes only the line feed; without this the
      // carriage return would end up in the label.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("BIOS=", 0) != 0) continue;
      // The first comma separates key and label. In "BIOS=award+modular,Award" it is at 18, so the
      // key is the 13 characters from 5 and the label starts at 19.
      std::size_t comma = line.find(',');
      RomPc::AddBios(line.substr(5, comma - 5), line.substr(comma + 1));
    }
  }
  ~ShippedProfile() { ResetReportState(); }

 private:
  std::unique_ptr<TestMachine> machine_;
};

// The default machine's own images: a "+" key and a plain key hit, the
// video BIOS is named, and the system ROM carries the Plug and Play
// signature.
class DefaultRomTest : public ::testing::Test {
 protected:
  ShippedProfile profile_{"default"};
};

// The count is checked first, so that an unread or nearly empty key file fails here and not as a
// puzzling difference in the lines.
TEST_F(DefaultRomTest, BiosLinesFromTheShippedKeys) {
  ASSERT_GT(State().BiosCount, 1);
  ListBios();
  EXPECT_EQ(RomPc::Lines(),
            (std::vector<std::string>{
                " Award Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02",
                "  BIOS: Award (C) 1984-1998 Award Software, Inc. All rights reserved."}));
}

TEST_F(DefaultRomTest, VideoBiosNamedByItsMaker) {
  ListVideoBios();
  EXPECT_EQ(
      RomPc::Lines(),
      (std::vector<std::string>{" BIOS: MATROX MGA-G200 AGP VGA/VBE BIOS (V1.3) Release 1.30"}));
}

TEST_F(DefaultRomTest, SystemRomHasPlugAndPlaySignature) {
  std::string text;
  EXPECT_TRUE(SearchRom(0xF000, "$PnP", text));
}

// The captured SeaBIOS and VGA BIOS images: no shipped key names their
// maker, so the built-in keys speak, each with the first text it hits.
class CapturedRomTest : public ::testing::TestWithParam<const char*> {
 protected:
  // gtest sets the parameter before it constructs the fixture, so GetParam() can already be used
  // in a member's initialiser.
  ShippedProfile profile_{GetParam()};
};

// The texts are simply the first printable run that a built-in key meets in the image, which is
// why a debug message and a format string appear among them.
TEST_P(CapturedRomTest, BuiltInKeysNameTheSeaBios) {
  ListBios();
  EXPECT_EQ(RomPc::Lines(),
            (std::vector<std::string>{"  BIOS:", " [call16_override with invalid stack",
                                      " %s vendor='%s' product='%s' rev='%s' type=%d removable=%d",
                                      " SeaBIOS (version %s)"}));
}

TEST_P(CapturedRomTest, VideoBiosFallsBackToIbm) {
  ListVideoBios();
  EXPECT_EQ(RomPc::Lines(), std::vector<std::string>{" BIOS: IBM"});
}

// The cut-out is the signature alone, because the bytes on both sides of it are outside the
// printable range.
TEST_P(CapturedRomTest, SystemRomHasPlugAndPlaySignature) {
  std::string text;
  EXPECT_TRUE(SearchRom(0xF000, "$PnP", text));
  EXPECT_EQ(text, " $PnP");
}

INSTANTIATE_TEST_SUITE_P(Captures, CapturedRomTest, ::testing::Values("pc-p2", "q35-p3", "pc-486"),
                         [](const auto& test) {
                           std::string name = test.param;
                           // A hyphen is not allowed in a gtest name, so "q35-p3" is shown as
                           // "q35p3"; the profile folder keeps its hyphen.
                           std::erase(name, '-');
                           return name;
                         });
