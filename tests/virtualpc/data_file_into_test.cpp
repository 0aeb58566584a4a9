// A profile's data file read into the caller's bytes: the same file for
// every way a name may reach it inside the profile folder (plainly, past a
// "..", through a link, by its full path), the same refusals as a whole
// read, and never a byte past the span the caller gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"
#include "virtualpc/core/data_file.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// Keeps the reader's answer beside what it asked of the placement callback, so that a test can
// tell a refusal before the callback from a short read after it.
struct IntoRead {
  vpc::DataFileRead outcome;
  std::string text;         // what landed in the bytes given
  std::size_t offered = 0;  // the size handed to the placement
  bool placed = false;
};

// The callback notes the size asked for, then lends at most room bytes, so offered can exceed what
// lands. got starts at 0, so text stays empty unless the reader counts bytes.
IntoRead ReadInto(const fs::path& folder, const std::string& name, std::size_t room = 1 << 16,
                  std::uint64_t limit = 64 << 20) {
  IntoRead read;
  // The filler shows up in text if the reader counts bytes that it did not write.
  std::vector<std::uint8_t> bytes(room, '#');
  std::size_t got = 0;
  read.outcome = vpc::ReadDataFileInto(
      folder, name, limit, "too large",
      [&](std::size_t size) {
        read.placed = true;
        read.offered = size;
        return std::span<std::uint8_t>(bytes).first(std::min(size, bytes.size()));
      },
      got);
  read.text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
  return read;
}

// gtest builds the fixture anew for each test, so a link that one test adds does not reach
// another.
class DataFileInto : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("rom/system.bin", "BIOS image\n");
    fs::create_directories(folder_.path() / "sub");
    fs::create_symlink("rom/system.bin", folder_.path() / "relative-link.bin");
    fs::create_symlink(folder_.path() / "rom" / "system.bin", folder_.path() / "absolute-link.bin");
    fs::create_symlink("rom", folder_.path() / "linked-folder");
  }
  TempFolder folder_;
};

TEST_F(DataFileInto, EveryNameOfTheFileInsideReadsIt) {
  for (const std::string& name :
       {std::string("rom/system.bin"), std::string("sub/../rom/system.bin"),
        std::string("relative-link.bin"), std::string("absolute-link.bin"),
        std::string("linked-folder/system.bin"), (folder_.path() / "rom/system.bin").string()}) {
    SCOPED_TRACE(name);
    const IntoRead read = ReadInto(folder_.path(), name);
    EXPECT_TRUE(read.outcome.error.empty()) << read.outcome.error;
    // Stays empty because the content goes to the caller's buffer; the 11 below is "BIOS image"
    // plus its line feed.
    EXPECT_TRUE(read.outcome.bytes.empty());
    EXPECT_EQ(read.offered, 11u);
    EXPECT_EQ(read.text, "BIOS image\n");
  }
}

// The names are a folder, a missing file, a step above the folder, a link and a full path leading
// outside, and no name at all. Comparing with ReadDataFile instead of fixed messages holds the two
// readers to the same answers.
TEST_F(DataFileInto, RefusedAsAWholeReadIsRefused) {
  TempFolder outside;
  outside.Write("secret.bin", "host file\n");
  fs::create_symlink(outside.path() / "secret.bin", folder_.path() / "out-link.bin");
  for (const std::string& name :
       {std::string("sub"), std::string("none.bin"), std::string("../x.bin"),
        std::string("out-link.bin"), (outside.path() / "secret.bin").string(), std::string()}) {
    SCOPED_TRACE(name);
    const IntoRead read = ReadInto(folder_.path(), name);
    const vpc::DataFileRead whole = vpc::ReadDataFile(folder_.path(), name, 64 << 20, "too large");
    EXPECT_FALSE(read.outcome.error.empty());
    EXPECT_EQ(read.outcome.error, whole.error);
    EXPECT_EQ(read.outcome.missing, whole.missing);
    EXPECT_FALSE(read.placed) << "bytes were asked for a refused file";
  }
  // A limit of 10 is one short of the file's 11 bytes, and the refusal has to come before the
  // callback runs.
  const IntoRead large = ReadInto(folder_.path(), "rom/system.bin", 1 << 16, 10);
  EXPECT_EQ(large.outcome.error, "too large");
  EXPECT_FALSE(large.placed);
}

// The callback is asked for 11 bytes and lends min(11, 4) = 4, so "BIOS" lands; a short buffer is
// no error.
TEST_F(DataFileInto, NothingLandsPastTheBytesGiven) {
  const IntoRead read = ReadInto(folder_.path(), "rom/system.bin", 4);
  EXPECT_TRUE(read.outcome.error.empty()) << read.outcome.error;
  EXPECT_EQ(read.offered, 11u);
  EXPECT_EQ(read.text, "BIOS");
}

}  // namespace
