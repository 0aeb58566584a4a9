// HMTALVIK on the machines replayed from the captures: every function it
// reports must agree with what lspci -vvvnn printed for the same hardware:
// IDs, class, header layout, each base address with its size, the expansion
// ROM and the capability IDs with their positions. The scan stops at the
// first absent function number of a device, so the functions behind such a
// gap are reported one by one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/pcidump/talvik_run.h"

namespace {

// Both parsers fill the same types, so text from lspci and from the report can be compared field
// by field.
struct Region {
  bool io = false;
  std::uint64_t address = 0;
  std::uint64_t size = 0;  // 0: not shown
  bool prefetchable = false;
};

struct Rom {
  std::uint64_t address = 0, size = 0;
  bool enabled = false;
};

// `layout` is 0 for an ordinary device, 1 for a PCI-to-PCI bridge and 2 for the remaining kind.
// Regions are keyed by register index, so the index that a 64-bit region uses up for its upper
// half is simply absent.
struct Function {
  unsigned vendor = 0, device = 0, classCode = 0, subclass = 0, progIf = 0, layout = 0;
  std::map<int, Region> regions;
  // Empty when no ROM line was recognised, which differs from a ROM whose size is not shown (size
  // 0).
  std::optional<Rom> rom;
  std::vector<std::pair<unsigned, unsigned>> capabilities;  // position, ID
};

// stoull throws on text that does not start with a number; the callers pass groups that their
// patterns limit to hex digits.
std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// An empty unit means plain bytes. "16" with "M" gives 16 << 20 = 16777216.
std::uint64_t Bytes(const std::string& number, const std::string& unit) {
  std::uint64_t n = std::stoull(number);
  return unit == "K" ? n << 10 : unit == "M" ? n << 20 : unit == "G" ? n << 30 : n;
}

// A file that cannot be opened yields an empty string, not an error. The test notices this for
// lspci through its check for an empty result; an empty boot log just changes nothing.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The capability names lspci prints, by ID.
unsigned CapabilityId(const std::string& name) {
  // Matched by prefix in this order, so MSI-X has to stand before MSI, which would otherwise claim
  // it.
  static const std::pair<const char*, unsigned> kIds[] = {{"Power Management", 0x01},
                                                          {"AGP", 0x02},
                                                          {"Vital Product Data", 0x03},
                                                          {"Slot ID", 0x04},
                                                          {"MSI-X", 0x11},
                                                          {"MSI", 0x05},
                                                          {"Hot-plug", 0x0C},
                                                          {"Subsystem", 0x0D},
                                                          {"Express", 0x10},
                                                          {"SATA HBA", 0x12},
                                                          {"Vendor Specific", 0x09}};
  for (const auto& [prefix, id] : kIds)
    if (name.rfind(prefix, 0) == 0) return id;
  // An ID is one byte, so 100 cannot equal one read from the report, and the comparison fails
  // visibly.
  return 0x100;  // a name this table does not know: never matches
}

// Works line by line: a heading selects the function, and the detail lines after it go to that
// function until the next heading. Lines before the first heading are skipped.
std::map<std::string, Function> ParseLspci(const std::string& text) {
  static const std::regex heading(
      R"(^([0-9a-f]{2}:[0-9a-f]{2}\.[0-7]) .*\[([0-9a-f]{2})([0-9a-f]{2})\]: .*\[([0-9a-f]{4}):([0-9a-f]{4})\])");
  static const std::regex progIf(R"(\(prog-if ([0-9a-f]{2}))");
  // The bracketed part is optional because lspci prints no width or prefetch note for I/O ports.
  // The last group keeps the rest of the line, where the size is searched separately as it may be
  // missing.
  static const std::regex region(
      R"(^\s+Region (\d): (I/O ports|Memory) at ([0-9a-f]+)(?: \((32|64)-bit, (non-)?prefetchable\))?(.*)$)");
  static const std::regex rom(R"(^\s+Expansion ROM at ([0-9a-f]+)(.*)$)");
  static const std::regex size(R"(\[size=(\d+)([KMG]?)\])");
  static const std::regex capability(R"(^\s+Capabilities: \[([0-9a-f]+)\] (.*)$)");
  std::map<std::string, Function> functions;
  // Points into the map below; std::map keeps its elements in place when others are inserted, so
  // the pointer stays valid.
  Function* current = nullptr;
  std::istringstream lines(text);
  // Two match objects, since nested searches use `s` while groups of `m` are still needed, such as
  // the region number.
  std::smatch m, s;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, heading)) {
      current = &functions[m[1]];
      current->classCode = static_cast<unsigned>(Hex(m[2]));
      current->subclass = static_cast<unsigned>(Hex(m[3]));
      current->vendor = static_cast<unsigned>(Hex(m[4]));
      current->device = static_cast<unsigned>(Hex(m[5]));
      if (std::regex_search(line, s, progIf)) current->progIf = static_cast<unsigned>(Hex(s[1]));
      // lspci names no layout; bridge classes carry theirs.
      current->layout = current->classCode == 6 && current->subclass == 4   ? 1
                        : current->classCode == 6 && current->subclass == 7 ? 2
                                                                            : 0;
    } else if (current == nullptr) {
      continue;
    } else if (std::regex_match(line, m, region)) {
      Region r;
      r.io = m[2] == "I/O ports";
      r.address = Hex(m[3]);
      // Group 4, the width, is set just for memory regions, and group 5 holds "non-". A region is
      // prefetchable when the first matched and the second did not.
      r.prefetchable = m[4].matched && !m[5].matched;
      // Copied into a named string because regex_search refuses a temporary: the match would keep
      // iterators into it.
      std::string rest = m[6];
      if (std::regex_search(rest, s, size)) r.size = Bytes(s[1], s[2]);
      current->regions[std::stoi(m[1])] = r;
    } else if (std::regex_match(line, m, rom)) {
      Rom r;
      r.address = Hex(m[1]);
      std::string rest = m[2];
      r.enabled = rest.find("[disabled]") == std::string::npos;
      if (std::regex_search(rest, s, size)) r.size = Bytes(s[1], s[2]);
      current->rom = r;
    } else if (std::regex_match(line, m, capability)) {
      unsigned position = static_cast<unsigned>(Hex(m[1]));
      // Positions from 100 up belong to the extended space, which the one-byte pointers of the
      // report's lists cannot reach.
      if (position < 0x100) current->capabilities.push_back({position, CapabilityId(m[2])});
    }
  }
  return functions;
}

// HMTALVIK's full report, read back the same way.
// `multiFunction` (if given) receives "bb:dd" of the devices whose function 0
// is reported as multi-function.
std::map<std::string, Function> ParseReport(const std::string& text,
                                            std::set<std::string>* multiFunction) {
  static const std::regex heading(
      R"(^PCI bus ([0-9A-F]{2}) device ([0-9A-F]{2}) function 0([0-7]):  Header Type '([^']*)' \((multi|single)-func\))");
  static const std::regex ids(R"(^(Vendor|Device):\t([0-9A-F]{4})\t)");
  static const std::regex classLine(R"(^Class:\t  ([0-9A-F]{2})\t)");
  static const std::regex subclassLine(R"(^SubClass: ([0-9A-F]{2})\t.*ProgramI/F:\t([0-9A-F]{2}))");
  // Lines reading "(no region)" or "!reserved!" do not fit this pattern and leave no region, so
  // one that lspci does show then fails as missing.
  static const std::regex bar(
      R"(^\t\((\d)\) [0-9A-F]{8} = (I/O|mem) base=([0-9A-F]+) len=(\d+)([KM]?)( prefetchable)?$)");
  // Accepts the label with or without a space. "(no ROM)" does not match, so `rom` stays empty.
  static const std::regex rom(
      R"(Expansion ?ROM: ([0-9A-F]{8}) \((\d+)([KM]),(enabled|disabled)\))");
  static const std::regex capability(R"(^\tID @([0-9A-F]{2}) = ([0-9A-F]{2}) )");
  std::map<std::string, Function> functions;
  Function* current = nullptr;
  std::istringstream lines(text);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, heading)) {
      std::string key = m[1].str() + ":" + m[2].str() + "." + m[3].str();
      // The report prints hex in upper case and lspci in lower case; the keys must be equal for
      // the two maps to be compared.
      for (char& c : key) c = static_cast<char>(std::tolower(c));
      current = &functions[key];
      current->layout = m[4] == "non-bridge" ? 0 : m[4] == "PCI-PCI bridge" ? 1 : 2;
      if (multiFunction != nullptr && m[3] == "0" && m[5] == "multi")
        multiFunction->insert(key.substr(0, 5));
    } else if (current == nullptr) {
      continue;
    } else if (std::regex_search(line, m, ids)) {
      (m[1] == "Vendor" ? current->vendor : current->device) = static_cast<unsigned>(Hex(m[2]));
    } else if (std::regex_search(line, m, classLine)) {
      current->classCode = static_cast<unsigned>(Hex(m[1]));
    } else if (std::regex_search(line, m, subclassLine)) {
      current->subclass = static_cast<unsigned>(Hex(m[1]));
      current->progIf = static_cast<unsigned>(Hex(m[2]));
    } else if (std::regex_match(line, m, bar)) {
      Region r;
      r.io = m[2] == "I/O";
      r.address = Hex(m[3]);
      r.size = Bytes(m[4], m[5]);
      r.prefetchable = m[6].matched;
      current->regions[std::stoi(m[1])] = r;
    } else if (std::regex_search(line, m, rom)) {
      // Clears the low 11 bits, which hold the enable bit and no address: E1010001 becomes
      // E1010000, the form in which lspci gives it.
      current->rom = Rom{Hex(m[1]) & ~0x7FFull, Bytes(m[2], m[3]), m[4] == "enabled"};
    } else if (std::regex_search(line, m, capability)) {
      current->capabilities.push_back(
          {static_cast<unsigned>(Hex(m[1])), static_cast<unsigned>(Hex(m[2]))});
    }
  }
  return functions;
}

// The functions the scan reaches: function 0 of each device, and of a
// multi-function device the functions up to the first absent number. A
// function past a gap (00:01.3 after an absent 00:01.2) is left to the
// single-function command.
std::set<std::string> ReachedByTheScan(const std::map<std::string, Function>& present,
                                       const std::set<std::string>& multiFunction) {
  std::set<std::string> reached;
  for (const auto& [address, function] : present) {
    const std::string device = address.substr(0, 5);
    const int number = address[6] - '0';
    // Function 0 is reached without a condition, the others when function 0 was reported as
    // multi-function. The loop below then requires each lower number to be present.
    bool all = number == 0 || multiFunction.count(device) != 0;
    for (int before = 0; all && before < number; ++before)
      all = present.count(device + "." + std::to_string(before)) != 0;
    if (all) reached.insert(address);
  }
  return reached;
}

// lspci shows a shadowed video BIOS at its shadow copy (0xC0000, the 128 KB
// window); the register itself is what the kernel sized at boot: "pci
// 0000:00:02.0: ROM [mem 0xfebc0000-0xfebcffff pref]".
void TakeShadowedRomsFromTheBootLog(const std::string& dmesg,
                                    std::map<std::string, Function>& functions) {
  static const std::regex sized(
      R"(pci 0000:([0-9a-f]{2}:[0-9a-f]{2}\.[0-7]): ROM \[mem 0x([0-9a-f]+)-0x([0-9a-f]+))");
  std::smatch m;
  // Continues from the end of the last match to walk through the log. The match refers to
  // characters of `dmesg`, which stays alive throughout.
  for (auto at = dmesg.cbegin(); std::regex_search(at, dmesg.cend(), m, sized); at = m[0].second) {
    auto function = functions.find(m[1]);
    // Entries whose ROM is not at the shadow address keep what lspci said, as do functions without
    // a ROM.
    if (function == functions.end() || !function->second.rom ||
        function->second.rom->address != 0xC0000)
      continue;
    function->second.rom->address = Hex(m[2]);
    // The end address in the log is inclusive, hence the 1: febcffff - febc0000 + 1 = 10000, 64
    // KB.
    function->second.rom->size = Hex(m[3]) - Hex(m[2]) + 1;
  }
}

// `got` comes from the report and `want` from lspci. A failed ASSERT leaves just this helper, so
// the caller still goes on to the next function.
void ExpectAgreement(const Function& got, const Function& want) {
  EXPECT_EQ(got.vendor, want.vendor);
  EXPECT_EQ(got.device, want.device);
  EXPECT_EQ(got.classCode, want.classCode);
  EXPECT_EQ(got.subclass, want.subclass);
  EXPECT_EQ(got.progIf, want.progIf);
  EXPECT_EQ(got.layout, want.layout);
  for (const auto& [index, region] : want.regions) {
    // A compatibility-mode IDE controller decodes the legacy ports with
    // its base address registers unused; lspci shows the legacy ports.
    const bool legacyIde =
        want.classCode == 1 && want.subclass == 1 && (want.progIf & 0x05) == 0 && index < 4;
    // Index 4 and up are compared as usual even for such a controller. Interface 80 also counts as
    // legacy, since 80 & 05 is 0, while 8A does as well and 85 does not.
    auto bar = got.regions.find(index);
    if (legacyIde) {
      EXPECT_EQ(bar, got.regions.end()) << "region " << index;
      continue;
    }
    ASSERT_NE(bar, got.regions.end()) << "region " << index;
    EXPECT_EQ(bar->second.io, region.io) << "region " << index;
    EXPECT_EQ(bar->second.address, region.address) << "region " << index;
    EXPECT_EQ(bar->second.prefetchable, region.prefetchable) << "region " << index;
    if (region.size != 0) {
      EXPECT_EQ(bar->second.size, region.size) << "region " << index;
    }
  }
  // The loop above finds missing regions; this one finds those that the report has and lspci
  // lacks.
  for (const auto& [index, region] : got.regions)
    EXPECT_TRUE(want.regions.count(index)) << "region " << index << " not in lspci";
  // Must stop here on a mismatch, as the lines below would otherwise read an empty optional.
  ASSERT_EQ(got.rom.has_value(), want.rom.has_value());
  if (want.rom) {
    EXPECT_EQ(got.rom->enabled, want.rom->enabled);
    if (want.rom->size != 0) {
      EXPECT_EQ(got.rom->size, want.rom->size);
    }
    EXPECT_EQ(got.rom->address, want.rom->address);
  }
  // The report shows no capability list for a PCI-to-PCI bridge.
  if (want.layout != 1) {
    // Compares the pairs in order, so a list walked in a different sequence fails even with the
    // same entries.
    EXPECT_EQ(got.capabilities, want.capabilities);
  }
}

std::string Output(pci_fixture::ProfileRun& talvik, const std::vector<std::string>& args) {
  auto run = talvik.Run(args);
  EXPECT_EQ(run.code, 0);
  return run.out;
}

// The parameter names both the capture directory and the machine profile, so the two must exist
// under the same name.
class CapturedMachine : public testing::TestWithParam<std::string> {};

TEST_P(CapturedMachine, ReportAgreesWithLspci) {
  auto expected =
      ParseLspci(Slurp(testing_support::CapturesDir() / GetParam() / "pci-lspci-vvv.txt"));
  // Without this a missing or unreadable capture would leave the loops over `expected` with
  // nothing to check.
  ASSERT_FALSE(expected.empty());
  TakeShadowedRomsFromTheBootLog(Slurp(testing_support::CapturesDir() / GetParam() / "dmesg.txt"),
                                 expected);
  pci_fixture::ProfileRun talvik(GetParam());
  std::set<std::string> multiFunction;
  auto reported = ParseReport(Output(talvik, {"*"}), &multiFunction);

  std::set<std::string> scanned;
  for (const auto& [address, function] : reported) scanned.insert(address);
  // Set equality works both ways: a function the scan missed and one it should not have reached
  // both fail. It has to be checked before the single runs add to `reported`.
  EXPECT_EQ(scanned, ReachedByTheScan(expected, multiFunction));
  for (const auto& [address, want] : expected) {
    if (reported.count(address)) continue;
    // The digits in the key are hex, so bus and device get a 0x prefix; the function number is at
    // most 7 and needs none.
    const std::string bus = "0x" + address.substr(0, 2), device = "0x" + address.substr(3, 2),
                      function = address.substr(6, 1);
    auto single = ParseReport(Output(talvik, {bus, device, function}), nullptr);
    // Dereferencing begin() below needs an element, and more than one would mean that the command
    // reported other functions too.
    ASSERT_EQ(single.size(), 1u) << address;
    reported.insert(*single.begin());
  }
  for (const auto& [address, want] : expected) {
    // Adds machine and address to failures raised inside ExpectAgreement, whose own messages name
    // a region at most.
    SCOPED_TRACE(GetParam() + " " + address);
    auto found = reported.find(address);
    ASSERT_NE(found, reported.end());
    ExpectAgreement(found->second, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, CapturedMachine, testing::Values("pc-p2", "q35-p3", "pc-486"));

}  // namespace
