// The processor: its identification leaves by the instruction itself, in the
// listing form the captures keep, and its clock rate as the kernel measured
// it.
#include <cstdio>
#include <cstring>

#include "capture/captures.h"
#include "capture/text.h"

namespace capture {
namespace {

// The subleaf column is fixed at zero, and a full line takes 71 characters, within the buffer.
void AppendLeaf(std::string& out, std::uint32_t leaf, const CpuidValues& v) {
  char line[96];
  std::snprintf(line, sizeof line, "%08x 00000000: eax=%08x ebx=%08x ecx=%08x edx=%08x\n", leaf,
                v.eax, v.ebx, v.ecx, v.edx);
  out += line;
}

// Takes the register bytes in memory order, low byte first on x86, so 0x756E6547 reads "Genu".
// Padding is cut from both ends; a text of nothing but blanks and NULs comes out empty.
std::string Text(const std::uint32_t* registers, int count) {
  std::string text(reinterpret_cast<const char*>(registers), static_cast<std::size_t>(count) * 4);
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
  text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// "cpu MHz" of the first processor in /proc/cpuinfo, else cpufreq's rating.
std::optional<std::pair<std::string, std::string>> ClockRate(const Host& host) {
  // The text must outlive the views the loop walks.
  const std::string cpuinfo = host.ReadFile("/proc/cpuinfo").value_or("");
  for (std::string_view line : Lines(cpuinfo)) {
    if (line.rfind("cpu MHz", 0) != 0) continue;
    std::string_view value = Trim(line.substr(line.find(':') + 1));
    double mhz = 0;
    // The kernel's own digits are returned, not the parsed number, which serves only to reject
    // nonsense.
    if (std::sscanf(std::string(value).c_str(), "%lf", &mhz) == 1 && mhz >= 1 && mhz < 100000)
      return std::pair{std::string(value), std::string("\"cpu MHz\" of /proc/cpuinfo")};
    // Only the first such line counts; if its value is unusable, cpufreq is tried.
    break;
  }
  // These files hold kHz, so 2400000 becomes "2400.000"; values under 1000, less than 1 MHz, are
  // passed over.
  for (const char* file : {"base_frequency", "cpuinfo_max_freq"}) {
    const std::string path = std::string("/sys/devices/system/cpu/cpu0/cpufreq/") + file;
    if (auto khz = ParseNumber(host.ReadLine(path).value_or("")); khz && *khz >= 1000) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*khz) / 1000);
      return std::pair{std::string(text), "cpufreq's " + std::string(file)};
    }
  }
  return std::nullopt;
}

}  // namespace

void CaptureCpu(const Host& host, Draft& draft, CaptureFacts& facts) {
  auto rate = ClockRate(host);
  const std::string mhz = rate ? "mhz = " + rate->first + "\n" : "";
  const std::string rateComment =
      rate ? "Its time-stamp counter ran at the rate the kernel measured\n(" + rate->second + ")."
           : "Not captured: the clock rate; the virtual PC's default of 400 MHz stands.";
  if (!rate) {
    const std::string why = host.Unreadable("/proc/cpuinfo");
    draft.missing.push_back("the processor's clock rate (" +
                            (why.empty() ? "no \"cpu MHz\" in /proc/cpuinfo" : why) +
                            ", no cpufreq): the virtual PC's 400 MHz stand in");
  }

  auto zero = host.Cpuid(0);
  if (!zero) {
    if (host.IsLive() && !host.HasCpuidInstruction()) {
      draft.Add(
          "The processor has no identification instruction (flags bit 21 does not\n"
          "toggle): a 486 or older. " +
              rateComment,
          "[cpu]\nkind = \"486\"\n" + mhz);
      return;
    }
    // Without its leaves the processor would be the virtual PC's default.
    const std::string driver = "/dev/cpu/0/cpuid";
    std::string why = host.Unreadable(driver);
    if (why.empty()) why = driver + ": no leaf 0";
    throw Refusal("no processor identification (" + why +
                  (host.IsLive() ? ")" : "; under --root the leaves come from that file only)"));
  }
  std::string listing;
  const std::uint32_t maxBasic = zero->eax;
  for (std::uint32_t leaf = 0; leaf <= maxBasic && leaf < 0x40; ++leaf)
    if (auto values = host.Cpuid(leaf)) {
      // Leaf 3: the processor serial number's low 64 bits (Pentium III).
      if (leaf == 3 && facts.anonymize && (values->ecx | values->edx) != 0) {
        std::string serial(8, '\0');
        std::memcpy(serial.data(), &values->ecx, 4);
        std::memcpy(serial.data() + 4, &values->edx, 4);
        const std::string placeholder = facts.placeholders.For({"psn", serial});
        std::memcpy(&values->ecx, placeholder.data(), 4);
        std::memcpy(&values->edx, placeholder.data() + 4, 4);
      }
      AppendLeaf(listing, leaf, *values);
    }
  auto extended = host.Cpuid(0x80000000u);
  std::string brand;
  if (extended && extended->eax > 0x80000000u && extended->eax < 0x8000FFFFu) {
    for (std::uint32_t leaf = 0x80000000u; leaf <= extended->eax && leaf < 0x80000040u; ++leaf)
      if (auto values = host.Cpuid(leaf)) AppendLeaf(listing, leaf, *values);
    if (extended->eax >= 0x80000004u) {
      std::uint32_t registers[12];
      for (std::uint32_t i = 0; i < 3; ++i) {
        auto v = host.Cpuid(0x80000002u + i).value_or(CpuidValues{});
        std::uint32_t part[4] = {v.eax, v.ebx, v.ecx, v.edx};
        std::memcpy(registers + std::size_t{4} * i, part, sizeof part);
      }
      brand = Text(registers, 12);
    }
  }
  const std::uint32_t vendorRegisters[3] = {zero->ebx, zero->edx, zero->ecx};
  const std::string vendor = Text(vendorRegisters, 3);
  std::string heading = "# Identification leaves (leaf subleaf: registers), vendor \"" + vendor +
                        "\"" + (brand.empty() ? "" : ", \"" + brand + "\"") + "\n";
  draft.files["cpuid.txt"] = heading + listing;
  draft.Add(std::string("The processor's identification leaves, by the instruction ") +
                (host.IsLive() ? "itself" : "(through /dev/cpu/0/cpuid)") + ": vendor\n" +
                Quote(vendor) + (brand.empty() ? "" : ", " + Quote(brand)) + ". " + rateComment,
            "[cpu]\ncpuid_file = \"cpuid.txt\"\n" + mhz);
}

}  // namespace capture
