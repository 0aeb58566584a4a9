// Processor instructions the probes use directly.
#pragma once

#include <cstdint>

struct CpuidResult {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Reads the 32-bit flags, inverts `bit`, writes them back and reads them again;
// true when the bit changed. The flags as first read are restored afterwards.
bool FlagsBitToggles(unsigned bit);

// The identification instruction with EAX = function on entry.
CpuidResult Cpuid(std::uint32_t function);

// The time-stamp counter.
std::uint64_t ReadTimeStampCounter();

// `passes` passes of: bit-scan-forward of a register holding only bit 31, a
// decrement of the pass counter and a conditional jump back while not zero.
void RunBitScanLoop(std::uint32_t passes);

// Maskable interrupts off (CLI) and on (STI).
void DisableInterrupts();
void EnableInterrupts();
