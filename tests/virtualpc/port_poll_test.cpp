// The polling loop of the platform, served by the virtual PC in runs, against
// the plain loop of single reads and pauses it stands for: the same result,
// virtual time, recorded events and trace file, on floating ports, busy and
// never-ready ATA devices and a register whose reads move the device on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ports.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;
using testing_support::TempFolder;
using testing_support::TestMachine;

constexpr const char* kProfile = R"(
[[ide]]
channel = "primary"
type = "atapi"
busy_us = 300

[[ide]]
channel = "secondary"
stays_busy = true
bios_disk = false
)";

struct PollCase {
  const char* name;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;  // before the loop
  std::uint16_t port;
  std::uint8_t mask, match;
  std::uint32_t limit;
  unsigned pauseMs;
};

const PollCase kCases[] = {
    {"FloatingAtapiWait", {}, 0x1EF, 0x80, 0x80, 65536, 0},
    {"FloatingIdeWait", {}, 0x1EF, 0x81, 0x80, 65536, 2},
    {"FloatingCutShort", {}, 0x16F, 0x80, 0x80, 1000, 0},
    {"BusyAfterReset", {{0x1F6, 0xA0}, {0x1F7, 0x08}}, 0x1F7, 0x80, 0x80, 65536, 0},
    {"BusyWithPauses", {{0x1F6, 0xA0}, {0x1F7, 0x08}}, 0x1F7, 0x80, 0x80, 65536, 1},
    {"BusyCutShort", {{0x1F6, 0xA0}, {0x1F7, 0x08}}, 0x1F7, 0x80, 0x80, 100, 0},
    {"AbsentSlave", {{0x1F6, 0xB0}, {0x1F7, 0xEC}}, 0x1F7, 0xFF, 0x00, 500, 0},
    {"NeverReady", {{0x176, 0xA0}, {0x177, 0xEC}}, 0x177, 0x80, 0x80, 65536, 0},
    {"NeverReadyWithPauses", {{0x176, 0xA0}, {0x177, 0xEC}}, 0x177, 0x81, 0x80, 3000, 2},
    // Data reads move the transfer on, so each is a read of its own.
    {"DataRegister", {{0x1F6, 0xA0}, {0x1F7, 0xA1}}, 0x1F0, 0x00, 0x00, 700, 0},
};

struct Observed {
  PortPoll poll;
  std::uint64_t end = 0;
  std::vector<std::string> events;  // text and time of each recorded event
  std::string file;
  std::string folded;  // the recorded events folded as the file folds them
};

// The file's text for `events`: each line, a run of equal lines folded.
std::string Folded(const std::vector<vpc::TraceEvent>& events) {
  std::string text, last;
  std::uint64_t repeats = 0;
  auto flush = [&] {
    if (repeats > 0)
      text += "  (the line above " + std::to_string(repeats) + " more time" +
              (repeats == 1 ? ")\n" : "s)\n");
    repeats = 0;
  };
  for (const vpc::TraceEvent& event : events) {
    const std::string line = vpc::FormatTraceEvent(event);
    if (line == last) {
      ++repeats;
      continue;
    }
    flush();
    text += line + "\n";
    last = line;
  }
  flush();
  return text;
}

Observed Poll(const PollCase& c, bool served) {
  TempFolder folder;
  const auto file = folder.path() / "trace.txt";
  Observed seen;
  {
    TestMachine pc(kProfile);
    for (auto [port, value] : c.writes) PortOutByte(port, value);
    pc.StartTrace();
    EXPECT_TRUE(pc->trace().OpenFile(file.string(), false));
    if (served) {
      seen.poll = PortInByteWhile(c.port, c.mask, c.match, c.limit, c.pauseMs);
    } else {
      while (seen.poll.reads < c.limit) {
        seen.poll.value = PortInByte(c.port);
        ++seen.poll.reads;
        if (c.pauseMs != 0) Pause(c.pauseMs);
        if ((seen.poll.value & c.mask) != c.match) break;
      }
    }
    pc->trace().CloseFile();
    seen.end = pc->clock().Now();
    for (const vpc::TraceEvent& event : pc->trace().Events())
      seen.events.push_back(vpc::FormatTraceEvent(event) + " @" + std::to_string(event.time));
    seen.folded = Folded(pc->trace().Events());
  }
  seen.file = testing_support::ReadHostFile(file);
  return seen;
}

class PortPollTest : public testing::TestWithParam<PollCase> {};

TEST_P(PortPollTest, ServedAsThePlainLoopOfReadsAndPauses) {
  const Observed served = Poll(GetParam(), true);
  const Observed loop = Poll(GetParam(), false);
  EXPECT_EQ(served.poll.value, loop.poll.value);
  EXPECT_EQ(served.poll.reads, loop.poll.reads);
  EXPECT_EQ(served.end, loop.end);
  ASSERT_EQ(served.events.size(), loop.events.size());
  EXPECT_TRUE(served.events == loop.events);
  EXPECT_EQ(served.file, loop.file);
  // And the file holds what formatting every event and folding would give.
  EXPECT_EQ(served.file, served.folded);
  EXPECT_FALSE(served.file.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PortPollTest, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A register that answers `value` and counts the reads its handler serves.
class CountedRegister : public vpc::PortDevice {
 public:
  explicit CountedRegister(vpc::Clock::Nanoseconds steady) : steady_(steady) {}
  std::uint32_t PortIn(std::uint16_t, unsigned) override {
    ++served;
    return 0x80;
  }
  void PortOut(std::uint16_t, std::uint32_t, unsigned) override {}
  vpc::Clock::Nanoseconds SteadyUntil(std::uint16_t, unsigned) const override { return steady_; }
  int served = 0;

 private:
  vpc::Clock::Nanoseconds steady_;
};

TEST(PortPoll, ASteadyRegisterIsAskedOnceForARun) {
  struct Case {
    vpc::Clock::Nanoseconds steady;
    int served;  // handler calls for 1000 reads, one each microsecond from 1 us
  };
  // Steady until 250 us: the reads before then are one run; the read at
  // 250 us and every later one go to the handler.
  for (const Case c : {Case{vpc::PortDevice::kSteadyForever, 1}, Case{0, 1000},
                       Case{250 * 1000, 752}, Case{250 * 1000 + 1, 751}}) {
    TestMachine pc;
    CountedRegister reg(c.steady);
    pc->ports().Claim(0x300, 0x300, &reg);
    const PortPoll poll = PortInByteWhile(0x300, 0x80, 0x80, 1000, 0);
    EXPECT_EQ(poll.reads, 1000u);
    EXPECT_EQ(poll.value, 0x80);
    EXPECT_EQ(pc->clock().Now(), 1000u * 1000u);
    EXPECT_EQ(reg.served, c.served) << "steady until " << c.steady;
  }
}

TEST(PortPoll, NoReadsWithALimitOfZero) {
  TestMachine pc;
  const auto start = pc->clock().Now();
  const PortPoll poll = PortInByteWhile(0x1EF, 0x80, 0x80, 0, 5);
  EXPECT_EQ(poll.reads, 0u);
  EXPECT_EQ(pc->clock().Now(), start);
}

}  // namespace
