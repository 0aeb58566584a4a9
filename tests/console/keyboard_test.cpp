// The keyboard queue with extended codes, the plain front-end (screen text
// to standard output line by line, keys from standard input whose end reads
// as Escape) and code page 437 as Unicode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/test_machine.h"
#include "virtualpc/console/console.h"
#include "virtualpc/console/front_ends.h"

namespace {

std::vector<int> ReadKeys(int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(ReadKey());
  return keys;
}

TEST(Keyboard, QueueWithExtendedCodes) {
  testing_support::TestMachine pc;
  vpc::Console& console = pc->console();
  EXPECT_FALSE(KeyPressed());
  console.PushKeys("a\r");
  console.PushExtendedKey(vpc::kScanUp);
  console.PushExtendedKey(vpc::kScanPageDown);
  console.PushKey(27);
  EXPECT_EQ(console.QueuedKeys(), 7u);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKeys(7), (std::vector<int>{'a', 13, 0, 0x48, 0, 0x51, 27}));
  EXPECT_FALSE(KeyPressed());
  // With no one to type, a key read gives Escape instead of waiting forever.
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{27, 27}));
}

// A plain front-end reading keys from a pipe and writing to a file.
class PlainFrontEndTest : public ::testing::Test {
 protected:
  PlainFrontEndTest() {
    EXPECT_EQ(::pipe(keys_), 0);
    out_ = std::tmpfile();
    console().SetFrontEnd(vpc::MakePlainFrontEnd(keys_[0], out_));
  }
  ~PlainFrontEndTest() override {
    console().SetFrontEnd(nullptr);
    if (keys_[1] >= 0) ::close(keys_[1]);
    ::close(keys_[0]);
    std::fclose(out_);
  }
  vpc::Console& console() { return pc->console(); }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void EndInput() {
    ::close(keys_[1]);
    keys_[1] = -1;
  }
  // What the front-end wrote so far (after it was stopped, all of it).
  std::string Output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    for (int c; (c = std::fgetc(out_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  testing_support::TestMachine pc;
  int keys_[2] = {-1, -1};
  std::FILE* out_ = nullptr;
};

TEST_F(PlainFrontEndTest, KeysFromInputAndEscapeAtItsEnd) {
  EXPECT_FALSE(KeyPressed());  // nothing typed yet: no waiting
  Type("y\nq");
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(ReadKey(), 13);  // a line feed reads as Enter
  EndInput();
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(ReadKeys(3), (std::vector<int>{27, 27, 27}));
}

TEST_F(PlainFrontEndTest, ScreenTextGoesOutLineByLine) {
  ConsoleWrite("Hardware info");
  ConsoleWrite(" \xC4\xC4\xBA\r\n");
  ConsoleWriteLine("second");
  ConsoleWrite("scanning...\r");
  ConsoleWrite("Applications: none");
  ConsoleWrite("\r\nab\bc\aX\rd");
  GotoXY(1, 20);  // text placed elsewhere starts a line of its own
  ConsoleWrite("status");
  const std::string shown = "Hardware info \u2500\u2500\u2551\nsecond\nApplications: none\ndcX\n";
  EXPECT_EQ(Output(), shown);
  console().SetFrontEnd(nullptr);  // the end of the program
  EXPECT_EQ(Output(), shown + "status\n");
  // The virtual screen holds the text as well.
  EXPECT_EQ(console().RowText(1), "Hardware info \xC4\xC4\xBA");
  EXPECT_EQ(console().RowText(3), "Applications: none");
  EXPECT_EQ(console().RowText(4), "dcX");
}

TEST(Cp437, BytesAsUnicode) {
  struct Case {
    std::string bytes;
    const char* utf8;
  } cases[] = {
      {"Plain ASCII ~", "Plain ASCII ~"},
      {"\xC4\xCD\xB3\xBA\xDA\xBF\xC0\xD9", "\u2500\u2550\u2502\u2551\u250C\u2510\u2514\u2518"},
      {"\x01\x02\x03\x1E\x1F", "\u263A\u263B\u2665\u25B2\u25BC"},
      {"\x7F\x80\x81\x9B\xE1\xF8\xFB\xFE\xFF",
       "\u2302\u00C7\u00FC\u00A2\u00DF\u00B0\u221A\u25A0\u00A0"},
      {"a\r\nb\tc\x07\x08", "a\r\nb\tc\x07\x08"},  // stream control characters keep working
      {std::string("\0", 1), " "},
  };
  for (const Case& c : cases) EXPECT_EQ(vpc::Cp437ToUtf8(c.bytes), c.utf8) << c.bytes;
  EXPECT_EQ(vpc::Cp437ToUnicode(0xC4), U'\u2500');
  EXPECT_EQ(vpc::Cp437ToUnicode('A'), U'A');
}

// The plain run a stream copies at once ends at the first byte that is not
// shown as itself, wherever it lies in an eight-byte word, and for every
// byte value: printable ASCII and the cursor controls run on, the rest stop.
TEST(Cp437, PlainRunEndsAtTheFirstByteNotShownAsItself) {
  auto shownAsItself = [](unsigned char byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\r' || byte == '\n' || byte == '\t' ||
           byte == '\a' || byte == '\b';
  };
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(19, 'x');
      text[at] = static_cast<char>(byte);
      const std::size_t expected = shownAsItself(byte) ? text.size() : at;
      EXPECT_EQ(vpc::Cp437PlainLength(text), expected) << "byte " << value << " at " << at;
      // What the run covers converts to itself.
      EXPECT_EQ(vpc::Cp437ToUtf8(text.substr(0, expected)), text.substr(0, expected));
    }
  }
  EXPECT_EQ(vpc::Cp437PlainLength(""), 0u);
  EXPECT_EQ(vpc::Cp437PlainLength("~ \x7f"), 2u);
  EXPECT_EQ(vpc::Cp437PlainLength("0123456789abcdef\xff\x01"), 16u);
  // A control that shows as itself does not hide a later byte that does not.
  EXPECT_EQ(vpc::Cp437PlainLength("ab\r\ncdefghijklmnop\xc4z"), 18u);
  EXPECT_EQ(vpc::Cp437PlainLength("line one\r\nline two\r\nline three\r\n"), 32u);
}

}  // namespace
