// The polling loop of the platform. Each read that may differ is a bus cycle
// of its own; once the port's owner says how long its answer stays as it is
// (a busy status, a floating port), the reads up to then are answered in one
// step: the clock moves by every read and pause they stand for, the trace
// gets every event (folded in the file as the single reads would be).
#include <algorithm>

#include "platform/ports.h"
#include "virtualpc/core/machine.h"

namespace vpc {
namespace {

// How many more reads, one every `step` ns from `next` on, come before `until`.
std::uint64_t ReadsBefore(Clock::Nanoseconds until, Clock::Nanoseconds next,
                          Clock::Nanoseconds step, std::uint64_t most) {
  if (until <= next) return 0;
  if (until == PortDevice::kSteadyForever || step == 0) return most;
  return std::min(most, (until - next + step - 1) / step);
}

// `count` reads of `port` that answer `value`, each followed by its pause.
void AnswerRun(Machine& machine, std::uint16_t port, std::uint8_t value, std::uint64_t count,
               unsigned pauseMs) {
  Clock& clock = machine.clock();
  const Clock::Nanoseconds pause = std::uint64_t{pauseMs} * 1000000u;
  const Clock::Nanoseconds step = clock.PortAccessCost() + pause;
  Trace& trace = machine.trace();
  if (trace.Active()) {
    TraceEvent read;
    read.kind = TraceEvent::Kind::kPortIn;
    read.width = 1;
    read.port = port;
    read.value = value;
    read.time = clock.Now() + clock.PortAccessCost();
    if (pauseMs == 0) {
      trace.RecordRun(read, count, step);
    } else {
      TraceEvent wait;
      wait.kind = TraceEvent::Kind::kPause;
      wait.value = pauseMs;
      wait.time = clock.Now() + step;
      for (std::uint64_t i = 0; i < count; ++i, read.time += step, wait.time += step) {
        trace.Record(read);
        trace.Record(wait);
      }
    }
  }
  clock.Advance(count * step);
}

}  // namespace
}  // namespace vpc

PortPoll PortInByteWhile(std::uint16_t port, std::uint8_t mask, std::uint8_t match,
                         std::uint32_t limit, unsigned pauseMs) {
  vpc::Machine& machine = vpc::Machine::Current();
  vpc::Clock& clock = machine.clock();
  PortPoll poll;
  while (poll.reads < limit) {
    poll.value = static_cast<std::uint8_t>(machine.ports().In(port, 1));
    ++poll.reads;
    // Asked at the time of the read, before the pause moves the clock on.
    const vpc::Clock::Nanoseconds steady = machine.ports().SteadyUntil(port, 1);
    if (pauseMs != 0) machine.Pause(pauseMs);
    if ((poll.value & mask) != match) break;
    const vpc::Clock::Nanoseconds step = clock.PortAccessCost() + std::uint64_t{pauseMs} * 1000000u;
    const std::uint64_t same =
        vpc::ReadsBefore(steady, clock.Now() + clock.PortAccessCost(), step, limit - poll.reads);
    vpc::AnswerRun(machine, port, poll.value, same, pauseMs);
    poll.reads += static_cast<std::uint32_t>(same);
  }
  return poll;
}
