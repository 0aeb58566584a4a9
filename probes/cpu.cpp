/*
 * Identifies the processor through CPUID, estimates its clock and adds one line to the report.
 * ReportCpu drives it: DetectCpu fills State().CpuInfo, whose family then selects how the clock is
 * measured, and CpuLine turns both into text. Families 3 to 5 time a bit-scan loop of known cost,
 * later ones compare the time-stamp counter with elapsed timer ticks. Both ways program channel 2
 * of the timer chip, so they share its count and cannot be interleaved. A clock of 0 stands for
 * "not measured" throughout.
 */
#include "probes/cpu.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/ports.h"
#include "platform/processor.h"
#include "report/lines.h"

namespace hminfo {

namespace {

// The PC timer runs at about 1.19318 MHz, which makes 119318 ticks in 100000 microseconds.
constexpr double kTicksPer100000Us = 119318.0;
constexpr int kFixedLoopReadings = 10;
// 500 ticks are about 419 microseconds.
constexpr std::uint16_t kMinimumTimerTicks = 500;
constexpr int kMostTscReadings = 20;
constexpr double kAveragingDivisor = 3.0;
// The timer read costs a few microseconds, so even a stopped timer is given
// up on well after 500 ticks would have passed on a running one.
constexpr long kMostTimerReads = 100000;

// Nearest integer, halves to even, held in the signed 32-bit range.
std::int32_t Round(double value) {
  double rounded = std::nearbyint(value);
  // Written as a negated comparison so that NaN, which compares false, also gives 0. Values at or
  // below the lower limit become 0 too, whereas those above the upper limit are clamped.
  if (!(rounded > std::numeric_limits<std::int32_t>::min())) return 0;
  if (rounded > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

// The four bytes of a register, lowest first.
std::string RegisterText(std::uint32_t value) {
  std::string text(4, ' ');
  // For example 0x756E6547 gives the bytes 47 65 6E 75, the text "Genu".
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(value >> (8 * i));
  return text;
}

void StartTimer2Access() {
  PortOutByte(0x43, 0xB8);  // channel 2, low then high byte, mode 4, binary
  // The other bits of port 0x61 belong to other functions, so they are read and written back
  // unchanged.
  PortOutByte(0x61, static_cast<std::uint8_t>(PortInByte(0x61) | 0x01));  // gate on
}

std::uint16_t NegatedTimer2Count() {
  // The chip hands out the low byte first, as the control word 0xB8 set it up, so the order of
  // these two reads matters.
  std::uint8_t low = PortInByte(0x42);
  std::uint8_t high = PortInByte(0x42);
  // The channel counts down, so the negated count grows with time. After a load of 65536, a count
  // of 0xFF00 gives 0x0100, or 256 ticks elapsed.
  return static_cast<std::uint16_t>(0u - (static_cast<unsigned>(high) << 8 | low));
}

}  // namespace

void DetectCpu() {
  // Cleared first, so that each early return below leaves a default record instead of an earlier
  // result.
  State().CpuInfo = CpuRecord{};
  if (!FlagsBitToggles(18)) return;  // a 386
  if (!FlagsBitToggles(21)) return;  // a 486 without the identification instruction
  if (Cpuid(0).eax < 1) return;
  // The signature packs four fields: 0x0673 gives stepping 3, model 7, family 6 and type 0.
  std::uint32_t signature = Cpuid(1).eax;
  State().CpuInfo.stepping = static_cast<std::uint8_t>(signature & 0xF);
  State().CpuInfo.model = static_cast<std::uint8_t>(signature >> 4 & 0xF);
  State().CpuInfo.family = static_cast<std::uint16_t>(signature >> 8 & 0xF);
  State().CpuInfo.processorType = static_cast<std::uint16_t>(signature >> 12 & 0x3);
  CpuidResult vendor = Cpuid(0);
  // The vendor text lies in EBX, EDX, ECX in that order, not in the order of the register names.
  State().CpuInfo.vendor =
      RegisterText(vendor.ebx) + RegisterText(vendor.edx) + RegisterText(vendor.ecx);
  State().CpuInfo.hasCpuid = true;
  CpuidResult cache = Cpuid(2);
  State().CpuInfo.cacheDescriptors[0] = RegisterText(cache.eax);
  State().CpuInfo.cacheDescriptors[1] = RegisterText(cache.ebx);
  State().CpuInfo.cacheDescriptors[2] = RegisterText(cache.ecx);
  State().CpuInfo.cacheDescriptors[3] = RegisterText(cache.edx);
}

std::uint16_t TimeBitScanLoop() {
  StartTimer2Access();
  PortOutByte(0x42, 0x00);  // count 65536: low byte, then high byte
  PortOutByte(0x42, 0x00);
  RunBitScanLoop(kTimingLoopPasses);
  // The result has 16 bits, so a loop lasting longer than 65536 ticks, about 55 milliseconds,
  // would wrap to a small number.
  return NegatedTimer2Count();
}

// Loads no new count, so a single value means nothing by itself; TakeTscReading uses the
// difference between two.
std::uint16_t ReadTimer2() {
  StartTimer2Access();
  return NegatedTimer2Count();
}

std::int32_t TicksToMicroseconds(std::int32_t ticks) {
  // Tick counts above 21474 would overflow 32 bits when multiplied.
  return Round(static_cast<double>(static_cast<std::int64_t>(ticks) * 100000) / kTicksPer100000Us);
}

std::int32_t FixedLoopClock(std::uint16_t family, std::uint16_t smallestTicks) {
  std::int32_t microseconds = TicksToMicroseconds(smallestTicks);
  // The family indexes LoopClocks, so the limit of 20 must be checked before the access below.
  if (microseconds == 0 || family > 20) return 0;  // no time measured: no clock
  // Clock cycles divided by microseconds are megahertz directly.
  return Round(static_cast<double>(LoopClocks[family] * kTimingLoopPasses) / microseconds);
}

std::int32_t MeasureFixedLoopClock(std::uint16_t family) {
  std::uint16_t smallest = 0xFFFF;
  for (int i = 0; i < kFixedLoopReadings; ++i) {
    std::uint16_t ticks = TimeBitScanLoop();
    // Interrupts can only lengthen a run, so the shortest of the ten is the closest to the true
    // loop time.
    if (ticks < smallest) smallest = ticks;
  }
  return FixedLoopClock(family, smallest);
}

std::int32_t ReadingFromCounts(std::int32_t cycles, std::uint16_t ticks) {
  std::int32_t microseconds = TicksToMicroseconds(ticks);
  if (microseconds == 0) return 0;
  // For example 188550 cycles in 500 ticks, rounded to 419 microseconds, give 450 MHz.
  return Round(static_cast<double>(cycles) / microseconds);
}

TscReading TakeTscReading() {
  std::uint16_t a = ReadTimer2();
  std::uint16_t b = ReadTimer2();
  // Ports that read 0xFF give a count of 0xFFFF, which negated is 1.
  if (a == 1 && b == 1) return {false, 0};  // the ports float: no timer
  std::uint32_t start = static_cast<std::uint32_t>(ReadTimeStampCounter());
  std::uint16_t ticks = 0;
  for (long reads = 0; reads < kMostTimerReads; ++reads) {
    // The cast to 16 bits keeps the difference right across a wrap: from 65500 to 464 is 500
    // ticks.
    ticks = static_cast<std::uint16_t>(ReadTimer2() - a);
    if (ticks >= kMinimumTimerTicks) break;
  }
  if (ticks < kMinimumTimerTicks) return {false, 0};  // a timer that does not advance
  std::uint32_t end = static_cast<std::uint32_t>(ReadTimeStampCounter());
  // Only the low halves of the counter are kept; the unsigned subtraction stays right when they
  // wrap once in between.
  return {true, ReadingFromCounts(static_cast<std::int32_t>(end - start), ticks)};
}

// Averages the last three readings until one of them lies within 1 MHz of the mean, at most 20
// passes. The missing readings count as 0 at first: a steady 166 gives means of 55, 111 and then
// 166, where it stops.
std::int32_t AverageTscReadings(const std::function<TscReading()>& takeReading) {
  std::int32_t current = 0, before = 0, twoBack = 0, mean = 0;
  for (int pass = 1;; ++pass) {
    twoBack = before;
    before = current;
    TscReading reading = takeReading();
    if (!reading.timerRunning) {
      // The zero reading ends the loop through the test below, and 0 is returned whatever earlier
      // passes measured.
      current = 0;
      mean = 0;
    } else {
      current = reading.mhz;
      mean = Round((static_cast<double>(current) + before + twoBack) / kAveragingDivisor);
      // An integer division: a mean of 450 becomes 456. The tests below compare the readings with
      // this raised value.
      if (mean > 200) mean += mean / 70;
    }
    if (pass >= kMostTscReadings || std::abs(current - mean) < 2 || current == 0 ||
        std::abs(before - mean) < 2 || std::abs(twoBack - mean) < 2)
      return mean;
  }
}

// An empty result means that the vendor or model is not in the tables; CpuLine then prints no
// name.
std::string CpuName(const CpuRecord& info) {
  if (info.vendor == "GenuineIntel") {
    if (info.family == 5) return info.model > 2 ? "Pentium MMX" : "Pentium";
    if (info.family == 6) {
      if (info.model == 1) return "Pentium Pro";
      if (info.model >= 3 && info.model <= 6) return "Pentium II";
      if (info.model == 7 || info.model == 8) return "Pentium III";
      return "";
    }
    // Builds names such as "486" from family 4.
    return IntToText(info.family) + "86";
  }
  if (info.vendor == "AuthenticAMD") {
    if (info.family == 5) {
      if (info.model >= 1 && info.model <= 5) return "K5";
      if (info.model == 6 || info.model == 7) return "K6";
      if (info.model == 8) return "K6-2";
      if (info.model == 9) return "K6-3";
      return "";
    }
    if (info.family == 6) return "Athlon K7";
    return "AMD type " + IntToText(info.family);
  }
  return "";
}

std::string CacheSizeText(const CpuRecord& info) {
  static const struct {
    char key;
    const char* size;
  } kSizes[] = {{'\x40', "0K"}, {'\x41', "128K"}, {'\x42', "256K"}, {'\x43', "512K"},
                {'\x44', "1M"}, {'\x45', "2M"},   {'\x46', "4M"}};
  std::string bytes = info.cacheDescriptors[0] + info.cacheDescriptors[1] +
                      info.cacheDescriptors[2] + info.cacheDescriptors[3];
  // A single blank marks that no known descriptor was found; CpuLine tests for exactly this value.
  std::string size = " ";
  // The rows ascend in size, so with both 0x41 and 0x43 present the result is "512K".
  for (const auto& row : kSizes)
    if (bytes.find(row.key) != std::string::npos) size = row.size;  // the last row found wins
  return size;
}

std::string CpuLine(const CpuRecord& info, std::int32_t clock) {
  if (info.vendor == "AuthenticAMD") clock = 0;  // no clock is shown for AMD processors
  std::string line = "CPU: " + CpuName(info);
  if (clock > 0) line += " ~" + IntToText(clock) + "MHz";
  if (info.processorType == 1) line += " Overdrive";
  if (info.processorType == 2) line += " 2nd CPU";
  if (info.hasCpuid) {
    std::string size = CacheSizeText(info);
    if (size != " ") line += " " + size + "b cache";
    line += " (Model " + IntToText(info.model) + ", Stepping " + IntToText(info.stepping) + ", \"" +
            info.vendor + "\")";
  }
  return line;
}

void ReportCpu() {
  DetectCpu();
  std::int32_t clock = 0;
  // DetectCpu must have run by now, since the family it stored makes the choice. A family below 3
  // keeps the clock at 0, and the line then shows none.
  if (State().CpuInfo.family >= 3 && State().CpuInfo.family <= 5)
    clock = MeasureFixedLoopClock(State().CpuInfo.family);
  else if (State().CpuInfo.family >= 6)
    clock = AverageTscReadings(TakeTscReading);
  AddLine(CpuLine(State().CpuInfo, clock));
}

}  // namespace hminfo
