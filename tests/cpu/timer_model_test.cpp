// Timer channel 2 and port 0x61: counting at 1.193182 MHz of virtual time,
// the gate, the speaker bit, the byte order of reads and writes, latches and
// the modes.
#include <gtest/gtest.h>

#include "platform/ports.h"
#include "tests/support/test_machine.h"
#include "virtualpc/cpu/timer.h"

namespace {

using testing_support::TestMachine;

// Input clock ticks since power-on at virtual time `ns`.
std::uint64_t TickAt(std::uint64_t ns) { return ns * 1193182u / 1000000000u; }

// The port functions take no machine argument and act on pc_, while timer() and clock() look
// inside the same machine without a port access. Port accesses themselves cost virtual time, so
// the tests take Now() right after the access that matters.
class Timer2Test : public ::testing::Test {
 protected:
  // The pointer is null in a machine without a timer; the fixture's default profile has one.
  vpc::Timer2& timer() { return *pc_->timer(); }
  vpc::Clock& clock() { return pc_->clock(); }

  void Gate(bool on) {
    // Changes bit 0 only and writes the other bits back as read, so the speaker bit survives.
    PortOutByte(0x61, static_cast<std::uint8_t>((PortInByte(0x61) & ~1) | (on ? 1 : 0)));
  }
  // Control word, then the count low and high byte; the time of the load.
  std::uint64_t Program(std::uint8_t control, std::uint16_t count) {
    PortOutByte(0x43, control);
    PortOutByte(0x42, static_cast<std::uint8_t>(count));
    PortOutByte(0x42, static_cast<std::uint8_t>(count >> 8));
    // Taken after the high byte, because the count is loaded only once both bytes are in.
    return clock().Now();
  }
  std::uint16_t ReadCount() {
    // A statement of its own, since the order in which the operands of | are evaluated is
    // unspecified and the low byte must be read first.
    std::uint8_t low = PortInByte(0x42);
    return static_cast<std::uint16_t>(low | PortInByte(0x42) << 8);
  }

  TestMachine pc_;
};

TEST_F(Timer2Test, Mode4CountsDownFromTheLoadedCountAtTheTimerRate) {
  Gate(true);
  // 0xB8 selects channel 2, low then high byte, mode 4, binary.
  std::uint64_t loaded = Program(0xB8, 0);  // 65536
  EXPECT_EQ(timer().Mode(), 4u);
  // The steps add up to 70.42 ms, about 84000 ticks, so the last one passes the wrap at 65536.
  for (std::uint64_t step : {0ull, 1000ull, 419000ull, 10000000ull, 60000000ull}) {
    clock().Advance(step);
    // Each time is converted to ticks before subtracting. Ticks are counted from power-on, so
    // converting the difference instead could be off by one.
    std::uint64_t elapsed = TickAt(clock().Now()) - TickAt(loaded);
    EXPECT_EQ(timer().Count(), static_cast<std::uint16_t>(65536 - elapsed % 65536))
        << "after " << clock().Now() - loaded << " ns";
  }
}

// Reads the count on the fly just as its low byte has reached 0x00, so that
// it borrows before the high byte is read.
std::uint16_t ReadAcrossABorrow(vpc::Machine& pc) {
  PortOutByte(0x61, 0x01);
  PortOutByte(0x43, 0xB8);
  PortOutByte(0x42, 0x40);
  PortOutByte(0x42, 0x05);
  std::uint64_t loaded = pc.clock().Now();
  // A port read moves the clock before it samples the count, so the lambda below predicts the
  // count at now plus this cost. The loop then advances by 50 ns, far less than a tick of about
  // 838 ns, and cannot skip the count 0x0500.
  std::uint64_t cost = pc.clock().PortAccessCost();
  auto countAtNextRead = [&] {
    return 0x0540 - (TickAt(pc.clock().Now() + cost) - TickAt(loaded));
  };
  while ((countAtNextRead() & 0xFF) != 0) pc.clock().Advance(50);
  std::uint8_t low = PortInByte(0x42);
  EXPECT_EQ(low, 0x00);
  return static_cast<std::uint16_t>(low | PortInByte(0x42) << 8);
}

TEST(Timer2Reads, OnTheFlyReadsGiveWholeCountsUnlessTornReadsAreAsked) {
  TestMachine whole;
  // By the second read the count has dropped to 0x04FF. A whole read still takes the high byte
  // 0x05 that belongs to the low byte 0x00; a torn one takes the new 0x04 and gives 0x0400.
  EXPECT_EQ(ReadAcrossABorrow(whole.machine()), 0x0500);
  TestMachine torn("[timer]\ntorn_reads = true\n");
  EXPECT_EQ(ReadAcrossABorrow(torn.machine()), 0x0400) << "the real chip's torn read";
}

TEST_F(Timer2Test, ReadsWithoutALatchGiveLowThenHighOfTheRunningCount) {
  Gate(true);
  std::uint64_t loaded = Program(0xB8, 0x1234);
  for (int i = 0; i < 3; ++i) {
    clock().AdvanceMicroseconds(100);
    std::uint8_t low = PortInByte(0x42);
    // Computed between the two reads, because both bytes must come from the count at the time of
    // the low read.
    std::uint16_t expected =
        static_cast<std::uint16_t>(0x1234 - (TickAt(clock().Now()) - TickAt(loaded)));
    std::uint8_t high = PortInByte(0x42);
    EXPECT_EQ(low | high << 8, expected);
  }
}

TEST_F(Timer2Test, LatchCommandsHoldTheCountUntilBothBytesAreRead) {
  Gate(true);
  Program(0xB8, 0x8000);
  clock().AdvanceMilliseconds(1);
  PortOutByte(0x43, 0x80);  // latch channel 2
  // Count() costs no virtual time, so this is the very value the latch command has just caught.
  std::uint16_t latched = timer().Count();
  clock().AdvanceMilliseconds(3);
  EXPECT_EQ(ReadCount(), latched);
  EXPECT_NE(ReadCount(), latched) << "the latch is released after two reads";

  // Read-back of channel 2: status first, then the count.
  PortOutByte(0x43, 0xC8);
  latched = timer().Count();
  clock().AdvanceMilliseconds(1);
  // The command 0xC8 latched both status and count, and the status comes out first. The mask below
  // leaves out bit 7, the output, and bit 6, the null count flag.
  std::uint8_t status = PortInByte(0x42);
  EXPECT_EQ(status & 0x3F, 0x38) << "low then high byte, mode 4, binary";
  EXPECT_EQ(status & 0x80, 0x80) << "mode 4 output is high while counting";
  EXPECT_EQ(ReadCount(), latched);
}

TEST_F(Timer2Test, GateOffHoldsTheCountAndGateOnResumesIt) {
  Gate(true);
  Program(0xB8, 0);
  clock().AdvanceMilliseconds(2);
  Gate(false);
  // Sampled after the gate write, which itself took time while the count was still running.
  std::uint16_t held = timer().Count();
  clock().AdvanceMilliseconds(5);
  EXPECT_EQ(timer().Count(), held);
  Gate(true);
  std::uint64_t resumed = clock().Now();
  clock().AdvanceMicroseconds(500);
  EXPECT_EQ(timer().Count(),
            static_cast<std::uint16_t>(held - (TickAt(clock().Now()) - TickAt(resumed))));
}

TEST_F(Timer2Test, Port61KeepsTheSpeakerBitAndShowsRefreshAndOutput) {
  EXPECT_FALSE(timer().Gate()) << "the gate is off at power-on";
  PortOutByte(0x61, 0xF2);  // speaker data on; bits 4 to 7 cannot be written
  EXPECT_TRUE(timer().SpeakerData());
  EXPECT_FALSE(timer().Gate());
  EXPECT_EQ(PortInByte(0x61) & 0x0F, 0x02);
  PortOutByte(0x61, static_cast<std::uint8_t>(PortInByte(0x61) | 1));
  EXPECT_TRUE(timer().Gate());
  EXPECT_TRUE(timer().SpeakerData());
  // Bit 4 toggles every 15.085 us.
  bool first = PortInByte(0x61) & 0x10;
  clock().Advance(15085);
  EXPECT_NE(static_cast<bool>(PortInByte(0x61) & 0x10), first);
  // Bit 5 is the output: mode 0 holds it low until the count runs out.
  Program(0xB0, 100);
  // 100 ticks last about 84 us, so the output is still low here and high after the 100 us below.
  EXPECT_EQ(PortInByte(0x61) & 0x20, 0);
  clock().AdvanceMicroseconds(100);
  EXPECT_EQ(PortInByte(0x61) & 0x20, 0x20);
  EXPECT_EQ(PortInByte(0x43), 0xFF) << "the control register is write-only";
}

TEST_F(Timer2Test, TheCountRunsFromPowerOnOnceGatedWithoutALoad) {
  Gate(true);
  PortOutByte(0x43, 0xB8);
  std::uint16_t first = ReadCount();
  clock().AdvanceMicroseconds(50);
  std::uint16_t second = ReadCount();
  // 50 us are about 60 ticks, and the port reads add a little. The cast keeps the difference right
  // if the count wraps between the reads.
  EXPECT_GT(static_cast<std::uint16_t>(first - second), 50u);
  EXPECT_LT(static_cast<std::uint16_t>(first - second), 70u);
}

TEST_F(Timer2Test, SingleByteAccessAndBcdCounting) {
  Gate(false);              // the count holds still
  // Bits 4 and 5 of the control word choose the bytes: 0x90 is low only and 0xA0 high only. With
  // high only, writing 0x02 loads 0x0200.
  PortOutByte(0x43, 0x90);  // low byte only, mode 0
  PortOutByte(0x42, 0x50);
  EXPECT_EQ(timer().Count(), 0x50);
  EXPECT_EQ(PortInByte(0x42), 0x50);
  EXPECT_EQ(PortInByte(0x42), 0x50) << "every read is the low byte";
  PortOutByte(0x43, 0xA0);  // high byte only
  PortOutByte(0x42, 0x02);
  EXPECT_EQ(timer().Count(), 0x200);
  EXPECT_EQ(PortInByte(0x42), 0x02);

  Gate(true);
  PortOutByte(0x43, 0xB9);  // BCD: a count of 0 is 10000
  PortOutByte(0x42, 0);
  PortOutByte(0x42, 0);
  std::uint64_t loaded = clock().Now();
  clock().AdvanceMicroseconds(3);
  std::uint64_t elapsed = TickAt(clock().Now()) - TickAt(loaded);
  // At zero ticks the value would still be 10000, whose leading 10 does not fit one decimal digit
  // in the expression below.
  ASSERT_GT(elapsed, 0u);
  std::uint32_t decimal = 10000 - static_cast<std::uint32_t>(elapsed);
  // Packs one decimal digit into each group of four bits, so 9997 is expected as 0x9997.
  EXPECT_EQ(timer().Count(), (decimal / 1000) << 12 | (decimal / 100 % 10) << 8 |
                                 (decimal / 10 % 10) << 4 | decimal % 10);
}

TEST_F(Timer2Test, PeriodicModesReloadAndMode4PulsesOnceAtTerminalCount) {
  Gate(true);
  std::uint64_t loaded = Program(0xB4, 1000);  // mode 2, rate generator
  // Captures `loaded` by reference, so each later assignment restarts the measurement. The 100 ns
  // steps are shorter than a tick, so every loop stops on exactly the tick it waits for.
  auto elapsed = [&] { return TickAt(clock().Now()) - TickAt(loaded); };
  while (elapsed() < 1500) clock().Advance(100);
  EXPECT_EQ(timer().Count(), 500) << "reloaded after 1000 ticks";

  loaded = Program(0xB6, 1000);  // mode 3, square wave: down by two per tick
  while (elapsed() < 100) clock().Advance(100);
  EXPECT_EQ(timer().Count(), 1000 - 2 * 100);
  EXPECT_TRUE(timer().Output());
  while (elapsed() < 600) clock().Advance(100);
  // A period of 1000 ticks is high for the first 500, so tick 600 falls in the low half.
  EXPECT_FALSE(timer().Output()) << "the second half of the period is low";

  loaded = Program(0xB8, 10);
  EXPECT_TRUE(timer().Output());
  while (elapsed() < 10) clock().Advance(100);
  EXPECT_FALSE(timer().Output()) << "low for the tick at the terminal count";
  while (elapsed() < 11) clock().Advance(100);
  EXPECT_TRUE(timer().Output());
  EXPECT_EQ(timer().Count(), 0xFFFF) << "mode 4 goes on counting through zero";
}

TEST(Timer2Profile, AnAbsentTimerFloatsAndAStuckOneNeverCounts) {
  {
    // The block ends this machine's life before the next one is built. With no device behind the
    // ports, reads give all ones.
    TestMachine pc("[timer]\npresent = false\n");
    EXPECT_EQ(pc->timer(), nullptr);
    EXPECT_EQ(PortInByte(0x42), 0xFF);
    EXPECT_EQ(PortInByte(0x61), 0xFF);
  }
  {
    TestMachine pc("[timer]\nstuck = true\n");
    PortOutByte(0x61, 1);
    PortOutByte(0x43, 0xB8);
    PortOutByte(0x42, 0x00);
    PortOutByte(0x42, 0x10);
    pc->clock().AdvanceMilliseconds(100);
    // 100 ms are about 119000 ticks, yet the loaded 0x1000 has not moved although the gate is on.
    EXPECT_EQ(pc->timer()->Count(), 0x1000);
  }
}

}  // namespace
