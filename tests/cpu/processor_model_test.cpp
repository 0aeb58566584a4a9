// The virtual processor: flags bits, identification leaves from profile keys
// and from captured listings, the time-stamp counter and the timing loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/processor.h"
#include "probes/cpu.h"
#include "tests/support/test_machine.h"
#include "virtualpc/cpu/processor.h"

namespace {

using testing_support::CapturesDir;
using testing_support::TempFolder;
using testing_support::TestMachine;

// Whether software can flip bits 18 and 21 of the flags register. Bit 18 separates a 486 from a
// 386, and bit 21 shows that the CPUID instruction exists.
struct FlagsCase {
  const char* kind;
  bool bit18, bit21;
};

TEST(ProcessorModel, FlagsBitsThatToggleFollowTheProcessorKind) {
  for (const FlagsCase& c : {FlagsCase{"386", false, false}, FlagsCase{"486", true, false},
                             FlagsCase{"cpuid", true, true}}) {
    SCOPED_TRACE(c.kind);
    // The free functions below, such as FlagsBitToggles and Cpuid, take no machine argument and
    // answer for this one. It is built inside the loop so that each kind starts with a fresh
    // processor.
    TestMachine pc(std::string("[cpu]\nkind = \"") + c.kind + "\"\n");
    EXPECT_EQ(FlagsBitToggles(18), c.bit18);
    EXPECT_EQ(FlagsBitToggles(21), c.bit21);
    EXPECT_EQ(FlagsBitToggles(18), c.bit18) << "the flags are restored after the test";
    EXPECT_TRUE(FlagsBitToggles(0));    // carry: every processor
    EXPECT_FALSE(FlagsBitToggles(1));   // reserved, always set
    EXPECT_FALSE(FlagsBitToggles(30));  // reserved, always clear
    EXPECT_FALSE(FlagsBitToggles(40));  // no such bit
    // Without the instruction the vendor register reads as zero instead of "Genu".
    if (std::string(c.kind) != "cpuid") {
      EXPECT_EQ(Cpuid(0).ebx, 0u);
    }
  }
}

// `profile` is the body of the [cpu] section; `family` and `hasCpuid` are what detection must
// leave in hminfo::State().
struct DetectCase {
  const char* what;
  const char* profile;
  std::vector<std::string> steps;  // the processor notes of the trace
  std::uint16_t family;
  bool hasCpuid;
};

// The identification asks bit 18, then bit 21, then functions 0, 1, 0 and 2,
// and stops at the first step the processor fails.
TEST(ProcessorModel, IdentificationStepsInOrder) {
  // The vendor text lies in EBX, EDX, ECX in that order, lowest byte first: 47 65 6E 75 is "Genu",
  // then "ineI" and "ntel". EAX is the highest function.
  const std::string leaf0 =
      "cpu cpuid 00000000 -> eax=00000002 ebx=756E6547 ecx=6C65746E edx=49656E69";
  // The signature 0x652 reads by hex digit as family 6, model 5, stepping 2.
  const std::string leaf1 =
      "cpu cpuid 00000001 -> eax=00000652 ebx=00000000 ecx=00000000 "
      "edx=0183FBFF";
  const std::string leaf2 =
      "cpu cpuid 00000002 -> eax=03020101 ebx=00000000 ecx=00000000 "
      "edx=0C040843";
  // With max_leaf = 0 the detection gives up after the first function 0, so family stays 0 and
  // hasCpuid false although the instruction works. With max_leaf = 1 function 2 is asked all the
  // same and still returns its own leaf, because max_leaf changes the reported highest function
  // and does not remove leaves.
  const DetectCase cases[] = {
      {"386", "kind = \"386\"", {"cpu flags bit 18 stays"}, 0, false},
      {"486", "kind = \"486\"", {"cpu flags bit 18 toggles", "cpu flags bit 21 stays"}, 0, false},
      {"no function 1",
       "max_leaf = 0",
       {"cpu flags bit 18 toggles", "cpu flags bit 21 toggles",
        "cpu cpuid 00000000 -> eax=00000000 ebx=756E6547 ecx=6C65746E edx=49656E69"},
       0,
       false},
      {"Pentium II",
       "",
       {"cpu flags bit 18 toggles", "cpu flags bit 21 toggles", leaf0, leaf1, leaf0, leaf2},
       6,
       true},
      {"function 2 is asked beyond the highest",
       "max_leaf = 1",
       {"cpu flags bit 18 toggles", "cpu flags bit 21 toggles",
        "cpu cpuid 00000000 -> eax=00000001 ebx=756E6547 ecx=6C65746E edx=49656E69", leaf1,
        "cpu cpuid 00000000 -> eax=00000001 ebx=756E6547 ecx=6C65746E edx=49656E69", leaf2},
       6,
       true},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine pc(std::string("[cpu]\n") + c.profile + "\n");
    // Started after the machine is built, so that the notes begin with the steps of DetectCpu.
    pc.StartTrace();
    hminfo::DetectCpu();
    std::vector<std::string> steps;
    // The trace can hold other kinds of events; only the notes carry the processor steps.
    for (const vpc::TraceEvent& event : pc->trace().Events())
      if (event.kind == vpc::TraceEvent::Kind::kNote) steps.push_back(event.text);
    // Comparing the whole list also catches an extra, repeated or reordered step, not only a
    // missing one.
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(hminfo::State().CpuInfo.family, c.family);
    EXPECT_EQ(hminfo::State().CpuInfo.hasCpuid, c.hasCpuid);
  }
}

TEST(ProcessorModel, InterruptFlagFollowsCliAndSti) {
  TestMachine pc;
  // The flag is read through the processor object while the platform functions change it, which
  // shows that both work on the same state. Interrupts are enabled when the machine starts.
  auto* cpu = &pc->processor();
  EXPECT_TRUE(cpu->InterruptsEnabled());
  DisableInterrupts();
  EXPECT_FALSE(cpu->InterruptsEnabled());
  EnableInterrupts();
  EXPECT_TRUE(cpu->InterruptsEnabled());
}

TEST(ProcessorModel, IdentityKeysBuildLeavesZeroToTwo) {
  // The descriptors fill function 2 from its second byte, after the repeat count. EAX thus holds
  // 01 41 66 43, lowest byte first, or 0x43664101; the next four go to EBX and the eighth, 0x05,
  // starts ECX.
  TestMachine pc(
      "[cpu]\nvendor = \"AuthenticAMD\"\nfamily = 5\nmodel = 8\nstepping = 12\ntype = 2\n"
      "cache_descriptors = [0x41, 0x66, 0x43, 0x01, 0x02, 0x03, 0x04, 0x05]\n");
  CpuidResult leaf0 = Cpuid(0);
  EXPECT_EQ(leaf0.eax, 2u);
  EXPECT_EQ(leaf0.ebx, 0x68747541u);  // "Auth"
  EXPECT_EQ(leaf0.edx, 0x69746E65u);  // "enti"
  EXPECT_EQ(leaf0.ecx, 0x444D4163u);  // "cAMD"
  // The mask keeps type, family, model and stepping: 2 << 12 | 5 << 8 | 8 << 4 | 12 is 0x258C.
  EXPECT_EQ(Cpuid(1).eax & 0x3FFFu, 0x258Cu);
  CpuidResult leaf2 = Cpuid(2);
  EXPECT_EQ(leaf2.eax, 0x43664101u);  // the repeat count 0x01 comes first
  EXPECT_EQ(leaf2.ebx, 0x04030201u);
  EXPECT_EQ(leaf2.ecx, 0x00000005u);
  EXPECT_EQ(leaf2.edx, 0u);
  // A function beyond the highest answers like the highest, as Intel parts do.
  EXPECT_EQ(Cpuid(7).eax, leaf2.eax);
  // Extended function numbers get no special treatment here; 0x80000000 is simply beyond the
  // highest function 2.
  EXPECT_EQ(Cpuid(0x80000000).ebx, leaf2.ebx);
}

TEST(ProcessorModel, RawLeavesAndMaxLeafOverrideTheDefaults) {
  // `leaves` is a flat list in groups of five: the function number, then EAX, EBX, ECX and EDX.
  // This one defines functions 2 and 3, and both stay readable although max_leaf reports 1.
  TestMachine pc("[cpu]\nleaves = [2, 0x11, 0x22, 0x33, 0x44, 3, 1, 2, 3, 4]\nmax_leaf = 1\n");
  EXPECT_EQ(Cpuid(0).eax, 1u);
  EXPECT_EQ(Cpuid(2).edx, 0x44u);
  EXPECT_EQ(Cpuid(3).ecx, 3u);
  EXPECT_EQ(Cpuid(1).eax, 0x652u) << "the default identity stays: Pentium II";
}

// Many tests build a machine with no [cpu] section and rely on these defaults, so a change here
// reaches well beyond this test.
TEST(ProcessorModel, WithoutACpuSectionItIsAPentiumIIWithA512KCache) {
  TestMachine pc;
  EXPECT_EQ(Cpuid(0).eax, 2u);
  EXPECT_EQ(Cpuid(1).eax, 0x652u);
  EXPECT_EQ(Cpuid(2).edx & 0xFF, 0x43u);
  EXPECT_EQ(pc->processor().settings().clockHz, 400000000u);
  EXPECT_EQ(pc->processor().settings().loopClocks, 38u);
}

// Expected answers for one capture folder: EAX of functions 0, 1 and 2.
struct CaptureCase {
  const char* folder;
  std::uint32_t maxLeaf, signature, leaf2Eax;
};

// The pc-486 capture has 1 as its highest function, so function 2 answers like function 1 and its
// EAX is the signature 0x480 again.
TEST(ProcessorModel, LoadsCapturedListings) {
  for (const CaptureCase& c :
       {CaptureCase{"pc-p2", 2, 0x652, 0x00000001}, CaptureCase{"q35-p3", 3, 0x673, 0x00000001},
        CaptureCase{"pc-486", 1, 0x480, 0x00000480}}) {
    SCOPED_TRACE(c.folder);
    TempFolder folder;
    // The profile names the file without a path, and it is looked up in the folder given to
    // TestMachine. The folder is declared before the machine and so outlives it.
    std::filesystem::copy_file(CapturesDir() / c.folder / "cpuid.txt", folder.path() / "cpuid.txt");
    TestMachine pc("[cpu]\ncpuid_file = \"cpuid.txt\"\nmhz = 100\n", folder.path());
    EXPECT_EQ(Cpuid(0).eax, c.maxLeaf);
    EXPECT_EQ(Cpuid(0).ebx, 0x756E6547u);  // "Genu"
    EXPECT_EQ(Cpuid(1).eax, c.signature);
    EXPECT_EQ(Cpuid(2).eax, c.leaf2Eax);
    // Bits 8 to 11 of the signature: 0x673 gives 6 and 0x480 gives 4. The loop cost must follow
    // the family in the listing, as the profile sets none.
    unsigned family = (c.signature >> 8) & 0xF;
    EXPECT_EQ(pc->processor().settings().loopClocks, vpc::DefaultLoopClocks(family));
  }
}

TEST(ProcessorModel, ListingKeepsTheFirstValuesOfALeafAndIgnoresOtherSubleaves) {
  std::map<std::uint32_t, CpuidResult> leaves;
  std::string error;
  // Each leaf 1 line has its own EAX to show which was taken: 0xFFFF would mean that subleaf 1 was
  // accepted, 0x999 that a later duplicate replaced the first. Header, trailing comment and blank
  // line must be skipped.
  ASSERT_TRUE(
      vpc::ParseCpuidListing("# header\n00000000 00000000: eax=00000001 ebx=1 ecx=2 edx=3\n"
                             "00000001 00000001: eax=0000FFFF ebx=0 ecx=0 edx=0\n"
                             "00000001 00000000: eax=00000480 ebx=0 ecx=0 edx=0   # signature\n\n"
                             "00000001 00000000: eax=00000999 ebx=0 ecx=0 edx=0\n",
                             leaves, error))
      << error;
  // Has to come before the lookup below, since operator[] on a map inserts a missing key.
  EXPECT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[1].eax, 0x480u);
}

// `cpuid -r` prints every processor; the machine takes the first one's.
constexpr const char* kRawCpuidTool =
    "CPU 0:\n"
    "   0x00000000 0x00: eax=0x0000000d ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
    "   0x00000001 0x00: eax=0x000306a9 ebx=0x00100800 ecx=0x7fbae3ff edx=0xbfebfbff\n"
    "   0x00000004 0x01: eax=0x1c004122 ebx=0x01c0003f ecx=0x0000003f edx=0x00000000\n"
    "   0x80000000 0x00: eax=0x80000008 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
    "CPU 1:\n"
    "   0x00000000 0x00: eax=0x00000001 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
    "   0x00000001 0x00: eax=0x000306a9 ebx=0x01100800 ecx=0x7fbae3ff edx=0xbfebfbff\n"
    "   0x00000007 0x00: eax=0x00000000 ebx=0x00000281 ecx=0x00000000 edx=0x00000000\n";

TEST(ProcessorModel, RawCpuidToolOutputGivesTheFirstProcessorsLeaves) {
  std::map<std::uint32_t, CpuidResult> leaves;
  std::string error;
  ASSERT_TRUE(vpc::ParseCpuidListing(kRawCpuidTool, leaves, error)) << error;
  EXPECT_EQ(leaves.size(), 3u);  // 0, 1 and 0x80000000; subleaf 1 of leaf 4 is not a leaf
  EXPECT_EQ(leaves[0].eax, 0x0Du);
  EXPECT_EQ(leaves[0].ebx, 0x756e6547u);
  EXPECT_EQ(leaves[1].ebx, 0x00100800u);  // CPU 0's, not CPU 1's 0x01100800
  EXPECT_EQ(leaves[0x80000000].eax, 0x80000008u);
  // count() is used because operator[] would create the entry it is meant to find absent. Only CPU
  // 1 lists leaf 7.
  EXPECT_EQ(leaves.count(7), 0u);

  // One processor asked for ("cpuid -1 -r") has a bare heading.
  leaves.clear();
  ASSERT_TRUE(vpc::ParseCpuidListing(
      "CPU:\n   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n",
      leaves, error))
      << error;
  // The first listing has the same ECX, so this check means something only because the map was
  // cleared before the second parse.
  EXPECT_EQ(leaves[0].ecx, 0x6c65746eu);
}

TEST(ProcessorModel, RawCpuidToolOutputServesAsCpuidFile) {
  testing_support::TempFolder folder;
  folder.Write("cpuid.txt", kRawCpuidTool);
  TestMachine pc("[cpu]\ncpuid_file = \"cpuid.txt\"\n", folder.path());
  EXPECT_EQ(Cpuid(0).ebx, 0x756e6547u);
  EXPECT_EQ(Cpuid(1).eax, 0x000306a9u);
  // Function 7 is below the highest, 0x0D, but CPU 0 lists no such leaf, so it reads as zero.
  EXPECT_EQ(Cpuid(7).ebx, 0u);  // CPU 1's leaf 7 is not the machine's
}

TEST(ProcessorModel, MalformedListingsAreRefusedWithTheLine) {
  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad& bad :
       {Bad{"00000000 00000000: eax=1 ebx=2 ecx=3\n", "line 1"},
        Bad{"# x\n00000000 00000000 eax=1 ebx=2 ecx=3 edx=4\n", "line 2"},
        Bad{"00000000 00000000: eax=1 ebx=2 ecx=3 edx=4G\n", "line 1"},
        Bad{"00000000 00000000: eax=1 ebx=2 ecx=3 edx=4 x\n", "line 1"},
        Bad{"00000000 00000000: eax=123456789 ebx=2 ecx=3 edx=4\n", "line 1"},
        Bad{"00000001 00000000: eax=1 ebx=2 ecx=3 edx=4\n", "leaf 0"},
        Bad{"CPU 0: x\n00000000 00000000: eax=1 ebx=2 ecx=3 edx=4\n", "line 1"},
        Bad{"0x 0x00: eax=0x1 ebx=0x2 ecx=0x3 edx=0x4\n", "line 1"},
        Bad{"0x0 0x0: eax=0x ebx=0x2 ecx=0x3 edx=0x4\n", "line 1"},
        Bad{"CPU 0:\nCPU 1:\n00000000 00000000: eax=1 ebx=2 ecx=3 edx=4\n", "leaf 0"}}) {
    std::map<std::uint32_t, CpuidResult> leaves;
    std::string error;
    EXPECT_FALSE(vpc::ParseCpuidListing(bad.text, leaves, error)) << bad.text;
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
  }
}

TEST(ProcessorModel, ProfileErrorsNameTheKey) {
  struct Bad {
    const char* toml;
    const char* key;
  };
  TempFolder folder;
  // Needed by the cpuid_file row alone: the file must exist, so that the error comes from its
  // contents.
  folder.Write("bad.txt", "not a listing\n");
  // Values just outside a range are included: family 16 where 15 is accepted elsewhere, and 0x100
  // where a byte is needed. Three numbers do not fill a group of five for `leaves`, and `stuck`
  // takes a boolean, not 1.
  for (const Bad& bad :
       {Bad{"[cpu]\nvendor = \"Intel\"\n", "cpu.vendor"},
        Bad{"[cpu]\nkind = \"586\"\n", "cpu.kind"}, Bad{"[cpu]\nfamily = 16\n", "cpu.family"},
        Bad{"[cpu]\nleaves = [1, 2, 3]\n", "cpu.leaves"},
        Bad{"[cpu]\ncache_descriptors = [0x100]\n", "cpu.cache_descriptors"},
        Bad{"[cpu]\nmhz = 0\n", "cpu.mhz"},
        Bad{"[cpu]\ncpuid_file = \"bad.txt\"\n", "cpu.cpuid_file"},
        Bad{"[cpu]\nclock = 400\n", "cpu.clock"}, Bad{"[timer]\nstuck = 1\n", "timer.stuck"}}) {
    try {
      // The constructor reads the profile and throws, so the next line is reached only if a bad
      // profile was accepted.
      TestMachine pc(bad.toml, folder.path());
      ADD_FAILURE() << "accepted: " << bad.toml;
    } catch (const vpc::ProfileError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.key), std::string::npos) << e.what();
    }
  }
}

TEST(ProcessorModel, TimeStampCounterRunsAtTheClockRate) {
  TestMachine pc("[cpu]\nmhz = 233.5\n");
  std::uint64_t start = ReadTimeStampCounter();
  pc->clock().AdvanceMilliseconds(2);
  // 233.5 MHz for 2 ms is 467000 clocks. The match is exact because reading the counter takes no
  // virtual time.
  EXPECT_EQ(ReadTimeStampCounter() - start, 467000u);
  // Far into virtual time the counter neither overflows nor drifts.
  pc->clock().Advance(3600ull * 1000000000ull);
  // Compared without subtracting `start`, so the counter must also begin at zero. One hour in
  // nanoseconds times the clock rate is about 8.4e20, more than 64 bits hold, so the conversion
  // cannot be a plain 64-bit product.
  EXPECT_EQ(ReadTimeStampCounter(), 3600ull * 233500000ull + 467000u);
}

struct LoopCase {
  const char* profile;
  std::uint64_t ns;  // 1500 passes
};

TEST(ProcessorModel, TimingLoopTakesTheFamilysClocksAtTheClockRate) {
  // The time is passes * clocks per pass * 1000 / MHz. For the 386 row that is 1500 * 115 * 1000 /
  // 40 = 4312500 ns. Family 15 shares the 38 clocks of family 6, and loop_clocks replaces the
  // family's value.
  for (const LoopCase& c : {
           LoopCase{"kind = \"386\"\nmhz = 40", 1500ull * 115 * 1000 / 40},
           LoopCase{"kind = \"486\"\nmhz = 100", 1500ull * 48 * 1000 / 100},
           LoopCase{"family = 5\nmhz = 200", 1500ull * 43 * 1000 / 200},
           LoopCase{"family = 6\nmhz = 400", 1500ull * 38 * 1000 / 400},
           LoopCase{"family = 15\nmhz = 1000", 1500ull * 38 * 1000 / 1000},
           LoopCase{"family = 6\nmhz = 500\nloop_clocks = 50", 1500ull * 50 * 1000 / 500},
       }) {
    SCOPED_TRACE(c.profile);
    TestMachine pc(std::string("[cpu]\n") + c.profile + "\n");
    std::uint64_t before = pc->clock().Now();
    RunBitScanLoop(1500);
    // Exact equality: the loop may charge nothing beyond its passes, such as a fixed call cost.
    EXPECT_EQ(pc->clock().Now() - before, c.ns);
  }
}

}  // namespace
