// Memory sizes from the firmware's memory map (e820): the INT 0x15 AX=0xE801
// answer, and the base and extended memory of a BIOS data area or CMOS that
// had to be made up.
#include <algorithm>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {

std::vector<MemoryRange> ReadMemoryMap(const Host& host) {
  std::vector<MemoryRange> map;
  for (const std::string& entry : host.List("/sys/firmware/memmap")) {
    const std::string dir = "/sys/firmware/memmap/" + entry;
    auto start = ParseNumber(host.ReadLine(dir + "/start").value_or(""));
    auto end = ParseNumber(host.ReadLine(dir + "/end").value_or(""));
    auto type = host.ReadLine(dir + "/type");
    if (start && end && type && *end >= *start) map.push_back({*start, *end, *type});
  }
  std::sort(map.begin(), map.end(),
            [](const MemoryRange& a, const MemoryRange& b) { return a.start < b.start; });
  return map;
}

std::uint64_t RamTop(const std::vector<MemoryRange>& map, std::uint64_t from) {
  std::uint64_t top = from;
  for (const MemoryRange& range : map) {
    if (range.type != "System RAM") continue;
    if (range.start <= top && range.end + 1 > top) top = range.end + 1;
  }
  return top;
}

void CaptureMemory(const Host& host, Draft& draft, CaptureFacts& facts) {
  std::vector<MemoryRange> map = ReadMemoryMap(host);
  constexpr std::uint64_t kMb = 1u << 20;
  const std::uint64_t top = RamTop(map, kMb);
  if (map.empty() || top <= kMb) {
    std::string why = "/sys/firmware/memmap: no RAM above 1 MB";
    if (map.empty()) {
      // The entries' files are the kernel's root-only ones: name the first
      // that failed.
      const std::vector<std::string> entries = host.List("/sys/firmware/memmap");
      why = !host.Exists("/sys/firmware/memmap") ? host.Unreadable("/sys/firmware/memmap")
            : entries.empty()                    ? "/sys/firmware/memmap: empty"
                              : host.Unreadable("/sys/firmware/memmap/" + entries[0] + "/start");
      if (why.empty()) why = "/sys/firmware/memmap: no entry with a start, an end and a type";
    }
    if (!facts.cmosCaptured)
      throw Refusal("no memory size: neither the firmware memory map (" + why +
                    ") nor the CMOS could be read");
    draft.Missing("the firmware memory map (" + why +
                  "): INT 0x15 AX=0xE801 answers from the CMOS memory words.");
    return;
  }
  facts.extendedKb = (top - kMb) / 1024;
  // As a BIOS answers it: KB between 1 and 16 MB in AX (and CX), 64 KB blocks
  // from 16 MB to 4 GB in BX (and DX), of the RAM that runs on from 1 MB.
  const std::uint64_t low = (std::min<std::uint64_t>(top, 16 * kMb) - kMb) / 1024;
  const std::uint64_t high =
      top > 16 * kMb ? (std::min<std::uint64_t>(top, 4096 * kMb) - 16 * kMb) / 65536 : 0;
  const std::string ax = Hex(low, 4), bx = std::to_string(high);
  std::string comment =
      "INT 0x15 AX=0xE801 from the memory map (/sys/firmware/memmap): RAM runs on\n"
      "from 1 MB to " +
      Hex(top) +
      "; KB between 1 and 16 MB in AX and CX, 64 KB\n"
      "blocks above 16 MB in BX and DX.";
  std::string body = "[memory]\ne801 = [" + ax + ", " + bx + ", " + ax + ", " + bx + "]\n";
  if (!facts.cmosCaptured) {
    comment += "\nThe CMOS memory words (0x17/0x18, 0x30/0x31) from the same map.";
    body += "extended_kb = " + std::to_string(facts.extendedKb) + "\n";
  }
  draft.Add(comment, body);
}

}  // namespace capture
