// Timer channel 2 of the 8254 interval timer (data port 0x42, control port
// 0x43) and the system control port 0x61 (bit 0 gates channel 2, bit 1 drives
// the speaker, bit 4 toggles with memory refresh, bit 5 shows channel 2's
// output). The count follows the machine's virtual clock at 1.193182 MHz and
// is worked out when it is read: nothing is done per tick.
//
// A real 8254 read on the fly, without a latch command, can tear: the count
// may borrow between the low and the high byte. The virtual timer takes the
// high byte with the low one, so on-the-fly readers such as the clock
// measurement see whole counts; `tornReads` gives the real chip's behaviour.
#pragma once

#include <cstdint>
#include <optional>

#include "virtualpc/core/machine.h"

namespace vpc {

class Timer2 : public Device, public PortDevice {
 public:
  static constexpr std::uint64_t kInputHz = 1193182;

  // A stuck timer's input clock never ticks.
  Timer2(Clock& clock, bool stuck, bool tornReads = false);

  std::uint32_t PortIn(std::uint16_t port, unsigned width) override;
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override;
  std::string PortOwnerName() const override { return "the timer"; }

  // The counting element as it stands (0 to 65535; BCD-coded in BCD mode).
  std::uint16_t Count() const;
  bool Output() const;
  bool Gate() const { return (control61_ & 0x01) != 0; }
  bool SpeakerData() const { return (control61_ & 0x02) != 0; }
  unsigned Mode() const { return mode_; }
  unsigned AccessMode() const { return access_; }

 private:
  std::uint64_t TickIndex() const;  // input clock ticks since power-on
  std::uint64_t Elapsed() const;    // ticks counted since the count was loaded
  bool Counting() const;
  std::uint32_t Modulus() const { return bcd_ ? 10000u : 65536u; }
  void Load(std::uint32_t count);
  void SetGate(bool on);
  void WriteControl(std::uint8_t value);
  std::uint8_t ReadData();
  void WriteData(std::uint8_t value);
  std::uint8_t Status() const;

  Clock& clock_;
  bool stuck_;
  bool tornReads_;
  unsigned mode_ = 0;    // 0 to 5
  unsigned access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool bcd_ = false;
  std::uint32_t initial_ = 65536;  // 1 to the modulus
  bool nullCount_ = false;         // a count was written but not yet loaded
  bool triggered_ = true;          // modes 1 and 5 count only after a gate edge
  std::uint64_t accumulated_ = 0;  // ticks counted before the last resume
  std::uint64_t resumedAt_ = 0;    // tick index of the last resume
  bool writeHighNext_ = false;
  bool readHighNext_ = false;
  std::uint8_t lowWritten_ = 0;
  std::uint8_t highWithLow_ = 0;  // the high byte taken with an on-the-fly low byte
  std::optional<std::uint16_t> latchedCount_;
  std::optional<std::uint8_t> latchedStatus_;
  std::uint8_t control61_ = 0;  // bits 0 to 3 as last written to port 0x61
};

}  // namespace vpc
