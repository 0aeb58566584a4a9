// A listing read in pieces: every piece ends at a line feed except perhaps
// the last, the pieces join to the file, a line longer than the reading
// buffer still comes whole, and the checks are those of a whole read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_machine.h"
#include "virtualpc/core/data_file.h"

namespace {

using testing_support::TempFolder;

struct Read {
  vpc::DataFileRead outcome;
  std::vector<std::string> pieces;
};

Read ReadInPieces(const TempFolder& folder, const std::string& name, std::size_t stopAfter = 0) {
  Read read;
  read.outcome = vpc::ReadDataFileLines(folder.path(), name, 64 << 20, "too large",
                                        [&read, stopAfter](std::string_view piece) {
                                          read.pieces.emplace_back(piece);
                                          return read.pieces.size() != stopAfter;
                                        });
  return read;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

TEST(DataFileLines, PiecesEndAtLineFeedsAndJoinToTheFile) {
  TempFolder folder;
  // About 3 MB of short lines, a line of 600 KB in the middle, and a last
  // line without its line feed.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "00: 86 80 37 12 07 00 00 02 00 00 00 06 00 00 80 00\n";
  text += std::string(600000, 'x') + "\n";
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  text += "the end";
  folder.Write("big.txt", text);
  folder.Write("empty.txt", "");
  folder.Write("one.txt", "one line\n");

  const Read big = ReadInPieces(folder, "big.txt");
  ASSERT_TRUE(big.outcome.error.empty()) << big.outcome.error;
  EXPECT_TRUE(big.outcome.bytes.empty());
  EXPECT_GT(big.pieces.size(), 2u);
  for (std::size_t i = 0; i + 1 < big.pieces.size(); ++i)
    ASSERT_EQ(big.pieces[i].back(), '\n') << "piece " << i;
  EXPECT_EQ(big.pieces.back().substr(big.pieces.back().size() - 8), "\nthe end");
  EXPECT_EQ(Joined(big.pieces), text);

  EXPECT_TRUE(ReadInPieces(folder, "empty.txt").pieces.empty());
  EXPECT_EQ(ReadInPieces(folder, "one.txt").pieces, std::vector<std::string>{"one line\n"});

  // Stopped by the reader after its first piece: no error, nothing more.
  const Read stopped = ReadInPieces(folder, "big.txt", 1);
  EXPECT_TRUE(stopped.outcome.error.empty());
  EXPECT_EQ(stopped.pieces.size(), 1u);
}

TEST(DataFileLines, RefusedAsAWholeReadIsRefused) {
  TempFolder folder;
  folder.Write("listing.txt", "a\n");
  std::filesystem::create_directories(folder.path() / "sub");
  for (const std::string name : {"sub", "none.txt", "../listing.txt", "/etc/passwd", ""}) {
    const Read read = ReadInPieces(folder, name);
    const vpc::DataFileRead whole = vpc::ReadDataFile(folder.path(), name, 64 << 20, "too large");
    EXPECT_FALSE(read.outcome.error.empty()) << name;
    EXPECT_EQ(read.outcome.error, whole.error) << name;
    EXPECT_EQ(read.outcome.missing, whole.missing) << name;
    EXPECT_TRUE(read.pieces.empty()) << name;
  }
  const vpc::DataFileRead large =
      vpc::ReadDataFileLines(folder.path(), "listing.txt", 1, "too large", [](std::string_view) {
        ADD_FAILURE() << "a file over its limit was read";
        return true;
      });
  EXPECT_EQ(large.error, "too large");
}

}  // namespace
