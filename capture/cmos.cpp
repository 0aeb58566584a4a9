// CMOS and the clock without disturbing the running kernel: bytes 14 to 127
// through /dev/nvram and the clock through /dev/rtc (the kernel reads both
// under its own lock); ports 0x70/0x71 only on a host that has neither, and
// never register C, whose read clears the RTC's pending interrupt flags.
// Without either the CMOS is left out. The DOS date and time are pinned to
// the clock the RTC held.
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

// The RTC's time: /dev/rtc's RTC_RD_TIME, else the date and time files of
// the kernel's RTC driver in sysfs ("2002-03-04", "05:06:20").
std::optional<std::tm> RtcTime(const Host& host, std::string& source, std::string& why) {
  std::tm tm{};
  if (auto clock = host.RtcDevice(why)) {
    tm.tm_year = (*clock)[0];
    tm.tm_mon = (*clock)[1];
    tm.tm_mday = (*clock)[2];
    tm.tm_hour = (*clock)[3];
    tm.tm_min = (*clock)[4];
    tm.tm_sec = (*clock)[5];
    source = "/dev/rtc";
  } else {
    auto date = host.ReadLine("/sys/class/rtc/rtc0/date");
    auto time = host.ReadLine("/sys/class/rtc/rtc0/time");
    if (!date || !time) {
      why += "; " + host.Unreadable(date ? "/sys/class/rtc/rtc0/time" : "/sys/class/rtc/rtc0/date");
      return std::nullopt;
    }
    if (std::sscanf(date->c_str(), "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3 ||
        std::sscanf(time->c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3) {
      why += "; /sys/class/rtc/rtc0: not a date and time";
      return std::nullopt;
    }
    source = "the kernel's RTC (/sys/class/rtc/rtc0)";
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::tm normal = tm;
  if (timegm(&normal) == -1) {
    why = source + ": not a date and time";
    return std::nullopt;
  }
  return normal;  // with its day of the week
}

// The fields of the CMOS that the nvram driver shows decoded in
// /proc/driver/nvram, read under the kernel's lock even where /dev/nvram
// refuses a CMOS whose checksum is bad (QEMU never sets it): the floppy and
// hard disk types, the equipment byte's floppies, display and coprocessor,
// base and extended memory. Every other byte stays zero.
std::optional<Cmos> FromProcNvram(const Host& host, std::string& why) {
  auto text = host.ReadFile("/proc/driver/nvram");
  if (!text) {
    why = host.Unreadable("/proc/driver/nvram");
    return std::nullopt;
  }
  Cmos cmos{};
  int fields = 0;
  auto floppyType = [](std::string_view name) -> int {
    const char* names[] = {"none",       "5.25'' 360k", "5.25'' 1.2M",
                           "3.5'' 720k", "3.5'' 1.44M", "3.5'' 2.88M"};
    for (int type = 0; type < 6; ++type)
      if (name == names[type]) return type;
    return static_cast<int>(ParseNumber(name.substr(0, name.find(' '))).value_or(0) & 0x0F);
  };
  auto diskType = [&](std::string_view value, int nibbleShift, std::size_t extended) {
    if (value == "none") return;
    const auto type = ParseNumber(value, 16).value_or(0);
    cmos[0x12] |= static_cast<std::uint8_t>((type < 0x0F ? type : 0x0F) << nibbleShift);
    if (type >= 0x0F) cmos[extended] = static_cast<std::uint8_t>(type);
  };
  auto word = [&](std::size_t at, std::uint64_t value) {
    cmos[at] = static_cast<std::uint8_t>(value);
    cmos[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  for (std::string_view line : Lines(*text)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    ++fields;
    if (key == "# floppies") {
      const auto count = ParseNumber(value).value_or(0);
      if (count > 0) cmos[0x14] |= static_cast<std::uint8_t>(0x01 | ((count - 1) & 3) << 6);
    } else if (key == "Floppy 0 type") {
      cmos[0x10] |= static_cast<std::uint8_t>(floppyType(value) << 4);
    } else if (key == "Floppy 1 type") {
      cmos[0x10] |= static_cast<std::uint8_t>(floppyType(value));
    } else if (key == "HD 0 type") {
      diskType(value, 4, 0x19);
    } else if (key == "HD 1 type") {
      diskType(value, 0, 0x1A);
    } else if (key == "DOS base memory") {
      word(0x15, ParseNumber(value.substr(0, value.find(' '))).value_or(0));
    } else if (key == "Extended memory") {
      unsigned long configured = 0, tested = 0;
      if (std::sscanf(std::string(value).c_str(), "%lu kB (configured), %lu kB (tested)",
                      &configured, &tested) == 2) {
        word(0x17, configured);
        word(0x30, tested);
      }
    } else if (key == "Gfx adapter") {
      const int kind = value.rfind("CGA (40", 0) == 0   ? 1
                       : value.rfind("CGA (80", 0) == 0 ? 2
                       : value.rfind("mono", 0) == 0    ? 3
                                                        : 0;
      cmos[0x14] |= static_cast<std::uint8_t>(kind << 4);
    } else if (key == "FPU") {
      if (value == "installed") cmos[0x14] |= 0x02;
    } else {
      --fields;
    }
  }
  if (fields == 0) {
    why = "/proc/driver/nvram: no CMOS fields";
    return std::nullopt;
  }
  return cmos;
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
  std::string source, clockSource, why;
  std::optional<std::tm> rtc;
  const bool nvramExists = host.Exists("/dev/nvram");
  const bool rtcExists = host.Exists("/dev/rtc0") || host.Exists("/dev/rtc");
  if (nvramExists || rtcExists || !host.IsLive()) {
    auto nvram = host.ReadFile("/dev/nvram", 114);
    rtc = RtcTime(host, clockSource, why);
    if (nvram && nvram->size() == 114) {
      for (std::size_t i = 0; i < nvram->size(); ++i)
        cmos[14 + i] = static_cast<std::uint8_t>((*nvram)[i]);
      if (rtc) SetClock(cmos, *rtc);
      cmos[0x32] = (*nvram)[0x32 - 14];
      source = "CMOS bytes 14 to 127 from /dev/nvram; " +
               (rtc ? "the clock (0-9) from " + clockSource +
                          " and the status\nregisters (10-13) as a BIOS leaves them"
                    : std::string("no clock (bytes 0-13 are zeros)"));
      facts.cmosCaptured = true;
      draft.Used("CMOS from /dev/nvram");
    } else {
      const std::string nvramWhy =
          nvram ? std::string("/dev/nvram: short read") : host.Unreadable("/dev/nvram");
      std::string procWhy;
      if (auto decoded = FromProcNvram(host, procWhy)) {
        cmos = *decoded;
        if (rtc) SetClock(cmos, *rtc);
        source = "CMOS fields as the nvram driver decodes them in /proc/driver/nvram (" + nvramWhy +
                 "):\nfloppy and hard disk types, the equipment byte, base and extended memory; "
                 "the\nother bytes are zeros" +
                 (rtc ? ", but for the clock (0-9) from " + clockSource +
                            " and the status registers\n(10-13) as a BIOS leaves them"
                      : std::string());
        facts.cmosCaptured = true;
        draft.Used("CMOS from /proc/driver/nvram (" + nvramWhy + ")");
      } else {
        draft.Missing("CMOS (" + nvramWhy + "; " + procWhy +
                      "): the virtual PC's CMOS stays blank (no floppy or hard disk types).");
      }
    }
    if (rtc)
      draft.Used("the clock from " + clockSource);
    else
      draft.Missing("the clock (" + why + "): the DOS date and time are the run's.");
  } else if (auto ports = host.CmosByPorts(why)) {
    cmos = *ports;
    source =
        "The CMOS bytes as read through ports 0x70/0x71 (no /dev/nvram, no /dev/rtc);\n"
        "register C (0x0C) is left unread as 0: its read clears pending RTC interrupts";
    facts.cmosCaptured = true;
    draft.Used("CMOS and the clock from ports 0x70/0x71 (no /dev/nvram, no /dev/rtc)");
  } else {
    draft.Missing("CMOS and the clock (no /dev/nvram, no /dev/rtc; " + why +
                  "): the virtual PC's CMOS stays blank and the DOS date and time are the run's.");
  }
  std::optional<std::tm> clock = rtc;
  if (facts.cmosCaptured) {
    draft.files["cmos.hex"] = HexDump(cmos, source);
    draft.Add(source + ".", "[cmos]\nfile = \"cmos.hex\"\n");
    clock = ClockOf(cmos);
    clockSource = "the CMOS";
  }
  if (clock) {
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &*clock);
    std::strftime(time, sizeof time, "%H:%M:%S", &*clock);
    draft.Add(
        "The clock as " + clockSource + " held it at capture time, pinned so that\nreports repeat.",
        std::string("[dos]\ndate = \"") + date + "\"\ntime = \"" + time + "\"\n");
  }
}

}  // namespace capture
