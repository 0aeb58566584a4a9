// The BIOS data area and the ROM images, from physical memory where /dev/mem
// allows it; else the port bases from the kernel's resource list and no ROM.
#include <algorithm>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

// An empty view counts as uniform, and the lambda that calls front() never runs for it. An image
// that is one repeated byte, such as all 0xFF, is thus told apart from real ROM contents.
bool Uniform(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [&](char c) { return c == bytes.front(); });
}

// The port ranges /proc/ioports lists ("03f8-03ff : serial"), as base and
// name; nothing when it cannot be read or shows every range as 0000-0000
// (the kernel hides the addresses from a reader without CAP_SYS_ADMIN).
struct Claim {
  std::uint64_t base;
  std::string name;
};
std::optional<std::vector<Claim>> PortClaims(const Host& host, std::string& why) {
  auto ioports = host.ReadFile("/proc/ioports");
  if (!ioports) {
    why = host.Unreadable("/proc/ioports");
    return std::nullopt;
  }
  std::vector<Claim> claims;
  bool anyAddress = false;
  for (std::string_view line : Lines(*ioports)) {
    std::size_t colon = line.find(" : ");
    if (colon == std::string_view::npos) continue;
    std::string_view range = Trim(line.substr(0, colon));
    auto start = ParseNumber(range.substr(0, range.find('-')), 16);
    auto end = ParseNumber(range.substr(range.find('-') + 1), 16);
    if (!start) continue;
    anyAddress = anyAddress || *start != 0 || end.value_or(0) != 0;
    claims.push_back({*start, std::string(Trim(line.substr(colon + 3)))});
  }
  if (!anyAddress && !claims.empty()) {
    why =
        "/proc/ioports shows every range as 0000-0000 (the kernel shows the addresses to a "
        "reader with CAP_SYS_ADMIN only)";
    return std::nullopt;
  }
  return claims;
}

// The bases claimed under a name that starts with `prefix` ("serial", "parport").
std::vector<std::uint64_t> ClaimedPorts(const std::vector<Claim>& claims, std::string_view prefix) {
  std::vector<std::uint64_t> bases;
  for (const Claim& claim : claims)
    if (claim.name.rfind(prefix, 0) == 0) bases.push_back(claim.base);
  return bases;
}

// The standard bases a BIOS looks at, in its order, that the kernel found.
std::vector<std::uint64_t> InBiosOrder(const std::vector<std::uint64_t>& found,
                                       std::initializer_list<std::uint64_t> order) {
  std::vector<std::uint64_t> bases;
  // Walking the order rather than the found ports sets the sequence, drops nonstandard addresses
  // and lists a port once even if the kernel names it twice.
  for (std::uint64_t base : order)
    if (std::find(found.begin(), found.end(), base) != found.end()) bases.push_back(base);
  return bases;
}

std::string HexList(const std::vector<std::uint64_t>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + Hex(values[i], 3);
  return out + "]";
}

bool HoldsSmbiosEntryPoint(std::string_view image) {
  // The anchor lies on a 16-byte boundary, hence the step. The bound leaves room for the longer,
  // five-byte anchor.
  for (std::size_t at = 0; at + 5 <= image.size(); at += 16)
    if (image.compare(at, 4, "_SM_") == 0 || image.compare(at, 5, "_SM3_") == 0) return true;
  return false;
}

}  // namespace

void CaptureFirmware(const Host& host, Draft& draft, CaptureFacts& facts) {
  auto bda = host.ReadPhysical(0x400, 256);
  const bool mem = bda.has_value();
  std::string memWhy = mem ? "" : host.Unreadable("/dev/mem");
  if (!mem && memWhy.empty()) memWhy = "/dev/mem: the first MiB cannot be read";
  // A BIOS data area a BIOS filled: base memory between 1 and 640 KB.
  const std::uint32_t baseKb = bda ? Little(*bda, 0x13, 2) : 0;
  if (bda && baseKb >= 1 && baseKb <= 640) {
    draft.files["bda.bin"] = *bda;
    draft.Add(
        "The BIOS data area (0x400-0x4FF) as /dev/mem showed it: the port bases,\n"
        "base memory and the disk count.",
        "[bios_data_area]\nfile = \"bda.bin\"\n");
    facts.bdaCaptured = true;
  } else {
    std::string why;
    auto claims = PortClaims(host, why);
    std::vector<MemoryRange> map = ReadMemoryMap(host);
    std::uint64_t base = std::min<std::uint64_t>(RamTop(map, 0) / 1024, 640);
    std::string body = "[bios_data_area]\n";
    std::string comment = mem ? "No BIOS data area at 0x400 (no legacy BIOS filled it)"
                              : "No BIOS data area (" + memWhy + ")";
    if (claims) {
      body += "serial_ports = " +
              HexList(InBiosOrder(ClaimedPorts(*claims, "serial"), {0x3F8, 0x2F8, 0x3E8, 0x2E8})) +
              "\nparallel_ports = " +
              HexList(InBiosOrder(ClaimedPorts(*claims, "parport"), {0x3BC, 0x378, 0x278})) + "\n";
      comment +=
          "; the serial and parallel\nports the kernel claimed (/proc/ioports), "
          "in the BIOS's order";
    } else {
      comment += ";\nnot captured: the serial and parallel ports (" + why +
                 "):\nthe BIOS data area lists none";
      draft.missing.push_back("the serial and parallel ports (" + why + ")");
    }
    if (base > 0) {
      body += "base_memory_kb = " + std::to_string(base) + "\n";
      comment += ",\nbase memory from the memory map";
    }
    draft.Add(comment + ".", body);
    draft.missing.push_back(mem ? "BIOS data area (none at 0x400)"
                                : "BIOS data area and ROM images (" + memWhy + ")");
  }

  if (!mem) {
    draft.Add("No ROM images (" + memWhy + "): the BIOS and video BIOS lines stay empty.", "");
    return;
  }
  auto video = host.ReadPhysical(0xC0000, 0x10000);
  auto system = host.ReadPhysical(0xF0000, 0x10000);
  std::string body, comment;
  if (system && !Uniform(*system)) {
    draft.files["rom/system.bin"] = *system;
    body += "system = \"rom/system.bin\"\n";
    comment += "The system ROM (0xF0000, 64 KB)";
    facts.romsCaptured = true;
    facts.romHoldsSmbios = HoldsSmbiosEntryPoint(*system);
  }
  if (video && video->compare(0, 2, "\x55\xAA") == 0) {
    draft.files["rom/video.bin"] = *video;
    body += "video = \"rom/video.bin\"\n";
    comment += std::string(comment.empty() ? "The" : " and the") + " video ROM (0xC0000, 64 KB)";
  }
  if (body.empty()) {
    draft.Missing(
        "ROM images (nothing at 0xC0000 or 0xF0000: a UEFI machine without a\n"
        "legacy BIOS)");
    return;
  }
  draft.Add(comment + " as /dev/mem showed them.", "[rom]\n" + body);
}

}  // namespace capture
