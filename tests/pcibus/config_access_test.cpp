// HMTALVIK's configuration access paths, checked port by port and call by
// call against the trace of the virtual PC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "pcidump/configaccess.h"
#include "tests/pcidump/pci_fixture.h"
#include "virtualpc/pci/pci_bus.h"

namespace {

using pci_fixture::PciMachine;
using pci_fixture::Space;
using talvik::Settings;
using testing::ElementsAre;

// Bytes 0x19 and 0x1A are the secondary and subordinate bus numbers. Both are 1, which puts bus 1
// behind this bridge; a profile with a function on a bus that no bridge leads to is refused.
Space Bridge() {
  return Space("00:01.0", 0x8086, 0x244E, 0x06040000, 0x01).Byte(0x19, 1).Byte(0x1A, 1);
}
// The dword at 0x40 lies past the standard header and marks this function in the traces.
Space Audio() { return Space("01:05.3", 0x1274, 0x5000, 0x04010000, 0x80).Dword(0x40, 0xCAFE); }

// 0: the PCI BIOS, else the configuration mechanism of that number.
void UseMechanism(int number) {
  talvik::ResetState();
  Settings().biosBypassed = number != 0;
  Settings().mechanismNumber = number == 0 ? 1 : number;
  // Chosen last, because ChosenMechanism reads the two flags set just above.
  Settings().accessMechanism = talvik::ChosenMechanism(Settings());
}

// The mechanism number counts only while the BIOS is bypassed: without the bypass, 1 and 2 both
// give the PCI BIOS.
TEST(ConfigAccess, TheFlagsChooseOneMethodRecord) {
  using talvik::AccessMechanism;
  struct Case {
    bool bypassed;
    int number;
    AccessMechanism chosen;
    const char* name;
  } cases[] = {
      {false, 1, AccessMechanism::kPciBios, "PCI BIOS"},
      {false, 2, AccessMechanism::kPciBios, "PCI BIOS"},
      {true, 1, AccessMechanism::kMechanism1, "mechanism 1"},
      {true, 2, AccessMechanism::kMechanism2, "mechanism 2"},
  };
  for (const Case& c : cases) {
    talvik::RunSettings settings;
    settings.biosBypassed = c.bypassed;
    settings.mechanismNumber = c.number;
    EXPECT_EQ(talvik::ChosenMechanism(settings), c.chosen) << c.name;
    EXPECT_STREQ(talvik::MethodOf(c.chosen).name, c.name);
  }
}

TEST(ConfigAccess, Mechanism2ReadOpensTheWindowAndRestoresBothRegisters) {
  PciMachine pci({Bridge(), Audio()}, "mechanisms = [2]");
  auto& m = pci.machine();
  // Both registers get distinctive nonzero values, so the trace shows whether the saved bytes come
  // back.
  m.ports().Out(0xCFA, 0x07, 1);
  m.ports().Out(0xCF8, 0x10, 1);  // key 0: window closed
  UseMechanism(2);
  pci.pc().StartTrace();
  std::uint32_t value = 0;
  ASSERT_TRUE(talvik::ReadConfigDword({1, 5, 3}, 0x40, value));
  EXPECT_EQ(value, 0xCAFEu);
  // The forward register takes bus 1 before the enable byte is written: 0x86 is 0x80 | 3 << 1 for
  // function 3. The data port is 0xC000 | 5 << 8 | 0x40 = 0xC540. Both old values are read first
  // and written back last.
  EXPECT_THAT(pci.pc().TraceLines(),
              ElementsAre("in  0CF8 b 10", "in  0CFA b 07", "out 0CFA b 01", "out 0CF8 b 86",
                          "in  C540 d 0000CAFE", "out 0CFA b 07", "out 0CF8 b 10"));
  pci.pc().StartTrace();
  talvik::WriteConfigDword({1, 5, 3}, 0x40, 0);
  // A write goes through the same seven steps; only the data access changes direction.
  EXPECT_THAT(pci.pc().TraceLines(),
              ElementsAre("in  0CF8 b 10", "in  0CFA b 07", "out 0CFA b 01", "out 0CF8 b 86",
                          "out C540 d 00000000", "out 0CFA b 07", "out 0CF8 b 10"));
}

TEST(ConfigAccess, EveryOperationLeavesTheConfigurationPortsAsItFoundThem) {
  // Whatever another user left in 0xCF8 and 0xCFA, including an open
  // mechanism 2 window onto another function, is there again afterwards.
  struct Case {
    int mechanism;
    const char* keys;
    // 0x8000F83C has the enable bit set and points at device 31, function 0, register 0x3C, the
    // same register the write below uses on another function.
    std::uint32_t address;         // mechanism 1: the 32-bit latch
    // 0x8E with forward 1 selects function 7 on bus 1, so a write that kept the old enable byte
    // would miss function 3.
    std::uint8_t enable, forward;  // mechanism 2
  } cases[] = {
      {1, "mechanisms = [1]", 0x00000000u, 0, 0},
      {1, "mechanisms = [1]", 0x8000F83Cu, 0, 0},
      {2, "mechanisms = [2]", 0, 0x00, 0x00},
      {2, "mechanisms = [2]", 0, 0x8E, 0x01},
  };
  for (const Case& c : cases) {
    PciMachine pci({Bridge(), Audio()}, c.keys);
    auto& m = pci.machine();
    if (c.mechanism == 1) {
      // The latch takes only a dword access; a byte write would leave it unchanged.
      m.ports().Out(0xCF8, c.address, 4);
    } else {
      // Byte writes keep the registers apart, since a dword at 0xCF8 would also reach the forward
      // register in its third byte.
      m.ports().Out(0xCF8, c.enable, 1);
      m.ports().Out(0xCFA, c.forward, 1);
    }
    UseMechanism(c.mechanism);
    std::uint32_t value = 0;
    EXPECT_NE(talvik::ReadConfigSpace({1, 5, 3}), nullptr);
    // The value read is of no interest here; the read adds an access on bus 0 between two on bus
    // 1.
    talvik::ReadConfigDword({0, 1, 0}, 0x18, value);
    talvik::WriteConfigDword({1, 5, 3}, 0x3C, 0x0B);
    if (c.mechanism == 1) {
      EXPECT_EQ(m.ports().In(0xCF8, 4), c.address);
    } else {
      EXPECT_EQ(m.ports().In(0xCF8, 1), c.enable);
      EXPECT_EQ(m.ports().In(0xCFA, 1), c.forward);
    }
    // The write went to the function asked for, not to the one left open.
    EXPECT_EQ(m.pciBus().ReadConfig(1, 5, 3, 0x3C, 1), 0x0Bu) << c.keys;
  }
}

TEST(ConfigAccess, Mechanism2CannotReachDevicesAbove15) {
  // The function at device 16 exists, so the failed read comes from the access path and not from
  // an empty slot.
  PciMachine pci({Space("00:10.0", 0x8086, 0x1237)}, "mechanisms = [2]");
  UseMechanism(2);
  pci.pc().StartTrace();
  std::uint32_t value = 0;
  EXPECT_FALSE(talvik::ReadConfigDword({0, 16, 0}, 0, value));
  // The value started at 0, so all ones were stored by the failing call itself.
  EXPECT_EQ(value, 0xFFFFFFFFu);
  talvik::WriteConfigDword({0, 31, 0}, 4, 0);
  EXPECT_EQ(talvik::ReadConfigSpace({0, 16, 0}), nullptr);
  // The refusal comes before any port is touched, even before the two registers are saved.
  EXPECT_TRUE(pci.pc().TraceLines().empty());
}

TEST(ConfigAccess, Mechanism1ReadAndWriteUseOneAddressAndRestoreTheLatch) {
  PciMachine pci({Space("00:00.0", 0x8086, 0x1237)});
  auto& m = pci.machine();
  UseMechanism(1);
  for (int device = 0; device < 32; ++device) {
    m.ports().Out(0xCF8, 0x12345678u, 4);
    // The comparison uses what the latch reads back, as it need not keep every bit written to it.
    const std::uint32_t before = m.ports().In(0xCF8, 4);
    pci.pc().StartTrace();
    std::uint32_t value = 0;
    // Bus 0x1FF becomes 0xFF, device + 32 becomes device, function 9 becomes 1 and register 0x3E
    // is rounded down to 0x3C.
    talvik::ReadConfigDword({0x1FF, device + 32, 9}, 0x3E, value);  // only the low bits count
    talvik::WriteConfigDword({0x1FF, device + 32, 9}, 0x3E, 0x55);
    char address[16];
    // For device 3 this gives 0x80FF0000 | 0x1800 | 0x100 | 0x3C = 0x80FF193C.
    std::snprintf(address, sizeof address, "%08X", 0x80FF0000u | device << 11 | 1 << 8 | 0x3C);
    char saved[16];
    std::snprintf(saved, sizeof saved, "%08X", before);
    std::vector<std::string> lines = pci.pc().TraceLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], std::string("out 0CF8 d ") + address);
    EXPECT_EQ(lines[5], std::string("out 0CF8 d ") + address);
    EXPECT_EQ(lines[3], std::string("out 0CF8 d ") + saved);
    EXPECT_EQ(lines[7], std::string("out 0CF8 d ") + saved);
    EXPECT_EQ(lines[6].substr(0, 11), "out 0CFC d ");
    EXPECT_EQ(m.ports().In(0xCF8, 4), before) << "device " << device;
  }
}

TEST(ConfigAccess, BiosPathPutsBusInBhAndDeviceFunctionInBl) {
  // Device 8, function 2 exists on buses 0 and 2 with different IDs, so losing the bus number
  // would read 0x70021102. The bridge's subordinate bus is raised to 2 to make bus 2 reachable.
  PciMachine pci(
      {Space("00:08.2", 0x1102, 0x7002), Bridge().Byte(0x1A, 2), Space("02:08.2", 0x1102, 0x0002)},
      "", "");
  UseMechanism(0);
  pci.pc().StartTrace();
  std::uint32_t value = 0;
  ASSERT_TRUE(talvik::ReadConfigDword({2, 40, 2}, 0, value));  // device 40 is device 8
  EXPECT_EQ(value, 0x00021102u);
  const auto& events = pci.machine().trace().Events();
  ASSERT_EQ(events.size(), 2u);
  // The dword is read as two words, at registers 0 and 2. BL is 8 << 3 | 2 = 0x42.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].port, 0x1A);
    EXPECT_EQ(events[i].in.ax(), 0xB109);
    EXPECT_EQ(events[i].in.bh(), 2);
    EXPECT_EQ(events[i].in.bl(), 0x42);
    EXPECT_EQ(events[i].in.di(), i * 2);
  }
  pci.pc().StartTrace();
  talvik::WriteConfigDword({0, 8, 2}, 0x3C, 0x1234ABCD);
  // The reference still names the trace's list, which now holds only the write: low word at 0x3C
  // first, then the high word at 0x3E.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].in.ax(), 0xB10C);
  EXPECT_EQ(events[0].in.cx(), 0xABCD);
  EXPECT_EQ(events[1].in.di(), 0x3E);
  EXPECT_EQ(events[1].in.cx(), 0x1234);
}

TEST(ConfigAccess, BiosReadFailsOnCarry) {
  PciMachine pci({Space("00:00.0", 0x8086, 0x1237)});
  UseMechanism(0);
  std::uint32_t value = 0;
  // The BIOS path hands the register on unrounded, unlike mechanism 1, so the BIOS sees the odd
  // number and sets carry.
  EXPECT_FALSE(talvik::ReadConfigDword({0, 0, 0}, 1, value));  // odd register: refused
  EXPECT_TRUE(talvik::ReadConfigDword({0, 0, 0}, 0, value));
  EXPECT_EQ(value, 0x12378086u);
}

TEST(ConfigAccess, ConfigSpaceReadsAllSixtyFourRegistersInOrder) {
  PciMachine pci({Space("00:00.0", 0x8086, 0x1237).Dword(0xFC, 0xA1B2C3D4)});
  for (int mechanism : {0, 1}) {
    UseMechanism(mechanism);
    pci.pc().StartTrace();
    const talvik::ConfigImage* image = talvik::ReadConfigSpace({0, 0, 0});
    // The result points into the shared state, so the next call reuses the same image; a caller
    // that needs both must copy the first.
    ASSERT_EQ(image, &talvik::State().configImage);
    EXPECT_EQ(image->Dword(0), 0x12378086u);
    EXPECT_EQ(image->Dword(0xFC), 0xA1B2C3D4u);
    // 64 dwords take two word calls each through the BIOS, and four port accesses each through
    // mechanism 1.
    EXPECT_EQ(pci.machine().trace().Events().size(), mechanism == 0 ? 128u : 256u);
  }
}

TEST(ConfigAccess, DetectionAndMechanismChoiceFollowTheBios) {
  struct Case {
    std::string keys;
    int lastBus;
    int chosen;  // mechanism after SelectMechanismFromBios, starting from 2
  } cases[] = {
      {"bios_mechanisms = 3", 0, 1}, {"bios_mechanisms = 2", 0, 2},
      {"bios_mechanisms = 0", 0, 1}, {"bios_mechanisms = 1\nlast_bus = 7", 7, 1},
      {"bios = false", -1, 2},
  };
  for (const Case& c : cases) {
    PciMachine pci({Space("00:00.0", 0x8086, 0x1237)}, c.keys);
    // Starting from 2 shows the rule: mechanism 1 is taken if the BIOS reports it or reports none,
    // 2 stays if it alone is reported, and without a BIOS, where detection gives -1, the setting
    // is left alone.
    UseMechanism(2);
    EXPECT_EQ(talvik::DetectPciBios(), c.lastBus) << c.keys;
    talvik::SelectMechanismFromBios();
    EXPECT_EQ(Settings().mechanismNumber, c.chosen) << c.keys;
  }
}

}  // namespace
