// The readers of lspci -xxx text and of the sysfs resource lists: the form
// the Linux tools write and every other spacing give the same bytes and
// sizes, and a wrong line is refused by number.
#include "virtualpc/pci/pci_dumps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vpc::PciDump;
using vpc::PciResources;

// Builds one dump line: the offset, then sixteen bytes a0 to af, each with the separator in front
// of it and nothing after the last but the newline. Since byte i is 0xA0 + i, a value read back
// tells which column it came from, and a byte stored one place off fails the comparison.
std::string Row(const char* offset, const char* separator) {
  std::string row = offset;
  for (int i = 0; i < 16; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", 0xA0 + i);
    row += separator;
    row += byte;
  }
  return row + "\n";
}

TEST(LspciDumpText, EverySpacingGivesTheSameBytes) {
  for (const char* separator : {" ", "  ", "\t", " \t "}) {
    for (const char* ending : {"\n", "\r\n", "  \n"}) {
      std::string text = "# a comment\n00:1f.3 SMBus: Intel\n" + Row("00:", separator) +
                         Row("f0:", separator) + "\n0000:02:00.0 VGA\n" + Row("10:", separator);
      // Every newline is swapped for the ending under test. The search resumes behind the inserted
      // text because each ending itself holds a newline, which would otherwise be found and
      // replaced again without end.
      for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) {
        text.replace(at, 1, ending);
        at += std::string(ending).size();
      }
      std::vector<PciDump> dumps;
      std::string error;
      ASSERT_TRUE(vpc::ParseLspciDump(text, dumps, error)) << error;
      ASSERT_EQ(dumps.size(), 2u);
      EXPECT_EQ(dumps[0].address, (vpc::PciAddress{0, 0x1f, 3}));
      EXPECT_EQ(dumps[0].line, 2u);
      // A heading may carry a domain in front, as 0000:02:00.0 does; bus, device and function come
      // out as without one.
      EXPECT_EQ(dumps[1].address, (vpc::PciAddress{2, 0, 0}));
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dumps[0].config[i], 0xA0 + i);
        EXPECT_EQ(dumps[0].config[0xF0 + i], 0xA0 + i);
        EXPECT_EQ(dumps[1].config[0x10 + i], 0xA0 + i);
      }
      // Offsets that no row covers read as zero: the first function has rows for 00 and f0 only,
      // the second only for 10.
      EXPECT_EQ(dumps[0].config[0x10], 0);
      EXPECT_EQ(dumps[1].config[0], 0);
    }
  }
}

TEST(LspciDumpText, BytesPastTheFirst256AreDropped) {
  std::vector<PciDump> dumps;
  std::string error;
  // The row at f8 holds ten bytes. The eighth, 08, lands on 0xFF; the ninth and tenth would fall
  // on 0x100 and 0x101. They and the whole row at 100 are passed over without an error.
  ASSERT_TRUE(vpc::ParseLspciDump("00:00.0 x\nf8: 01 02 03 04 05 06 07 08 09 0a\n100: ff ff\n",
                                  dumps, error))
      << error;
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].config[0xFF], 8);
}

TEST(LspciDumpText, WrongLinesAreRefusedByNumber) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"00:00.0 x\n00: 86 80 8\n", "line 2: \"8\" is not a hex byte"},
      {"00:00.0 x\n00: 86 80 8g\n", "line 2: \"8g\" is not a hex byte"},
      {"00:00.0 x\n00: 86 80 086\n", "line 2: \"086\" is not a hex byte"},
      {"00:00.0 x\n00: 86 80,86\n", "line 2: \"80,86\" is not a hex byte"},
      // A damaged run is quoted short, its control characters escaped.
      {"00:00.0 x\n00: 86 80 " + std::string(300, '[') + "\n",
       "line 2: \"" + std::string(16, '[') + "...\" is not a hex byte"},
      {"00:00.0 x\n00: 86 80 8\x01\n", "line 2: \"8\\x01\" is not a hex byte"},
      {"00:00.0 x\n00:86 80\n", "line 2: neither a function heading nor \"oo: xx ...\""},
      {"00: 86 80\n", "line 1: bytes before the first function heading"},
      {"00:00.0 x\nzz: 86\n", "line 2: neither a function heading nor \"oo: xx ...\""},
  };
  // The whole message is compared, so its wording and the line number are both fixed here. Bytes
  // are split at blanks only, which is why "80,86" is quoted as one piece, and a run of 300
  // characters is cut to its first 16.
  for (const Case& c : cases) {
    std::vector<PciDump> dumps;
    std::string error;
    EXPECT_FALSE(vpc::ParseLspciDump(c.text, dumps, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The lines of `text` as pieces of `perPiece` lines each, as a file read in
// pieces hands them over.
std::vector<std::string> Pieces(const std::string& text, std::size_t perPiece) {
  // Cuts come only after a newline, so no line is ever split. Three lines at two per piece give
  // pieces of two and one lines. perPiece must not be zero, as the line count is divided by it.
  std::vector<std::string> pieces(1);
  std::size_t lines = 0;
  for (char c : text) {
    pieces.back() += c;
    if (c == '\n' && ++lines % perPiece == 0) pieces.emplace_back();
  }
  // When the line count is a multiple of perPiece, the last newline has opened a piece that stays
  // empty; it is dropped here. Empty text therefore gives no pieces at all.
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// A function and its bytes may fall into different pieces; the line numbers
// of headings and errors are those of the whole file.
TEST(LspciDumpText, PiecesOfLinesGiveWhatTheWholeTextGives) {
  const std::string good = "00:00.0 Host bridge\n" + Row("00:", " ") + "\n# between\n" +
                           "00:1f.3 SMBus\r\n" + Row("10:", " ") + Row("f0:", "  ") +
                           "0000:02:00.0 VGA\n" + Row("20:", " ");
  const std::string bad = good + "30: 86 80 8g\n";
  for (std::size_t perPiece : {1, 2, 3, 100}) {
    std::vector<PciDump> whole, pieced;
    std::string wholeError, piecedError;
    ASSERT_TRUE(vpc::ParseLspciDump(good, whole, wholeError)) << wholeError;
    // One reader takes all the pieces in order, since the current function and the line count must
    // carry over from one Read to the next. The results are looked up in the vector it was given,
    // with no closing call.
    vpc::LspciDumpReader reader(pieced);
    for (const std::string& piece : Pieces(good, perPiece))
      ASSERT_TRUE(reader.Read(piece, piecedError)) << perPiece << ": " << piecedError;
    ASSERT_EQ(pieced.size(), 3u);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieced[i].address, whole[i].address) << perPiece;
      EXPECT_EQ(pieced[i].config, whole[i].config) << perPiece;
      EXPECT_EQ(pieced[i].line, whole[i].line) << perPiece;
    }
    EXPECT_EQ(pieced[2].line, 8u);

    std::vector<PciDump> refused;
    vpc::LspciDumpReader badReader(refused);
    // After the first refusal the && skips the remaining pieces, so piecedError keeps the message
    // of the line that failed.
    bool read = true;
    for (const std::string& piece : Pieces(bad, perPiece))
      read = read && badReader.Read(piece, piecedError);
    EXPECT_FALSE(read);
    EXPECT_EQ(piecedError, "line 10: \"8g\" is not a hex byte") << perPiece;
  }
}

// A line of 16 bytes in the form lspci writes is read at once; one wrong
// character in it is refused as in any other line.
TEST(LspciDumpText, WholeRowsWithOneWrongCharacter) {
  std::string row = Row("00:", " ");
  // The positions in the cases rest on this layout: 3 characters of offset, 16 times 3 for a blank
  // and two digits, and the newline make 52. Byte i starts at 4 + 3 * i, so 4 is the first digit
  // of the first byte and 50 the last digit of the last.
  ASSERT_EQ(row.size(), 52u);
  struct Case {
    std::size_t at;
    char put;
    const char* error;
  } cases[] = {
      {4, 'g', "line 2: \"g0\" is not a hex byte"},
      {50, 'x', "line 2: \"ax\" is not a hex byte"},
      {6, ',', "line 2: \"a0,a1\" is not a hex byte"},
      {2, ' ', "line 2: neither a function heading nor \"oo: xx ...\""},
  };
  for (const Case& c : cases) {
    std::string text = "00:00.0 x\n" + row;
    // The heading "00:00.0 x" and its newline take 10 characters, so the row begins at index 10.
    text[10 + c.at] = c.put;
    std::vector<PciDump> dumps;
    std::string error;
    EXPECT_FALSE(vpc::ParseLspciDump(text, dumps, error)) << text;
    EXPECT_EQ(error, c.error) << text;
  }
  std::vector<PciDump> dumps;
  std::string error;
  // A faultless row is still refused when no heading came before it.
  EXPECT_FALSE(vpc::ParseLspciDump(row, dumps, error));
  EXPECT_EQ(error, "line 1: bytes before the first function heading");
}

TEST(ResourceListText, PiecesOfLinesGiveWhatTheWholeTextGives) {
  const std::string text =
      "0000:00:02.0\n0x00000000fe000000 0x00000000fe7fffff 0x0000000000042208\n"
      "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
      "0x000000000000c000 0x000000000000c01f 0x0000000000040101\n"
      "0000:00:03.0\n0xfe000000 0xfe000fff 0x0\n";
  // With five lines per piece, the second heading closes the first piece and its region opens the
  // next, so the reader has to remember the function in between.
  for (std::size_t perPiece : {1, 2, 5}) {
    std::vector<PciResources> whole, pieced;
    std::string error;
    ASSERT_TRUE(vpc::ParsePciResources(text, whole, error)) << error;
    vpc::PciResourcesReader reader(pieced);
    for (const std::string& piece : Pieces(text, perPiece))
      ASSERT_TRUE(reader.Read(piece, error)) << perPiece << ": " << error;
    ASSERT_EQ(pieced.size(), 2u);
    EXPECT_EQ(pieced[0].sizes, whole[0].sizes);
    // Sizes count both ends: 0xc01f - 0xc000 + 1 = 0x20. The all-zero line before it keeps its
    // place in the list, which puts this region at index 2.
    EXPECT_EQ(pieced[0].sizes[2], 0x20u);
    EXPECT_EQ(pieced[1].sizes[0], 0x1000u);
    std::vector<PciResources> refused;
    vpc::PciResourcesReader badReader(refused);
    bool read = true;
    for (const std::string& piece : Pieces(text + "0x1 0xg\n", perPiece))
      read = read && badReader.Read(piece, error);
    EXPECT_FALSE(read);
    EXPECT_EQ(error, "line 7: expected \"0xstart 0xend 0xflags\"");
  }
}

TEST(ResourceListText, EveryFormGivesTheSameSizes) {
  // Each form spans 0x800000 bytes, for example 0xfe7fffff - 0xfe000000 + 1. Letter case, the 0x
  // prefix, leading zeros, blanks and the flags column may vary or be left out.
  const char* lines[] = {
      "0x00000000fe000000 0x00000000fe7fffff 0x0000000000042208",  // as sysfs writes it
      "0x00000000FE000000 0X00000000FE7FFFFF 0x0000000000042208",
      "0x89ABCDEF01000000 0x89abcdef017fffff 0x0000000000042208",  // every digit
      "0x0234560000000000 0x02345600007FFFFF 0x0000000000042208",
      "0x00000000fe000000\t0x00000000fe7fffff\t0x0000000000042208",
      "  0x00000000fe000000   0x00000000fe7fffff",
      "0xfe000000 0xfe7fffff 0x0",
      "fe000000 fe7fffff",
      "0x00000000fe000000 0x00000000fe7fffff",
  };
  for (const char* line : lines) {
    // The form stands at indexes 0 and 2 around an all-zero line, which must give size 0 and not
    // the 1 that end - start + 1 would yield.
    const std::string text = std::string("0000:00:02.0\n") + line + "\n" +
                             "0x0000000000000000 0x0000000000000000 0x0000000000000000\n" + line +
                             "\n";
    std::vector<PciResources> lists;
    std::string error;
    ASSERT_TRUE(vpc::ParsePciResources(text, lists, error)) << line << ": " << error;
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].sizes[0], 0x800000u) << line;
    EXPECT_EQ(lists[0].sizes[1], 0u) << line;
    EXPECT_EQ(lists[0].sizes[2], 0x800000u) << line;
  }
}

TEST(ResourceListText, WrongLinesAreRefusedByNumber) {
  for (const char* line : {"0x00000000fe00000g 0x00000000fe7fffff 0x0000000000042208",
                           "0x00000000fe000000 0x00000000fe7fffffx 0x0", "0x00000000fe000000",
                           "0x00000000fe000000,0x00000000fe7fffff 0x0"}) {
    std::vector<PciResources> lists;
    std::string error;
    EXPECT_FALSE(
        vpc::ParsePciResources(std::string("0000:00:02.0\n\n") + line + "\n", lists, error))
        << line;
    EXPECT_EQ(error, "line 3: expected \"0xstart 0xend 0xflags\"") << line;
  }
  // A character next to the digits and letters, or past ASCII, in either
  // half of either number of a line as sysfs writes it.
  for (const char bad : {'/', ':', '@', 'G', '`', 'g', '\x80', '\xB0', '\xE6'}) {
    // The digits of the first number are at 2 to 17 and those of the second at 21 to 36. Positions
    // 2, 9, 10 and 17 are the ends of the first number's two halves of eight digits; 21 and 35
    // fall in the first and second half of the other.
    for (const std::size_t at : {2u, 9u, 10u, 17u, 21u, 35u}) {
      std::string line = "0x00000000fe000000 0x00000000fe7fffff 0x0000000000042208";
      line[at] = bad;
      std::vector<PciResources> lists;
      std::string error;
      EXPECT_FALSE(
          vpc::ParsePciResources(std::string("0000:00:02.0\n\n") + line + "\n", lists, error))
          << line;
    }
  }
  std::vector<PciResources> lists;
  std::string error;
  // The line is well formed but belongs to no function, and it gets the same message as a
  // malformed one.
  EXPECT_FALSE(vpc::ParsePciResources("0x0 0x1 0x0\n", lists, error));
  EXPECT_EQ(error, "line 1: expected \"0xstart 0xend 0xflags\"");
}

}  // namespace
