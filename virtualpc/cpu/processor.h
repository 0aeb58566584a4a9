// The processor: which flags bits can be toggled (a 386 cannot toggle bit 18,
// AC; a 486 without the identification instruction cannot toggle bit 21, ID),
// the identification leaves, the time-stamp counter and the bit-scan timing
// loop. The counter and the loop run at the processor's clock rate on the
// machine's virtual clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/processor.h"
#include "virtualpc/core/machine.h"

namespace vpc {

struct ProcessorSettings {
  // Flags bits that software can change; the others read back as they were.
  std::uint32_t writableFlags = 0;
  // Identification leaves by function number; empty without the instruction.
  std::map<std::uint32_t, CpuidResult> leaves;
  std::uint64_t clockHz = 400000000;
  // Clocks one pass of the bit-scan loop takes (bit-scan, decrement, jump).
  std::uint32_t loopClocks = 38;
};

// Flags bits 18 (AC, from the 486 on) and 21 (ID, processors with CPUID).
inline constexpr std::uint32_t kFlagsAc = 1u << 18;
inline constexpr std::uint32_t kFlagsId = 1u << 21;
inline constexpr std::uint32_t kFlagsIf = 1u << 9;
// The flags a 386 lets software change: CF, PF, AF, ZF, SF, TF, IF, DF, OF,
// IOPL, NT, RF, VM.
inline constexpr std::uint32_t kFlags386 = 0x00037FD5;

// The clocks one pass of the bit-scan loop takes on a family, as the chips
// do it: 386 115, 486 48, Pentium 43, P6 and later 38.
std::uint32_t DefaultLoopClocks(unsigned family);

class Processor : public Device {
 public:
  Processor(Clock& clock, ProcessorSettings settings);

  // Inverts `bit` of the flags, reads them back and restores them.
  bool FlagsBitToggles(unsigned bit);
  // A function above the highest one answers with the highest standard
  // leaf's values, as Intel processors do; without any leaf all zero.
  CpuidResult Cpuid(std::uint32_t function) const;
  // Cycles since power-on at the processor's clock rate.
  std::uint64_t TimeStampCounter() const;
  // Advances the virtual clock by the time the loop takes.
  void RunBitScanLoop(std::uint32_t passes);
  void SetInterruptsEnabled(bool on);
  bool InterruptsEnabled() const { return (flags_ & kFlagsIf) != 0; }

  const ProcessorSettings& settings() const { return settings_; }

 private:
  Clock& clock_;
  ProcessorSettings settings_;
  std::uint32_t flags_ = 0x00000202;  // bit 1 always set, interrupts on
};

// The leaves of a "leaf subleaf: eax=... ebx=... ecx=... edx=..." listing, as
// captured from real processors ("#" comments; "0x" before the numbers and
// "CPU n:" headings as `cpuid -r` prints them, of which the first
// processor's leaves count). A leaf listed again keeps its first values;
// subleaves other than 0 are ignored. False with a message naming the line
// when a line is malformed.
bool ParseCpuidListing(const std::string& text, std::map<std::uint32_t, CpuidResult>& leaves,
                       std::string& error);

// Packs up to 15 leaf-2 descriptor bytes after the repeat count 0x01: EAX
// bytes 1 to 3, then EBX, ECX and EDX, each lowest byte first.
CpuidResult PackCacheDescriptors(const std::uint8_t* bytes, std::size_t count);

}  // namespace vpc
