// CMOS: the 128 bytes through ports 0x70/0x71 where the host allows it, else
// /dev/nvram (bytes 14 to 127) with the clock of the kernel's RTC, else
// values made up from what the kernel knows. The DOS date and time are
// pinned to the clock the CMOS held.
#include <cstdio>
#include <ctime>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

using Cmos = std::array<std::uint8_t, 128>;

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

int FromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

// The status registers as a BIOS leaves them: 32.768 kHz divider and 1 kHz
// rate (A), 24-hour BCD (B), nothing pending (C), battery good (D).
void SetClock(Cmos& cmos, const std::tm& time) {
  cmos[0x00] = Bcd(time.tm_sec);
  cmos[0x02] = Bcd(time.tm_min);
  cmos[0x04] = Bcd(time.tm_hour);
  cmos[0x06] = Bcd(time.tm_wday + 1);
  cmos[0x07] = Bcd(time.tm_mday);
  cmos[0x08] = Bcd(time.tm_mon + 1);
  cmos[0x09] = Bcd(time.tm_year % 100);
  cmos[0x0A] = 0x26;
  cmos[0x0B] = 0x02;
  cmos[0x0C] = 0x00;
  cmos[0x0D] = 0x80;
  cmos[0x32] = Bcd(19 + time.tm_year / 100);
}

// The kernel's RTC ("2002-03-04", "05:06:20"), read as the CMOS clock.
std::optional<std::tm> RtcTime(const Host& host) {
  auto date = host.ReadLine("/sys/class/rtc/rtc0/date");
  auto time = host.ReadLine("/sys/class/rtc/rtc0/time");
  std::tm tm{};
  if (!date || !time ||
      std::sscanf(date->c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3 ||
      std::sscanf(time->c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::tm normal = tm;
  if (timegm(&normal) == -1) return std::nullopt;
  return normal;  // with its day of the week
}

void SetChecksum(Cmos& cmos) {
  unsigned sum = 0;
  for (int i = 0x10; i <= 0x2D; ++i) sum += cmos[i];
  cmos[0x2E] = static_cast<std::uint8_t>(sum >> 8);
  cmos[0x2F] = static_cast<std::uint8_t>(sum);
}

// The clock the CMOS holds, as DOS would take it at boot.
std::optional<std::tm> ClockOf(const Cmos& cmos) {
  const bool binary = cmos[0x0B] & 0x04, twentyFour = cmos[0x0B] & 0x02;
  auto value = [&](int index) {
    std::uint8_t raw = cmos[index];
    if (index == 0x04) raw &= 0x7F;
    return binary ? raw : FromBcd(raw);
  };
  std::tm tm{};
  tm.tm_sec = value(0x00);
  tm.tm_min = value(0x02);
  tm.tm_hour = value(0x04);
  if (!twentyFour) tm.tm_hour = tm.tm_hour % 12 + ((cmos[0x04] & 0x80) ? 12 : 0);
  tm.tm_mday = value(0x07);
  tm.tm_mon = value(0x08) - 1;
  int year = value(0x09);
  int century = FromBcd(cmos[0x32]);
  if (century != 19 && century != 20) century = year < 80 ? 20 : 19;
  tm.tm_year = century * 100 + year - 1900;
  if (tm.tm_sec > 59 || tm.tm_min > 59 || tm.tm_hour > 23 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
      tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_year < 80 || tm.tm_year > 199)
    return std::nullopt;
  return tm;
}

std::string HexDump(const Cmos& cmos, const std::string& heading) {
  std::string out;
  for (std::string_view line : Lines(heading)) out += "# " + std::string(line) + "\n";
  for (int row = 0; row < 128; row += 16) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x:", row);
    out += text;
    for (int i = row; i < row + 16; ++i) {
      std::snprintf(text, sizeof text, " %02x", cmos[i]);
      out += text;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

void CaptureCmos(const Host& host, Draft& draft, CaptureFacts& facts) {
  Cmos cmos{};
  std::string source;
  if (auto ports = host.CmosByPorts()) {
    cmos = *ports;
    source = "The 128 CMOS bytes as read through ports 0x70/0x71";
    facts.cmosCaptured = true;
  } else if (auto nvram = host.ReadFile("/dev/nvram", 114); nvram && nvram->size() == 114) {
    for (std::size_t i = 0; i < nvram->size(); ++i)
      cmos[14 + i] = static_cast<std::uint8_t>((*nvram)[i]);
    auto rtc = RtcTime(host);
    if (rtc) SetClock(cmos, *rtc);
    cmos[0x32] = (*nvram)[0x32 - 14];
    source = std::string("CMOS bytes 14 to 127 from /dev/nvram; ") +
             (rtc ? "the clock (0-9) from the kernel's RTC and the status\n"
                    "registers (10-13) as a BIOS leaves them"
                  : "no clock (bytes 0-13 are zeros)");
    facts.cmosCaptured = true;
  } else {
    // Made up: the clock, the base and extended memory words and their
    // checksum; no floppy and no hard disk types.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    auto rtc = RtcTime(host);
    SetClock(cmos, rtc ? *rtc : tm);
    const std::uint64_t extended = std::min<std::uint64_t>(facts.extendedKb, 65535);
    cmos[0x15] = 0x80;  // 640 KB base memory
    cmos[0x16] = 0x02;
    cmos[0x17] = cmos[0x30] = static_cast<std::uint8_t>(extended);
    cmos[0x18] = cmos[0x31] = static_cast<std::uint8_t>(extended >> 8);
    SetChecksum(cmos);
    source = std::string("CMOS made up (no port access, no /dev/nvram): the clock from ") +
             (rtc ? "the kernel's RTC" : "the system clock (UTC)") +
             ",\nthe memory words 0x15-0x18 and 0x30-0x31 from the memory map, no floppy\n"
             "or hard disk types";
    draft.missing.push_back(
        "CMOS (no port access, no /dev/nvram): made up from the RTC and memory map");
  }
  draft.files["cmos.hex"] = HexDump(cmos, source);
  std::string block = "[cmos]\nfile = \"cmos.hex\"\n";
  draft.Add(source + ".", block);
  if (auto clock = ClockOf(cmos)) {
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &*clock);
    std::strftime(time, sizeof time, "%H:%M:%S", &*clock);
    draft.Add("The clock as the CMOS held it at capture time, pinned so that reports\nrepeat.",
              std::string("[dos]\ndate = \"") + date + "\"\ntime = \"" + time + "\"\n");
  }
}

}  // namespace capture
