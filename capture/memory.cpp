// Memory sizes from the firmware's memory map (e820): the INT 0x15 AX=0xE801
// answer, and the base and extended memory of a BIOS data area or CMOS that
// had to be made up.
#include <algorithm>
#include <cstdio>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {

namespace {

// The firmware's map as the kernel printed it at boot ("BIOS-e820: [mem
// 0x0000000000100000-0x0000000007fdffff] usable"), for a reader that cannot
// open the root-only files of /sys/firmware/memmap.
std::vector<MemoryRange> MapFromBootLog(const Host& host) {
  std::vector<MemoryRange> map;
  const std::string log = host.KernelLog();
  for (std::string_view line : Lines(log)) {
    const std::size_t at = line.find("BIOS-e820: [mem ");
    if (at == std::string_view::npos) continue;
    unsigned long long start = 0, end = 0;
    char type[32] = {};
    if (std::sscanf(std::string(line.substr(at + 16)).c_str(), "%llx-%llx] %31[^\n]", &start, &end,
                    type) != 3 ||
        end < start)
      continue;
    const std::string_view kind = Trim(type);
    map.push_back({start, end,
                   kind == "usable"     ? "System RAM"
                   : kind == "reserved" ? "Reserved"
                                        : std::string(kind)});
  }
  return map;
}

}  // namespace

std::vector<MemoryRange> ReadMemoryMap(const Host& host, std::string* source) {
  std::vector<MemoryRange> map;
  for (const std::string& entry : host.List("/sys/firmware/memmap")) {
    const std::string dir = "/sys/firmware/memmap/" + entry;
    auto start = ParseNumber(host.ReadLine(dir + "/start").value_or(""));
    auto end = ParseNumber(host.ReadLine(dir + "/end").value_or(""));
    auto type = host.ReadLine(dir + "/type");
    if (start && end && type && *end >= *start) map.push_back({*start, *end, *type});
  }
  if (source) *source = "/sys/firmware/memmap";
  if (map.empty()) {
    map = MapFromBootLog(host);
    if (source) *source = "the BIOS-e820 lines of the kernel's boot log";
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
  std::string source;
  std::vector<MemoryRange> map = ReadMemoryMap(host, &source);
  constexpr std::uint64_t kMb = 1u << 20;
  const std::uint64_t top = RamTop(map, kMb);
  if (map.empty() || top <= kMb) {
    std::string why = "/sys/firmware/memmap: no RAM above 1 MB";
    if (map.empty()) {
      const std::vector<std::string> entries = host.List("/sys/firmware/memmap");
      // The entries' files are the kernel's root-only ones, and the boot log
      // held no map either.
      why = !host.Exists("/sys/firmware/memmap") ? host.Unreadable("/sys/firmware/memmap")
            : entries.empty()                    ? "/sys/firmware/memmap: empty"
                              : host.Unreadable("/sys/firmware/memmap/" + entries[0] + "/start");
      if (why.empty()) why = "/sys/firmware/memmap: no entry with a start, an end and a type";
      why += "; no BIOS-e820 lines in the kernel's log";
    }
    if (!facts.cmosCaptured)
      throw Refusal("no memory size: neither the firmware memory map (" + why +
                    ") nor the CMOS could be read");
    draft.Missing("the firmware memory map (" + why +
                  "): INT 0x15 AX=0xE801 answers from the CMOS memory words.");
    return;
  }
  if (source != "/sys/firmware/memmap") draft.Used("the memory map from " + source);
  facts.extendedKb = (top - kMb) / 1024;
  // As a BIOS answers it: KB between 1 and 16 MB in AX (and CX), 64 KB blocks
  // from 16 MB to 4 GB in BX (and DX), of the RAM that runs on from 1 MB.
  const std::uint64_t low = (std::min<std::uint64_t>(top, 16 * kMb) - kMb) / 1024;
  const std::uint64_t high =
      top > 16 * kMb ? (std::min<std::uint64_t>(top, 4096 * kMb) - 16 * kMb) / 65536 : 0;
  const std::string ax = Hex(low, 4), bx = std::to_string(high);
  std::string comment = "INT 0x15 AX=0xE801 from the firmware's memory map (" + source +
                        "):\nRAM runs on from 1 MB to " + Hex(top) +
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
