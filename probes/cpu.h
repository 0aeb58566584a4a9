// Processor identification and clock measurement: one report line naming the
// processor, its clock in MHz, its second-level cache and its identity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "report/state.h"

namespace hminfo {

// Processor clocks of one timing-loop pass, by family 0 to 20.
inline constexpr std::uint16_t LoopClocks[21] = {0,  0,  0,  115, 48, 43, 38, 38, 38, 38, 38,
                                                 38, 38, 38, 38,  38, 38, 38, 38, 38, 38};
inline constexpr std::uint32_t kTimingLoopPasses = 1500;

void ReportCpu();
void DetectCpu();
// Ticks of timer channel 2 that 1500 passes of the bit-scan loop take.
std::uint16_t TimeBitScanLoop();
// The negated count of timer channel 2: grows as time passes.
std::uint16_t ReadTimer2();

// Rounded microseconds of a tick count of the 1.193182 MHz timer.
std::int32_t TicksToMicroseconds(std::int32_t ticks);

// Families 3 to 5: the clock from the smallest tick count of the fixed loop;
// 0 when no time passed.
std::int32_t FixedLoopClock(std::uint16_t family, std::uint16_t smallestTicks);
std::int32_t MeasureFixedLoopClock(std::uint16_t family);

// Families 6 and above: one reading of the time-stamp counter over at least
// 500 timer ticks.
struct TscReading {
  bool timerRunning = true;
  std::int32_t mhz = 0;
};
// The reading of `cycles` counted over `ticks` timer ticks.
std::int32_t ReadingFromCounts(std::int32_t cycles, std::uint16_t ticks);
TscReading TakeTscReading();
// Takes readings until three agree with their mean or 20 were taken; the
// corrected mean of the last three.
std::int32_t AverageTscReadings(const std::function<TscReading()>& takeReading);

// Parts of the line.
std::string CpuName(const CpuRecord& info);
std::string CacheSizeText(const CpuRecord& info);
std::string CpuLine(const CpuRecord& info, std::int32_t clock);

}  // namespace hminfo
