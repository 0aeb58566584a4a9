#include "virtualpc/cpu/processor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "virtualpc/core/attach.h"

namespace vpc {

std::uint32_t DefaultLoopClocks(unsigned family) {
  if (family <= 3) return 115;  // a 386, or a processor that does not say
  if (family == 4) return 48;
  if (family == 5) return 43;
  return 38;
}

Processor::Processor(Clock& clock, ProcessorSettings settings)
    : clock_(clock), settings_(std::move(settings)) {}

bool Processor::FlagsBitToggles(unsigned bit) {
  if (bit >= 32) return false;
  std::uint32_t before = flags_;
  std::uint32_t wanted = before ^ (1u << bit);
  flags_ = (before & ~settings_.writableFlags) | (wanted & settings_.writableFlags);
  bool changed = flags_ != before;
  flags_ = before;
  return changed;
}

CpuidResult Processor::Cpuid(std::uint32_t function) const {
  const auto& leaves = settings_.leaves;
  if (auto found = leaves.find(function); found != leaves.end()) return found->second;
  auto basic = leaves.find(0);
  if (basic == leaves.end()) return {};
  if (auto highest = leaves.find(basic->second.eax); highest != leaves.end())
    return highest->second;
  return {};
}

std::uint64_t Processor::TimeStampCounter() const {
  // Whole seconds and the rest apart, so that nothing overflows for years of
  // virtual time at any rate up to some GHz.
  constexpr std::uint64_t kNsPerSecond = 1000000000u;
  std::uint64_t now = clock_.Now();
  return now / kNsPerSecond * settings_.clockHz +
         now % kNsPerSecond * settings_.clockHz / kNsPerSecond;
}

void Processor::RunBitScanLoop(std::uint32_t passes) {
  constexpr std::uint64_t kNsPerSecond = 1000000000u;
  std::uint64_t cycles = static_cast<std::uint64_t>(passes) * settings_.loopClocks;
  std::uint64_t hz = settings_.clockHz;
  std::uint64_t ns = cycles / hz * kNsPerSecond + (cycles % hz * kNsPerSecond + hz / 2) / hz;
  clock_.Advance(ns);
}

void Processor::SetInterruptsEnabled(bool on) {
  flags_ = on ? (flags_ | kFlagsIf) : (flags_ & ~kFlagsIf);
}

CpuidResult PackCacheDescriptors(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t regs[4] = {0x01, 0, 0, 0};
  for (std::size_t i = 0; i < count && i < 15; ++i) {
    std::size_t position = i + 1;
    regs[position / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (position % 4));
  }
  return {regs[0], regs[1], regs[2], regs[3]};
}

namespace {

Processor& CurrentProcessor() { return Machine::Current().processor(); }

std::uint32_t TextRegister(const std::string& text, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[offset + i])) << (8 * i);
  return value;
}

// Leaf 0 and 1 values a processor of the given identity returns.
void SetIdentity(const ProfileTable& section, std::map<std::uint32_t, CpuidResult>& leaves) {
  if (auto vendor = section.String("vendor")) {
    if (vendor->size() != 12) section.Fail("vendor", "the vendor text has 12 characters");
    CpuidResult& leaf0 = leaves[0];
    leaf0.ebx = TextRegister(*vendor, 0);
    leaf0.edx = TextRegister(*vendor, 4);
    leaf0.ecx = TextRegister(*vendor, 8);
  }
  struct Field {
    const char* key;
    unsigned shift;
    std::int64_t max;
  };
  static constexpr Field kSignature[] = {
      {"stepping", 0, 15}, {"model", 4, 15}, {"family", 8, 15}, {"type", 12, 3}};
  for (const Field& field : kSignature) {
    if (auto value = section.Int(field.key, 0, field.max)) {
      std::uint32_t mask = static_cast<std::uint32_t>(field.max) << field.shift;
      CpuidResult& leaf1 = leaves[1];
      leaf1.eax = (leaf1.eax & ~mask) | (static_cast<std::uint32_t>(*value) << field.shift);
    }
  }
}

void SetLeafValues(const ProfileTable& section, std::map<std::uint32_t, CpuidResult>& leaves) {
  if (auto descriptors = section.IntArray("cache_descriptors", 0, 0xFF)) {
    if (descriptors->size() > 15) section.Fail("cache_descriptors", "at most 15 bytes");
    std::uint8_t bytes[15] = {};
    for (std::size_t i = 0; i < descriptors->size(); ++i)
      bytes[i] = static_cast<std::uint8_t>((*descriptors)[i]);
    leaves[2] = PackCacheDescriptors(bytes, descriptors->size());
  }
  if (auto raw = section.IntArray("leaves", 0, 0xFFFFFFFF)) {
    if (raw->size() % 5 != 0)
      section.Fail("leaves", "expected groups of five: leaf, eax, ebx, ecx, edx");
    for (std::size_t i = 0; i < raw->size(); i += 5)
      leaves[static_cast<std::uint32_t>((*raw)[i])] = {
          static_cast<std::uint32_t>((*raw)[i + 1]), static_cast<std::uint32_t>((*raw)[i + 2]),
          static_cast<std::uint32_t>((*raw)[i + 3]), static_cast<std::uint32_t>((*raw)[i + 4])};
  }
  if (auto maxLeaf = section.Int("max_leaf", 0, 0x7FFFFFFF))
    leaves[0].eax = static_cast<std::uint32_t>(*maxLeaf);
}

// The highest standard function present, for a leaf 0 nobody filled in.
std::uint32_t HighestStandardLeaf(const std::map<std::uint32_t, CpuidResult>& leaves) {
  std::uint32_t highest = 0;
  for (const auto& [function, values] : leaves)
    if (function < 0x40000000u) highest = function;
  return highest;
}

}  // namespace

// [cpu]
//   kind = "cpuid"                 "386", "486" (neither has the identification
//                                  instruction) or "cpuid"
//   cpuid_file = "cpuid.txt"       leaves as captured ("leaf subleaf: eax=...")
//   vendor, family, model, stepping, type    identity (override the file)
//   cache_descriptors = [0x43]     leaf 2 bytes after the repeat count
//   leaves = [leaf, eax, ebx, ecx, edx, ...]  raw leaf values, five per leaf
//   max_leaf = 2                   leaf 0 EAX
//   mhz = 400                      clock rate of the time-stamp counter and loop
//   loop_clocks = 38               clocks of one bit-scan loop pass
Processor& AttachProcessor(Machine& machine) {
  ProcessorSettings settings;
  std::optional<ProfileTable> section = machine.profile().Root().Table("cpu");
  std::string kind = "cpuid";
  if (section) kind = section->Choice("kind", {"386", "486", "cpuid"}).value_or("cpuid");

  bool fromFile = false;
  if (section) {
    static constexpr FileLimit kListing{1 << 20, "a CPUID listing holds at most 1 MB"};
    if (auto file = section->ReadFile("cpuid_file", kListing)) {
      std::string error;
      if (!ParseCpuidListing(std::string(file->bytes.begin(), file->bytes.end()), settings.leaves,
                             error))
        section->Fail("cpuid_file", error);
      fromFile = true;
    }
  }
  if (!fromFile) {
    // With nothing said, the processor of the default machine: a Pentium II
    // (Deschutes) with its real leaf 2 descriptors, 512K second-level cache.
    settings.leaves[0] = {2, TextRegister("Genu", 0), TextRegister("ntel", 0),
                          TextRegister("ineI", 0)};
    settings.leaves[1] = {0x00000652, 0, 0, 0x0183FBFF};
    settings.leaves[2] = {0x03020101, 0, 0, 0x0C040843};
  }
  if (section) {
    SetIdentity(*section, settings.leaves);
    SetLeafValues(*section, settings.leaves);
    if (!fromFile && !section->Has("max_leaf"))
      settings.leaves[0].eax = HighestStandardLeaf(settings.leaves);
  }

  unsigned family = (settings.leaves[1].eax >> 8) & 0xF;
  if (kind == "386") {
    settings.writableFlags = kFlags386;
    if (!section || !section->Has("family")) family = 3;
  } else if (kind == "486") {
    settings.writableFlags = kFlags386 | kFlagsAc;
    if (!section || !section->Has("family")) family = 4;
  } else {
    settings.writableFlags = kFlags386 | kFlagsAc | kFlagsId;
  }
  if (kind != "cpuid") settings.leaves.clear();

  settings.loopClocks = DefaultLoopClocks(family);
  if (section) {
    if (auto mhz = section->Float("mhz", 1.0, 10000.0))
      settings.clockHz = static_cast<std::uint64_t>(std::llround(*mhz * 1e6));
    if (auto clocks = section->Int("loop_clocks", 1, 65535))
      settings.loopClocks = static_cast<std::uint32_t>(*clocks);
  }
  return machine.Add(std::make_unique<Processor>(machine.clock(), std::move(settings)));
}

}  // namespace vpc

namespace {

// The processor's answers go into the trace as notes, so that the order of
// identification steps and timing reads can be followed beside the ports.
void NoteProcessor(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NoteProcessor(const char* format, ...) {
  vpc::Machine& machine = vpc::Machine::Current();
  if (!machine.trace().Active()) return;
  char text[128];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  machine.trace().Note(machine.clock().Now(), text);
}

}  // namespace

// The platform's processor operations on the current virtual PC.
bool FlagsBitToggles(unsigned bit) {
  bool toggles = vpc::CurrentProcessor().FlagsBitToggles(bit);
  NoteProcessor("cpu flags bit %u %s", bit, toggles ? "toggles" : "stays");
  return toggles;
}

CpuidResult Cpuid(std::uint32_t function) {
  CpuidResult r = vpc::CurrentProcessor().Cpuid(function);
  NoteProcessor("cpu cpuid %08X -> eax=%08X ebx=%08X ecx=%08X edx=%08X", function, r.eax, r.ebx,
                r.ecx, r.edx);
  return r;
}

std::uint64_t ReadTimeStampCounter() {
  std::uint64_t count = vpc::CurrentProcessor().TimeStampCounter();
  NoteProcessor("cpu rdtsc %016llX", static_cast<unsigned long long>(count));
  return count;
}

void RunBitScanLoop(std::uint32_t passes) {
  NoteProcessor("cpu bit-scan loop %u passes", passes);
  vpc::CurrentProcessor().RunBitScanLoop(passes);
}

void DisableInterrupts() { vpc::CurrentProcessor().SetInterruptsEnabled(false); }
void EnableInterrupts() { vpc::CurrentProcessor().SetInterruptsEnabled(true); }
