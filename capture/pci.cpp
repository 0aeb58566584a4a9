// PCI: every function of domain 0 from sysfs, its configuration space in
// `lspci -xxx` layout and its resource list as the captures keep them.
#include <cstdio>
#include <string>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

// Tested together with the shadow bit below, so the zero flags of an empty slot never pass as a
// ROM.
constexpr std::uint64_t kResourceMemory = 0x200;
constexpr std::uint64_t kRomShadow = 0x2;  // the kernel's IORESOURCE_ROM_SHADOW

// One line of a sysfs resource list. `end` is the last address inside the range, so a size is end
// - start + 1.
struct Resource {
  std::uint64_t start = 0, end = 0, flags = 0;
};

// The position in the result is the resource number, which the caller relies on when it takes
// entry 6 as the expansion ROM.
std::vector<Resource> ParseResources(std::string_view text) {
  std::vector<Resource> resources;
  for (std::string_view line : Lines(text)) {
    Resource resource;
    unsigned long long start = 0, end = 0, flags = 0;
    if (std::sscanf(std::string(line).c_str(), "%llx %llx %llx", &start, &end, &flags) == 3) {
      resource = {start, end, flags};
    }
    // A line that does not parse still takes its place, as zeros; dropping it would shift the
    // later resources to wrong numbers.
    resources.push_back(resource);
  }
  return resources;
}

// Zero needs its own test, as the mask alone would accept it: a size computed over the whole
// 64-bit range wraps to 0.
bool IsPowerOfTwo(std::uint64_t value) { return value && !(value & (value - 1)); }

// The ROM register's own size as the kernel sized it at boot: "pci
// 0000:00:02.0: ROM [mem 0xfebc0000-0xfebcffff pref]" (older kernels: "reg
// 0x30: [mem ...]"). Only a size that the register's address is aligned to
// counts: a ROM decodes a power of two of at least 2 KB.
std::optional<std::uint64_t> RomSizeFromLog(std::string_view log, const std::string& name) {
  const std::string device = "pci " + name + ": ";
  for (std::string_view line : Lines(log)) {
    // The device text is searched for anywhere in the line, because a log line can carry a time
    // stamp in front of it.
    std::size_t at = line.find(device);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + device.size());
    if (rest.rfind("ROM [mem ", 0) == 0)
      rest.remove_prefix(9);
    else if (rest.rfind("reg 0x30: [mem ", 0) == 0)
      rest.remove_prefix(15);
    else
      continue;
    unsigned long long start = 0, end = 0;
    // %llx takes the "0x" prefix itself and stops at the dash; what follows the second number,
    // such as " pref]", is ignored.
    if (std::sscanf(std::string(rest).c_str(), "%llx-%llx", &start, &end) != 2 || end < start)
      continue;
    // The end is inclusive: 0xfebcffff - 0xfebc0000 + 1 = 0x10000, or 64 KB.
    std::uint64_t size = end - start + 1;
    // With a power of two, size - 1 masks the offset bits. A 0x10000 range at 0xC8000 leaves
    // 0x8000 under the mask 0xFFFF, so it is passed over and the search goes on.
    if (!IsPowerOfTwo(size) || size < 2048 || (start & (size - 1)) != 0) continue;
    // The first line that passes every test decides; later ones for the same device are not
    // compared.
    return size;
  }
  return std::nullopt;
}

// The option ROM image in the shadow window: 0x55 0xAA, then its length in
// 512-byte blocks; the register decodes at least that, a power of two.
std::optional<std::uint64_t> RomSizeFromImage(const Host& host, std::uint64_t shadowStart) {
  // Three bytes are enough: the two signature bytes and the length. ReadPhysical gives exactly
  // that many or nothing, so the indexing below stays in range.
  auto header = host.ReadPhysical(shadowStart, 3);
  if (!header || (*header)[0] != '\x55' || (*header)[1] != '\xAA') return std::nullopt;
  std::uint64_t length = static_cast<unsigned char>((*header)[2]) * 512ull;
  if (length == 0) return std::nullopt;
  // Doubling from the 2 KB minimum rounds the length up: a length byte of 0x60 is 96 * 512 = 49152
  // bytes, which gives 65536.
  std::uint64_t size = 2048;
  while (size < length) size <<= 1;
  return size;
}

// Appends one function to the dump. `config` must hold at least 256 bytes, since they are indexed
// without a check; CapturePci pads or cuts it to that size first.
void AppendLspciFunction(std::string& out, const std::string& address, std::string_view config) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(config[i]); };
  char heading[96];
  // Multi-byte registers are little-endian, so the high byte is printed first: bytes 86 80 at
  // offset 0 read as vendor 8086. The class comes from 0x0B and 0x0A, the device from 0x03 and
  // 0x02.
  std::snprintf(heading, sizeof heading, "%s %02x%02x: %02x%02x:%02x%02x", address.c_str(),
                byte(0x0B), byte(0x0A), byte(0x01), byte(0x00), byte(0x03), byte(0x02));
  out += heading;
  // Revision 0 is not printed; the heading then ends after the device ID.
  if (byte(0x08)) {
    std::snprintf(heading, sizeof heading, " (rev %02x)", byte(0x08));
    out += heading;
  }
  out += '\n';
  for (std::size_t row = 0; row < 256; row += 16) {
    char line[8];
    std::snprintf(line, sizeof line, "%02zx:", row);
    out += line;
    for (std::size_t i = row; i < row + 16; ++i) {
      std::snprintf(line, sizeof line, " %02x", byte(i));
      out += line;
    }
    out += '\n';
  }
  // The blank line separates this function from the next one in the shared file.
  out += '\n';
}

}  // namespace

void CapturePci(const Host& host, Draft& draft, CaptureFacts& facts) {
  std::vector<std::string> names = host.List("/sys/bus/pci/devices");
  if (names.empty() && !host.Exists("/sys/bus/pci")) {
    // No PCI subsystem in sysfs at all (no /sys mounted, or a kernel without
    // PCI): whether the PC has a bus is not known.
    draft.Missing("PCI (" + host.Unreadable("/sys/bus/pci/devices") +
                  "): the machine is replayed without a PCI bus.");
    return;
  }
  if (names.empty()) {
    draft.Add(
        "No PCI functions in /sys/bus/pci/devices: the machine is replayed without a PCI bus.", "");
    return;
  }
  std::string dumps, resources, functions, leftOut, shortSpaces;
  std::string kernelLog = host.KernelLog();
  for (const std::string& name : names) {
    // "0000:00:1f.2": mechanism 1 reaches segment 0 only.
    if (name.size() != 12 || name.compare(0, 5, "0000:") != 0) {
      leftOut += (leftOut.empty() ? "" : ", ") + name;
      continue;
    }
    const std::string dir = "/sys/bus/pci/devices/" + name;
    auto config = host.ReadFile(dir + "/config", 4096);
    if (!config || config->size() < 64) {
      const std::string why = host.Unreadable(dir + "/config");
      draft.missing.push_back(name + ": configuration space (" +
                              (why.empty() ? dir + "/config: short read" : why) + ")");
      leftOut += (leftOut.empty() ? "" : ", ") + name + " (unreadable)";
      continue;
    }
    if (config->size() < 256) {
      shortSpaces += (shortSpaces.empty() ? "" : ", ") + name;
      config->resize(256, '\0');
    }
    config->resize(256);
    const std::string address = name.substr(5);
    AppendLspciFunction(dumps, address, *config);
    facts.pci.push_back({address, *config});

    std::string resourceText = host.ReadFile(dir + "/resource").value_or("");
    resources.append(name).append("\n").append(resourceText);
    if (!resourceText.empty() && resourceText.back() != '\n') resources += '\n';

    std::vector<Resource> list = ParseResources(resourceText);
    if (list.size() > 6 && (list[6].flags & kResourceMemory) && (list[6].flags & kRomShadow)) {
      std::string source;
      std::optional<std::uint64_t> size = RomSizeFromLog(kernelLog, name);
      if (size) {
        source = "the kernel's boot log sized its ROM register";
      } else if ((size = RomSizeFromImage(host, list[6].start))) {
        source = "the option ROM image in the shadow window gives its length";
      }
      functions.append("\n# ")
          .append(address)
          .append(": sysfs lists the shadow copy at ")
          .append(Hex(list[6].start, 5))
          .append("-")
          .append(Hex(list[6].end, 5))
          .append(" as the\n# expansion ROM; ");
      if (size)
        functions.append(source)
            .append(": ")
            .append(Hex(*size))
            .append(".\n[[pci.function]]\naddress = ")
            .append(Quote(address))
            .append("\nrom_size = ")
            .append(Hex(*size))
            .append("\n");
      else
        functions.append(
            "neither the kernel log nor the image gives the\n"
            "# register's own size, so the window's size stands.\n");
    }
  }
  draft.files["pci/lspci-xxx.txt"] = dumps;
  draft.files["pci/resources.txt"] = resources;
  std::string comment =
      "Every function of PCI segment 0 from /sys/bus/pci/devices: the first 256\n"
      "bytes of each configuration space in `lspci -xxx` layout, the region\n"
      "sizes from each function's sysfs resource list. Configuration\n"
      "mechanism 1 (0xCF8/0xCFC), as every chipset since the mid-1990s decodes.";
  if (!leftOut.empty())
    comment += "\nLeft out (mechanism 1 reaches no other segment): " + leftOut + ".";
  if (!shortSpaces.empty()) {
    comment += "\nOnly the first 64 bytes were readable (" + host.Privileged() +
               " reads the rest), the\nremaining bytes are zeros: " + shortSpaces + ".";
    draft.missing.push_back("PCI configuration beyond byte 63 (" + host.Privileged() +
                            " reads it): " + shortSpaces);
  }
  draft.Add(comment,
            "[pci]\nmechanisms = [1]\ndumps = [\"pci/lspci-xxx.txt\"]\n"
            "resources = [\"pci/resources.txt\"]\n" +
                functions);
}

}  // namespace capture
