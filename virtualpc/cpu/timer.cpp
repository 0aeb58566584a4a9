/*
 * Models timer channel 2 without running anything per tick: the count, the output and the status
 * are derived from ticks elapsed on the virtual clock whenever they are asked for. Port writes
 * change the mode, the start count or the gate, and port reads turn the elapsed ticks into a byte.
 * Elapsed time is a banked total plus the ticks since the last resume, so code that changes the
 * gate or mode must bank the total first, while the old state still decides whether the channel
 * was counting.
 */
#include "virtualpc/cpu/timer.h"

#include "virtualpc/core/attach.h"

namespace vpc {
namespace {

bool TriggeredByGate(unsigned mode) { return mode == 1 || mode == 5; }
bool RestartsOnGateEdge(unsigned mode) { return mode == 1 || mode == 2 || mode == 3 || mode == 5; }

// One decimal digit per four bits, so 1234 becomes 0x1234; four digits suffice because the BCD
// count is reduced modulo 10000 first.
std::uint16_t ToBcd(std::uint32_t value) {
  return static_cast<std::uint16_t>(value % 10 | (value / 10 % 10) << 4 | (value / 100 % 10) << 8 |
                                    (value / 1000 % 10) << 12);
}

std::uint32_t FromBcd(std::uint32_t value) {
  return (value & 0xF) + (value >> 4 & 0xF) * 10 + (value >> 8 & 0xF) * 100 +
         (value >> 12 & 0xF) * 1000;
}

}  // namespace

Timer2::Timer2(Clock& clock, bool stuck, bool tornReads)
    : clock_(clock), stuck_(stuck), tornReads_(tornReads) {}

std::uint64_t Timer2::TickIndex() const {
  if (stuck_) return 0;
  constexpr std::uint64_t kNsPerSecond = 1000000000u;
  std::uint64_t now = clock_.Now();
  // Splitting off whole seconds keeps the products small and loses no ticks, as a second holds a
  // whole number of them: 1.5 s gives 1193182 + 596591 = 1789773.
  return now / kNsPerSecond * kInputHz + now % kNsPerSecond * kInputHz / kNsPerSecond;
}

// Once triggered, modes 1 and 5 ignore the gate level; the others count only while the gate is
// high.
bool Timer2::Counting() const { return TriggeredByGate(mode_) ? triggered_ : Gate(); }

std::uint64_t Timer2::Elapsed() const {
  return accumulated_ + (Counting() ? TickIndex() - resumedAt_ : 0);
}

std::uint16_t Timer2::Count() const {
  std::uint32_t modulus = Modulus();
  std::uint64_t elapsed = Elapsed();
  std::uint32_t count = 0;
  if (mode_ == 2) {
    // Runs from the start count down to 1 and reloads, never showing 0: a start of 4 reads 4, 3,
    // 2, 1, 4.
    count = initial_ - static_cast<std::uint32_t>(elapsed % initial_);
  } else if (mode_ == 3) {
    // Square wave: the count drops by two per tick, twice per period.
    std::uint32_t half = initial_ / 2 > 0 ? (initial_ + 1) / 2 : 1;
    count = initial_ - 2 * static_cast<std::uint32_t>(elapsed % half);
  } else {
    // These modes run on past zero and wrap: in binary, a start of 3 after 5 ticks reads 65534.
    count = static_cast<std::uint32_t>((initial_ + modulus - elapsed % modulus) % modulus);
  }
  // A full-range start count equals the modulus and reads back as 0.
  count %= modulus;
  return bcd_ ? ToBcd(count) : static_cast<std::uint16_t>(count);
}

bool Timer2::Output() const {
  // Between a control word and the next count the output rests at the mode's idle level, low only
  // for mode 0.
  if (nullCount_) return mode_ != 0;
  std::uint64_t elapsed = Elapsed();
  switch (mode_) {
    case 0:
      return elapsed >= initial_;
    case 1:
      return !triggered_ || elapsed >= initial_;
    case 2:
      return elapsed % initial_ != initial_ - 1u;
    case 3:
      // An odd count gives the extra tick to the high half: 5 is high for 3 ticks and low for 2.
      return elapsed % initial_ < (initial_ + 1) / 2;
    default:  // 4 and 5: low for the one tick at the terminal count
      return !(Counting() && elapsed == initial_);
  }
}

std::uint8_t Timer2::Status() const {
  return static_cast<std::uint8_t>((Output() ? 0x80 : 0) | (nullCount_ ? 0x40 : 0) | access_ << 4 |
                                   mode_ << 1 | (bcd_ ? 1 : 0));
}

void Timer2::Load(std::uint32_t count) {
  if (bcd_) count = FromBcd(count);
  // Zero stands for the full range, which also keeps the modulo operations on initial_ from
  // dividing by zero.
  initial_ = count == 0 ? Modulus() : count;
  accumulated_ = 0;
  resumedAt_ = TickIndex();
  triggered_ = !TriggeredByGate(mode_);
  nullCount_ = false;
}

void Timer2::SetGate(bool on) {
  bool was = Gate();
  accumulated_ = Elapsed();
  resumedAt_ = TickIndex();
  control61_ = static_cast<std::uint8_t>(on ? control61_ | 0x01 : control61_ & ~0x01);
  // Only a rising edge restarts the count; writing the gate bit as 1 again leaves it running
  // undisturbed, and modes 0 and 4 resume where they paused.
  if (on && !was && RestartsOnGateEdge(mode_)) {
    accumulated_ = 0;
    triggered_ = true;
  }
}

void Timer2::WriteControl(std::uint8_t value) {
  unsigned channel = value >> 6;
  if (channel == 3) {  // read-back: bit 3 selects channel 2, bits 5 and 4 are active low
    if (value & 0x08) {
      // A value already latched is kept until it is read, so a repeated latch command does not
      // refresh it.
      if (!(value & 0x20) && !latchedCount_) latchedCount_ = Count();
      if (!(value & 0x10) && !latchedStatus_) latchedStatus_ = Status();
    }
    return;
  }
  if (channel != 2) return;  // channels 0 and 1 are not modelled
  unsigned access = value >> 4 & 3;
  if (access == 0) {  // counter latch command
    if (!latchedCount_) latchedCount_ = Count();
    return;
  }
  // A new mode takes effect at once; the counting element keeps counting
  // from where it is until a new count is written.
  accumulated_ = Elapsed();
  resumedAt_ = TickIndex();
  access_ = access;
  mode_ = value >> 1 & 7;
  if (mode_ > 5) mode_ -= 4;  // 6 and 7 are modes 2 and 3
  bcd_ = (value & 1) != 0;
  // Going from binary to BCD can leave a start count such as 65536 beyond the four-digit range; it
  // is cut to 10000.
  if (initial_ > Modulus()) initial_ = Modulus();
  writeHighNext_ = false;
  readHighNext_ = false;
  latchedCount_.reset();
  latchedStatus_.reset();
  nullCount_ = true;
}

void Timer2::WriteData(std::uint8_t value) {
  if (access_ == 1) {
    Load(value);
  } else if (access_ == 2) {
    Load(static_cast<std::uint32_t>(value) << 8);
  } else if (!writeHighNext_) {
    // The low byte only waits here; the old count keeps running until the high byte completes the
    // pair.
    lowWritten_ = value;
    writeHighNext_ = true;
  } else {
    writeHighNext_ = false;
    Load(lowWritten_ | static_cast<std::uint32_t>(value) << 8);
  }
}

std::uint8_t Timer2::ReadData() {
  // A latched status goes out before any count and does not disturb the low/high byte order.
  if (latchedStatus_) {
    std::uint8_t status = *latchedStatus_;
    latchedStatus_.reset();
    return status;
  }
  bool high = access_ == 2 || (access_ == 3 && readHighNext_);
  std::uint16_t count = latchedCount_ ? *latchedCount_ : Count();
  std::uint8_t value = static_cast<std::uint8_t>(high ? count >> 8 : count);
  // If the count is 0x0100 at the low read and 0x00FF by the high read, the saved high byte still
  // yields 0x0100, not 0x0000.
  if (access_ == 3 && !latchedCount_ && !tornReads_) {
    if (!high) highWithLow_ = static_cast<std::uint8_t>(count >> 8);
    if (high) value = highWithLow_;
  }
  if (access_ == 3) readHighNext_ = !readHighNext_;
  // In low-then-high access the latch must outlive the low read, so that both bytes come from the
  // same count.
  if (access_ != 3 || high) latchedCount_.reset();
  return value;
}

std::uint32_t Timer2::PortIn(std::uint16_t port, unsigned) {
  if (port == 0x42) return ReadData();
  if (port == 0x61) {
    // Bit 4 toggles with each memory refresh request, every 15.085 us.
    bool refresh = (clock_.Now() / 15085u) % 2 != 0;
    return (control61_ & 0x0Fu) | (refresh ? 0x10u : 0u) | (Output() ? 0x20u : 0u);
  }
  return 0xFF;  // the control register cannot be read
}

void Timer2::PortOut(std::uint16_t port, std::uint32_t value, unsigned) {
  std::uint8_t byte = static_cast<std::uint8_t>(value);
  if (port == 0x42) {
    WriteData(byte);
  } else if (port == 0x43) {
    WriteControl(byte);
  } else if (port == 0x61) {
    // Must run before control61_ is overwritten: it compares against the old gate bit to bank
    // ticks and detect the edge.
    SetGate((byte & 0x01) != 0);
    control61_ = byte & 0x0F;
  }
}

// [timer]
//   present = true     channel 2 and port 0x61 answer (else the ports float)
//   stuck = false      the timer's input clock never ticks
//   torn_reads = false on-the-fly reads may tear between low and high byte
Timer2* AttachTimer(Machine& machine) {
  bool present = true, stuck = false, torn = false;
  if (auto section = machine.profile().Root().Table("timer")) {
    present = section->Bool("present", true);
    stuck = section->Bool("stuck", false);
    torn = section->Bool("torn_reads", false);
  }
  // An absent timer claims no ports and yields null, which callers have to allow for.
  if (!present) return nullptr;
  auto& timer = machine.Add(std::make_unique<Timer2>(machine.clock(), stuck, torn));
  machine.ports().Claim(0x42, 0x43, &timer);
  machine.ports().Claim(0x61, 0x61, &timer);
  return &timer;
}

}  // namespace vpc
