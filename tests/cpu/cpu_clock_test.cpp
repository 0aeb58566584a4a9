// The clock measurement: its arithmetic fed with readings directly, the exact
// timer accesses, and the whole measurement on virtual processors of known
// rates through the timer and time-stamp counter models.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/ports.h"
#include "probes/cpu.h"
#include "report/lines.h"
#include "tests/support/test_machine.h"
#include "virtualpc/cpu/processor.h"
#include "virtualpc/cpu/timer.h"

namespace {

using hminfo::TscReading;
using testing_support::CapturesDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

// Feeds the averaging loop from a table and counts the passes it took.
struct ReadingFeed {
  std::vector<TscReading> readings;
  std::size_t taken = 0;
  TscReading operator()() {
    // Calls past the end of the table keep returning its last entry, so a case lists only the
    // readings that differ. With 100, 500, 900, 300 the fourth call and every later one give 300.
    // The table must hold at least one entry, because size() - 1 wraps around on an empty vector.
    TscReading r = readings[std::min(taken, readings.size() - 1)];
    ++taken;
    return r;
  }
};

struct AverageCase {
  const char* what;
  std::vector<TscReading> readings;  // the last one repeats
  std::int32_t clock;
  // How often the reading function must be called: 3 is the earliest possible agreement, 20 the
  // limit, and fewer than 3 means that a stopped timer or a zero ended the run.
  std::size_t passes;
};

// Each pass compares the last three readings with their mean, after a mean above 200 has been
// raised by a seventieth of itself. Readings of 900, 120, 121, 120 miss on pass 3, as their mean
// is far from all of them, and agree on pass 4 with the mean 120. A steady 201 is raised to 203
// and so stays 2 away from its own readings until the limit ends the loop.
TEST(CpuClock, AveragingStopsOnAgreementOrAfterTwentyReadings) {
  const AverageCase cases[] = {
      {"300, 300, 300: the corrected mean 304 never agrees", {{true, 300}}, 304, 20},
      {"150, 151, 150 agree with their mean 150", {{true, 150}, {true, 151}, {true, 150}}, 150, 3},
      {"a mean of exactly 200 is not corrected", {{true, 200}}, 200, 3},
      {"201 is corrected by 201 / 70 = 2", {{true, 201}}, 203, 20},
      {"the correction drops its fraction: 339 / 70 = 4.84", {{true, 339}}, 343, 20},
      {"the timer is not running", {{false, 0}}, 0, 1},
      {"a reading of 0 stops at once", {{true, 0}}, 0, 1},
      {"agreement after a disturbed start",
       {{true, 900}, {true, 120}, {true, 121}, {true, 120}},
       120,
       4},
      {"the last three count, not the first",
       {{true, 100}, {true, 500}, {true, 900}, {true, 300}},
       304,
       20},
      {"a stopped timer after good readings", {{true, 150}, {true, 151}, {false, 0}}, 0, 3},
  };
  for (const AverageCase& c : cases) {
    ReadingFeed feed{c.readings};
    // std::ref keeps the count in this feed; a copied functor would count its passes in the copy
    // and leave feed.taken at 0 for the next check.
    EXPECT_EQ(hminfo::AverageTscReadings(std::ref(feed)), c.clock) << c.what;
    EXPECT_EQ(feed.taken, c.passes) << c.what;
  }
}

// The conversion is ticks * 100000 / 119318, rounded to the nearest whole number: 385 ticks are
// 322.67 us and give 323.
TEST(CpuClock, TickAndReadingArithmetic) {
  EXPECT_EQ(hminfo::TicksToMicroseconds(385), 323);
  EXPECT_EQ(hminfo::TicksToMicroseconds(0), 0);
  // Beyond 21474 ticks the product leaves 32 bits.
  EXPECT_EQ(hminfo::TicksToMicroseconds(65535), 54925);
  // The product here is 3000000000, too large for a signed 32-bit integer but not for an unsigned
  // one; 65535 ticks exceed both, so the two checks tell those widths apart.
  EXPECT_EQ(hminfo::TicksToMicroseconds(30000), 25143);
  // 501 ticks are 420 us; quotients of exactly one half round to even.
  EXPECT_EQ(hminfo::ReadingFromCounts(420 * 300 + 210, 501), 300);
  // The quotient is 301.5, whose even neighbour is above it, while 300.5 in the check before goes
  // down to 300. Together they rule out rounding halves always up or always down.
  EXPECT_EQ(hminfo::ReadingFromCounts(420 * 301 + 210, 501), 302);
  EXPECT_EQ(hminfo::ReadingFromCounts(420 * 301 + 211, 501), 302);
  // The count difference is signed: a negative one must come through as a negative reading and not
  // as a huge positive one.
  EXPECT_EQ(hminfo::ReadingFromCounts(-420 * 5, 501), -5);
  // Zero ticks must give 0 without dividing, and a reading of 0 in turn ends the averaging at
  // once.
  EXPECT_EQ(hminfo::ReadingFromCounts(1000, 0), 0);
}

// The clock in MHz is the clocks of one pass times 1500 passes, divided by the microseconds taken.
// The ticks are first rounded to whole microseconds, so the quotient rests on 323 and not on
// 322.67.
TEST(CpuClock, FixedLoopClockFromTheSmallestTickCount) {
  EXPECT_EQ(hminfo::FixedLoopClock(5, 385), 200);  // 43 * 1500 / 323 = 199.69
  EXPECT_EQ(hminfo::FixedLoopClock(5, 1193), 64) << "64500 / 1000 = 64.5, to even";
  EXPECT_EQ(hminfo::FixedLoopClock(4, 858), 100);  // 72000 / 719
  EXPECT_EQ(hminfo::FixedLoopClock(3, 5145), 40);  // 172500 / 4312
  EXPECT_EQ(hminfo::FixedLoopClock(5, 0), 0) << "no time measured: no clock, no division";
  EXPECT_EQ(hminfo::LoopClocks[3], 115);
  EXPECT_EQ(hminfo::LoopClocks[4], 48);
  EXPECT_EQ(hminfo::LoopClocks[5], 43);
  // The table is indexed by processor family and has to reach at least 20; families from 6 up
  // share one loop cost.
  for (int family = 6; family <= 20; ++family) EXPECT_EQ(hminfo::LoopClocks[family], 38);
  for (int family = 0; family <= 2; ++family) EXPECT_EQ(hminfo::LoopClocks[family], 0);
}

struct PortEvent {
  vpc::TraceEvent::Kind kind;
  std::uint16_t port;
  int value;              // -1: any value
  const char* note = "";  // the text of a note
};

void ExpectPortEvents(const std::vector<vpc::TraceEvent>& events,
                      const std::vector<PortEvent>& expected) {
  // The sizes are compared first because the loop below indexes both vectors with the same i.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].kind) << "event " << i;
    EXPECT_EQ(events[i].port, expected[i].port) << "event " << i;
    // Port events are expected to carry no text, which is what the empty default of `note` stands
    // for.
    EXPECT_EQ(events[i].text, expected[i].note) << "event " << i;
    // The sign is tested before the cast, since -1 would otherwise become 0xFFFFFFFF and be
    // compared as a real value.
    if (expected[i].value >= 0) {
      EXPECT_EQ(events[i].value, static_cast<std::uint32_t>(expected[i].value)) << "event " << i;
    }
  }
}

constexpr auto kIn = vpc::TraceEvent::Kind::kPortIn;
constexpr auto kOut = vpc::TraceEvent::Kind::kPortOut;
constexpr auto kNote = vpc::TraceEvent::Kind::kNote;

// The control word 0xB8 selects channel 2, low byte then high byte, mode 4, binary counting. Bit 0
// of port 0x61 is the channel's gate and bit 1 the speaker data, so the port has to be read, given
// bit 0 and written back for the speaker bit to survive.
TEST(CpuClock, TimerAccessesKeepTheSpeakerBitAndLoadOnlyForTheLoop) {
  TestMachine pc;
  PortOutByte(0x61, 0x02);  // speaker data on, gate off
  pc.StartTrace();
  std::uint16_t ticks = hminfo::TimeBitScanLoop();
  const auto& loop = pc->trace().Events();
  ExpectPortEvents(loop, {{kOut, 0x43, 0xB8},
                          {kIn, 0x61, -1},
                          {kOut, 0x61, static_cast<int>(loop[1].value | 0x01)},
                          {kOut, 0x42, 0x00},
                          {kOut, 0x42, 0x00},
                          {kNote, 0, 0, "cpu bit-scan loop 1500 passes"},
                          {kIn, 0x42, -1},
                          {kIn, 0x42, -1}});
  // Only the low four bits have a fixed value; the upper ones are status bits that can change
  // between reads. That is also why the expected write is built from the value actually read.
  EXPECT_EQ(loop[1].value & 0x0F, 0x02u);
  // The counter was loaded with 0 and counts down, so the ticks passed are 0 minus the count,
  // modulo 65536. A low byte of 0x7F and then a high byte of 0xFE form 65151, which means 385
  // ticks.
  EXPECT_EQ(ticks, static_cast<std::uint16_t>(0u - (loop[7].value << 8 | loop[6].value)));
  auto* timer = pc->timer();
  EXPECT_TRUE(timer->Gate());
  EXPECT_TRUE(timer->SpeakerData());
  EXPECT_EQ(timer->Mode(), 4u);

  pc.StartTrace();
  // A plain read writes nothing to port 0x42: loading a new count between two reads would destroy
  // the difference that the measurement takes from them.
  std::uint16_t reading = hminfo::ReadTimer2();
  const auto& read = pc->trace().Events();
  ExpectPortEvents(read, {{kOut, 0x43, 0xB8},
                          {kIn, 0x61, -1},
                          {kOut, 0x61, static_cast<int>(read[1].value | 0x01)},
                          {kIn, 0x42, -1},
                          {kIn, 0x42, -1}});
  EXPECT_EQ(reading, static_cast<std::uint16_t>(0u - (read[4].value << 8 | read[3].value)));
}

TEST(CpuClock, AFloatingTimerReadsOneAndGivesNoClock) {
  TestMachine pc("[timer]\npresent = false\n");
  // Where no device answers, both bytes read as 0xFF, and 0 minus 0xFFFF is 1 in 16 bits. The
  // value never changes, so no ticks seem to pass.
  EXPECT_EQ(hminfo::ReadTimer2(), 1);
  EXPECT_FALSE(hminfo::TakeTscReading().timerRunning);
}

TEST(CpuClock, AStuckTimerEndsTheWaitAndGivesNoClock) {
  TestMachine pc("[timer]\nstuck = true\n");
  // The virtual clock counts nanoseconds, so the limit below is one second.
  std::uint64_t before = pc->clock().Now();
  EXPECT_FALSE(hminfo::TakeTscReading().timerRunning);
  // The wait is bounded: well under a virtual second of timer reads.
  EXPECT_LT(pc->clock().Now() - before, 1000000000u);
  // The report state outlives a single test, so the count is cleared first; the next line added is
  // then number 1, as the lines are stored from index 1.
  hminfo::State().LineCount = 0;
  hminfo::ReportCpu();
  ASSERT_EQ(hminfo::State().LineCount, 1);
  // The tilde stands directly before the clock, so a line without one shows no clock.
  EXPECT_EQ(hminfo::State().ReportLines[1].find('~'), std::string::npos)
      << hminfo::State().ReportLines[1];
}

// What the fixed loop gives at `mhz`: the loop's own time and the one port
// access before the count's low byte is read, in whole timer ticks (the phase
// of the timer decides between two neighbours).
std::set<std::int32_t> ExpectedFixedLoopClocks(double mhz, unsigned clocks, double portNs) {
  // At 100 MHz and 43 clocks a pass the loop takes 645000 ns. Leaving out the port cost, that is
  // 769 or 770 ticks, then 644 or 645 us, and both give 100.
  double spanNs = std::nearbyint(1500.0 * clocks * 1000.0 / mhz) + portNs;
  double ticks = std::floor(spanNs * 1193182.0 / 1e9);
  std::set<std::int32_t> results;
  for (double t : {ticks, ticks + 1}) {
    // This repeats the probe's own conversion with its shorter constant, whereas the line that
    // computes the ticks uses the timer's full rate of 1193182 Hz.
    double us = std::nearbyint(t * 100000.0 / 119318.0);
    results.insert(static_cast<std::int32_t>(std::nearbyint(clocks * 1500.0 / us)));
  }
  return results;
}

// What the time-stamp path gives at `mhz`. Each timer read is five port
// accesses with the count's low byte at the fourth. The ticks run from the
// first read to the final one; the counter from after the second read to
// after the final one, one read shorter.
std::set<std::int32_t> ExpectedTscClocks(double mhz, double portNs) {
  double readNs = 5 * portNs;
  std::set<std::int32_t> readings;
  // Finds after how many reads the wait for 500 ticks can end. Were the reads too short to get
  // there within the limit, the set would stay empty and no measured clock could match.
  for (int reads = 1; reads < 1000; ++reads) {
    double ticks = std::floor((reads + 1) * readNs * 1193182.0 / 1e9);
    if (ticks + 1 < 500) continue;
    for (double t : {ticks, ticks + 1}) {
      // With 499 whole ticks only the later timer phase has reached 500, so only that one yields a
      // reading here; the search then goes on for the other phase, which needs one more read.
      if (t < 500) continue;
      double us = std::nearbyint(t * 100000.0 / 119318.0);
      double cycles = mhz * reads * readNs / 1000.0;
      readings.insert(static_cast<std::int32_t>(std::nearbyint(cycles / us)));
    }
    // Both phases have ended the wait by now, so a longer one cannot occur.
    if (ticks >= 500) break;
  }
  std::set<std::int32_t> means;
  // The three averaged readings may each meet a different timer phase, so every combination of
  // them counts as possible.
  for (std::int32_t a : readings)
    for (std::int32_t b : readings)
      for (std::int32_t c : readings) {
        auto mean = static_cast<std::int32_t>(std::nearbyint((a + b + c) / 3.0));
        // The integer division drops the fraction, as the probe does: a mean of 393 gains 5 and
        // becomes 398.
        means.insert(mean > 200 ? mean + mean / 70 : mean);
      }
  return means;
}

// Each value gets a leading space, so the text can follow directly after the words of a failure
// message.
std::string Describe(const std::set<std::int32_t>& values) {
  std::string text;
  for (std::int32_t v : values) text += " " + std::to_string(v);
  return text;
}

TEST(CpuClock, FixedLoopMeasuresTheVirtualProcessorsRate) {
  struct Case {
    const char* cpu;
    double mhz;
    unsigned clocks;
  };
  for (const Case& c :
       {Case{"kind = \"386\"", 33, 115}, Case{"kind = \"486\"", 100, 48},
        Case{"family = 5\nmodel = 2", 100, 43}, Case{"family = 5\nmodel = 4", 166, 43},
        Case{"family = 5\nmodel = 8", 233, 43}}) {
    TestMachine pc(std::string("[cpu]\n") + c.cpu + "\nmhz = " + std::to_string(c.mhz) + "\n");
    // The 386 and 486 profiles name a kind and no family number, so the family is found from the
    // loop cost, which differs between the three families used here.
    unsigned family = c.clocks == 115 ? 3 : c.clocks == 48 ? 4 : 5;
    std::int32_t clock = hminfo::MeasureFixedLoopClock(static_cast<std::uint16_t>(family));
    auto expected =
        ExpectedFixedLoopClocks(c.mhz, c.clocks, static_cast<double>(pc->clock().PortAccessCost()));
    EXPECT_TRUE(expected.count(clock)) << c.cpu << " at " << c.mhz << " MHz gave " << clock
                                       << ", expected one of" << Describe(expected);
    // An independent check on the expected set, which shares its formula with the probe. At 33 MHz
    // the one percent leaves no whole number but 33.
    EXPECT_NEAR(clock, c.mhz, c.mhz * 0.01);
  }
}

TEST(CpuClock, TimeStampPathMeasuresTheVirtualProcessorsRate) {
  // All three rates lie above 200, so each result passes through the correction for the counter's
  // shorter span.
  for (double mhz : {233.0, 400.0, 1000.0}) {
    TestMachine pc("[cpu]\nfamily = 6\nmodel = 8\nmhz = " + std::to_string(mhz) + "\n");
    std::int32_t clock = hminfo::AverageTscReadings(hminfo::TakeTscReading);
    auto expected = ExpectedTscClocks(mhz, static_cast<double>(pc->clock().PortAccessCost()));
    EXPECT_TRUE(expected.count(clock))
        << mhz << " MHz gave " << clock << ", expected one of" << Describe(expected);
    EXPECT_NEAR(clock, mhz, mhz * 0.01);
  }
  // A slower bus makes the reads longer and the correction must still hold.
  TestMachine pc("[machine]\nport_access_ns = 1500\n[cpu]\nmhz = 400\n");
  // Five accesses make a read of 7500 ns, and 56 reads give 501 or 502 ticks, that is 420 or 421
  // us. The counter covers only 55 of them, or 165000 cycles, so the readings are 393 or 392 and
  // the corrected clocks 398 or 397.
  std::int32_t clock = hminfo::AverageTscReadings(hminfo::TakeTscReading);
  EXPECT_TRUE(ExpectedTscClocks(400, 1500).count(clock)) << clock;
}

struct ReportCase {
  const char* what;
  const char* profile;
  const char* line;  // the whole line, or its start when `prefixOnly`
  bool prefixOnly;
  bool cut = false;  // longer than 78 characters: stored cut
};

TEST(CpuClock, ReportCpuAddsOneLinePerMachine) {
  // Where `prefixOnly` is false the whole line must match, so for the first three machines nothing
  // may follow "CPU: ".
  const ReportCase cases[] = {
      {"386", "[cpu]\nkind = \"386\"\nmhz = 33\n", "CPU: ", false},
      {"486 without identification", "[cpu]\nkind = \"486\"\nmhz = 66\n", "CPU: ", false},
      {"no function 1", "[cpu]\nmax_leaf = 0\n", "CPU: ", false},
      {"the default processor", "",
       "CPU: Pentium II ~400MHz 512Kb cache (Model 5, Stepping 2, \"GenuineIntel\")", false},
      {"AMD shows no clock", "[cpu]\nvendor = \"AuthenticAMD\"\nfamily = 5\nmodel = 9\nmhz = 400\n",
       "CPU: K6-3 512Kb cache (Model 9, Stepping 2, \"AuthenticAMD\")", false},
      {"a second Pentium III: the line is cut at 78",
       "[cpu]\nfamily = 6\nmodel = 8\nstepping = 10\ntype = 2\nmhz = 1000\n",
       "CPU: Pentium III ~10", true, true},
      {"a timer that is not there", "[timer]\npresent = false\n",
       "CPU: Pentium II 512Kb cache (Model 5", true},
  };
  for (const ReportCase& c : cases) {
    TestMachine pc(c.profile);
    hminfo::State().LineCount = 0;
    hminfo::ReportCpu();
    ASSERT_EQ(hminfo::State().LineCount, 1) << c.what;
    const std::string& line = hminfo::State().ReportLines[1];
    if (c.prefixOnly)
      EXPECT_EQ(line.rfind(c.line, 0), 0u) << c.what << ": " << line;
    else
      EXPECT_EQ(line, c.line) << c.what;
    // The expected start breaks off inside the clock, so the end of the line is checked on its
    // own: the cut falls within the vendor's name.
    if (c.cut) {
      ASSERT_EQ(line.size(), 78u) << c.what;
      EXPECT_EQ(line.substr(line.size() - 9), "\"GenuineI") << c.what;
    }
  }
}

TEST(CpuClock, ReportCpuOnCapturedProcessors) {
  struct Case {
    const char* folder;
    double mhz;
    const char* name;
    const char* identity;
  };
  for (const Case& c :
       {Case{"pc-486", 100, "486 ~", "MHz (Model 8, Stepping 0, \"GenuineIntel\")"},
        Case{"pc-p2", 300, "Pentium II ~", "MHz (Model 5, Stepping 2, \"GenuineIntel\")"},
        Case{"q35-p3", 500, "Pentium III ~", "MHz (Model 7, Stepping 3, \"GenuineIntel\")"}}) {
    // Declared before the machine so that it is destroyed after it. The profile names the file
    // without a path, which is why this folder is also handed to the machine.
    TempFolder folder;
    std::filesystem::copy_file(CapturesDir() / c.folder / "cpuid.txt", folder.path() / "cpuid.txt");
    TestMachine pc("[cpu]\ncpuid_file = \"cpuid.txt\"\nmhz = " + std::to_string(c.mhz) + "\n",
                   folder.path());
    hminfo::State().LineCount = 0;
    hminfo::ReportCpu();
    const std::string& line = hminfo::State().ReportLines[1];
    std::string start = std::string("CPU: ") + c.name;
    // This has to hold before the clock is parsed: the number is expected right behind the prefix,
    // and std::stoi throws where it finds no digits.
    ASSERT_EQ(line.rfind(start, 0), 0u) << line;
    // std::stoi stops at the "M" of "MHz". The number's own length then tells where the rest of
    // the line begins.
    std::int32_t clock = std::stoi(line.substr(start.size()));
    EXPECT_NEAR(clock, c.mhz, c.mhz * 0.01) << line;
    // QEMU's leaf 2 holds 0x4D (no second-level size in the table): no cache part.
    EXPECT_EQ(line.substr(start.size() + std::to_string(clock).size()), c.identity) << line;
  }
}

struct ProfileCase {
  const char* folder;  // below machines/
  const char* name;    // the line up to the clock
  const char* rest;    // the line after the clock
};

// The shipped profiles: the default Pentium II and the captured PCs, whose
// clock is what the measurement gives at the rate their profile names.
TEST(CpuClock, EachMachineProfileReportsItsProcessor) {
  for (const ProfileCase& c : {
           ProfileCase{"default", "CPU: Pentium II ~",
                       "MHz 512Kb cache (Model 5, Stepping 2, \"GenuineIntel\")"},
           ProfileCase{"pc-p2", "CPU: Pentium II ~", "MHz (Model 5, Stepping 2, \"GenuineIntel\")"},
           ProfileCase{"q35-p3", "CPU: Pentium III ~",
                       "MHz (Model 7, Stepping 3, \"GenuineIntel\")"},
           ProfileCase{"pc-486", "CPU: 486 ~", "MHz (Model 8, Stepping 0, \"GenuineIntel\")"},
       }) {
    SCOPED_TRACE(c.folder);
    auto machine = vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / c.folder);
    // The probes take no machine argument, so the loaded one must be the current machine while
    // they run. The scope is declared after the machine and therefore ends before it.
    vpc::CurrentMachineScope scope(*machine);
    const vpc::ProcessorSettings& cpu = machine->processor().settings();
    double mhz = static_cast<double>(cpu.clockHz) / 1e6;
    auto portNs = static_cast<double>(machine->clock().PortAccessCost());
    // Bits 8 to 11 of leaf 1's EAX hold the family: 0x652 gives 6. A profile without leaf 1 makes
    // at() throw.
    unsigned family = (cpu.leaves.at(1).eax >> 8) & 0xF;
    // The expected set must follow the path that the report takes: the time-stamp counter from
    // family 6 up, the fixed loop below it. The two differ in rounding and in the correction, so
    // their sets are not interchangeable.
    std::set<std::int32_t> expected = family >= 6
                                          ? ExpectedTscClocks(mhz, portNs)
                                          : ExpectedFixedLoopClocks(mhz, cpu.loopClocks, portNs);

    hminfo::State().LineCount = 0;
    hminfo::ReportCpu();
    ASSERT_EQ(hminfo::State().LineCount, 1);
    const std::string& line = hminfo::State().ReportLines[1];
    const std::string start = c.name;
    ASSERT_EQ(line.rfind(start, 0), 0u) << line;
    std::int32_t clock = std::stoi(line.substr(start.size()));
    EXPECT_TRUE(expected.count(clock))
        << line << ": expected a clock among" << Describe(expected) << " at " << mhz << " MHz";
    EXPECT_EQ(line.substr(start.size() + std::to_string(clock).size()), c.rest) << line;
  }
}

}  // namespace
