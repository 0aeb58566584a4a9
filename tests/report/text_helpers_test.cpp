// The report line store and the number, hexadecimal and case helpers.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/ports.h"
#include "report/flow.h"
#include "report/lines.h"
#include "tests/support/test_machine.h"
#include "virtualpc/console/console.h"
#include "virtualpc/cpu/processor.h"
#include "virtualpc/dos/dos.h"

namespace {

using namespace hminfo;

class LineStoreTest : public ::testing::Test {
 protected:
  // The line store is shared by the whole program, so it is cleared before each test and again
  // after it. The machine is a member and outlives both calls, which gives AddLine a screen to
  // echo to.
  void SetUp() override { ResetReportState(); }
  void TearDown() override { ResetReportState(); }
  testing_support::TestMachine pc_;
};

TEST_F(LineStoreTest, StoresSeparatorAndEmptyLinesAsGiven) {
  AddLine("Memory Size: 64 Mb");
  AddLine(" ");
  AddLine("");
  // A blank line and an empty one each take an entry of their own; neither is skipped or turned
  // into the other.
  ASSERT_EQ(State().LineCount, 3);
  EXPECT_EQ(State().ReportLines[1], "Memory Size: 64 Mb");
  EXPECT_EQ(State().ReportLines[2], " ");
  EXPECT_EQ(State().ReportLines[3], "");
}

TEST_F(LineStoreTest, KeepsTheFirst78CharactersOfALongLine) {
  std::string text;
  // The repeating alphabet shows which part was kept: the first 78 characters begin with A, while
  // the last 78 would begin with W.
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  AddLine(text);
  ASSERT_EQ(State().LineCount, 1);
  EXPECT_EQ(State().ReportLines[1], text.substr(0, 78));
}

TEST_F(LineStoreTest, StopsStoringAtTheHundredthLine) {
  // Thirty lines more than the table holds: they are dropped without an error and without
  // overwriting earlier entries.
  for (int i = 1; i <= 130; ++i) AddLine("line " + std::to_string(i));
  EXPECT_EQ(State().LineCount, 100);
  EXPECT_EQ(State().ReportLines[100], "line 100");
  EXPECT_EQ(State().ReportLines[1], "line 1");
  // The lines beyond the table were still echoed: the last one stands on
  // the row above the cursor.
  vpc::Console& screen = pc_->console();
  // Each echo ends with a line end, so the cursor already stands one row below the last text.
  EXPECT_EQ(screen.RowText(screen.CursorRow() - 1), "line 130");
}

TEST(TextHelpers, IntToText) {
  // The smallest value is written as a difference because 2147483648 does not fit an int literal.
  // It is worth a case because its positive counterpart does not fit in 32 bits.
  const std::pair<std::int32_t, const char*> cases[] = {{0, "0"},
                                                        {-5, "-5"},
                                                        {640, "640"},
                                                        {2147483647, "2147483647"},
                                                        {-2147483647 - 1, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(IntToText(value), text) << value;
}

TEST(TextHelpers, HexTextGivesExactlyTheDigitsAsked) {
  struct Case {
    std::uint16_t value;
    std::uint8_t digits;
    const char* text;
  };
  // The lowest digits are kept and missing ones filled with zeros: 0xBEEF with 2 digits gives
  // "EF", 0xABCD with 6 gives "00ABCD", and 0 digits give an empty text.
  const Case cases[] = {
      {0x1A, 2, "1A"}, {0x1A, 4, "001A"},     {0xBEEF, 4, "BEEF"}, {0xBEEF, 2, "EF"},
      {0xABCD, 0, ""}, {0xABCD, 6, "00ABCD"}, {0x0, 1, "0"},       {0xFFFF, 3, "FFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexText(c.value, c.digits), c.text) << c.value;
  // The digit count is a byte, so 255 is the longest text that can be asked for.
  EXPECT_EQ(HexText(0x1234, 255).size(), 255u);
}

TEST(TextHelpers, LongHexTextKeepsTheLastDigits) {
  struct Case {
    std::uint32_t value;
    std::uint8_t digits;
    const char* text;
  };
  // Here too the last digits win, so 0x12345 with 4 digits gives "2345". Unlike HexText, it stops
  // at the eight digits of a 32-bit value: asking for 9 still gives 8.
  const Case cases[] = {
      {0x3F8, 4, "03F8"}, {0, 4, "0000"}, {0x12345, 4, "2345"}, {0xDEADBEEF, 8, "DEADBEEF"},
      {0xAB, 2, "AB"},    {0x7, 1, "7"},  {0xABCDEF, 0, ""},    {0xDEADBEEF, 9, "DEADBEEF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LongHexText(c.value, c.digits), c.text) << std::hex << c.value;
}

TEST(TextHelpers, UpperTextChangesOnlyAsciiLetters) {
  // The signs ` and { stand directly beside a to z, and @ directly before A, so a range check that
  // is off by one would change them. The bytes from 0x80 up are negative where char is signed and
  // must also pass unchanged.
  std::string text = "hminfo.txt Az_{}\x82\xE9\xFF`@";
  UpperText(text);
  EXPECT_EQ(text, "HMINFO.TXT AZ_{}\x82\xE9\xFF`@");
}

TEST(TextHelpers, CutTextLimitsTo255) {
  std::string longText(300, 'x');
  CutText(longText);
  // The text is cut in place to the 255 characters allowed, and a shorter one is left as it is.
  EXPECT_EQ(longText.size(), 255u);
  std::string shortText = "abc";
  CutText(shortText);
  EXPECT_EQ(shortText, "abc");
}

TEST(TextHelpers, TimeTextPadsTheHourWithABlankAndTheRestWithZeros) {
  // The hour gets a blank where a digit is missing, so the text is eight characters wide at each
  // hour: " 9:05:07".
  const std::tuple<int, int, int, const char*> cases[] = {
      {14, 30, 59, "14:30:59"}, {9, 5, 7, " 9:05:07"},  {0, 0, 0, " 0:00:00"},
      {23, 59, 9, "23:59:09"},  {10, 0, 0, "10:00:00"},
  };
  for (const auto& [hour, minute, second, text] : cases) {
    testing_support::TestMachine pc;
    // Pinning the DOS clock keeps the result apart from the time at which the test runs.
    pc->dos().PinTime(hour, minute, second);
    EXPECT_EQ(TimeText(), text);
  }
}

TEST(TextHelpers, DateTextNamesDayAndMonthWithoutPadding) {
  // PinDate receives no weekday, so the day's name has to follow from the date. 1 March 2024 comes
  // right after a leap day.
  const std::tuple<int, int, int, const char*> cases[] = {
      {2000, 12, 7, "Thursday, 7 December 2000"}, {2001, 1, 1, "Monday, 1 January 2001"},
      {1999, 2, 28, "Sunday, 28 February 1999"},  {1998, 8, 1, "Saturday, 1 August 1998"},
      {2024, 3, 1, "Friday, 1 March 2024"},       {2026, 12, 22, "Tuesday, 22 December 2026"},
      {2002, 6, 12, "Wednesday, 12 June 2002"},
  };
  for (const auto& [year, month, day, text] : cases) {
    testing_support::TestMachine pc;
    pc->dos().PinDate(year, month, day);
    EXPECT_EQ(DateText(), text);
  }
}

// Forwards CMOS port accesses and notes whether interrupts were enabled at
// each of them.
class InterruptWatch : public vpc::PortDevice {
 public:
  explicit InterruptWatch(vpc::Machine& machine) : machine_(machine) {}
  void Watch(vpc::PortBus& ports, std::uint16_t first, std::uint16_t last) {
    // Layer puts this object over the ports and hands back the device that was there. PortIn and
    // PortOut pass each access on to it, so Watch must run before the first access.
    cmos_ = ports.Layer(first, last, this);
  }
  std::uint32_t PortIn(std::uint16_t port, unsigned width) override {
    // The flag is noted before the access is passed on, so it is the state in which the caller
    // made it.
    Note();
    return cmos_->PortIn(port, width);
  }
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override {
    Note();
    cmos_->PortOut(port, value, width);
  }
  // One entry for each port access, reads and writes alike, in the order they happen.
  std::vector<bool> enabled;

 private:
  void Note() { enabled.push_back(machine_.processor().InterruptsEnabled()); }
  vpc::Machine& machine_;
  vpc::PortDevice* cmos_ = nullptr;
};

TEST(ReadCmos, ReadsTheRegisterWithInterruptsOff) {
  testing_support::TestMachine pc("[cmos]\nset = [0x10, 0x44]\n");
  // Register 0x2E is filled through the ports and stays selected afterwards, so the first ReadCmos
  // below has to select 0x10 itself.
  PortOutByte(0x70, 0x2E);
  PortOutByte(0x71, 0x5A);
  InterruptWatch watch(pc.machine());
  // The watch begins after the two setup writes, which would otherwise stand in the list as well.
  watch.Watch(pc->ports(), 0x70, 0x71);
  pc.StartTrace();

  EXPECT_EQ(ReadCmos(0x10), 0x44);
  EXPECT_EQ(ReadCmos(0x2E), 0x5A);

  std::vector<std::string> expected = {"out 0070 b 10", "in  0071 b 44", "out 0070 b 2E",
                                       "in  0071 b 5A"};
  EXPECT_EQ(pc.TraceLines(), expected);
  // Two reads make four accesses: a register number out and a value in for each. Interrupts must
  // be off across both steps, because a handler that selects another CMOS register in between
  // would make the read return the wrong value.
  EXPECT_EQ(watch.enabled, std::vector<bool>(4, false));
  // Interrupts are enabled again after the reads, as the rest of the program needs them.
  EXPECT_TRUE(pc->processor().InterruptsEnabled());
}

}  // namespace
