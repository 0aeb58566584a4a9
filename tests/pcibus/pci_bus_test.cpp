// The virtual PCI bus: configuration mechanisms 1 and 2, the PCI BIOS, the
// writable bits of each register and the checks on the [pci] profile.
#include "virtualpc/pci/pci_bus.h"

#include <gtest/gtest.h>

#include "tests/pcidump/pci_fixture.h"
#include "virtualpc/core/profile.h"

namespace {

using pci_fixture::PciMachine;
using pci_fixture::Space;

// A network card with an I/O, a 1 MB memory, a 64-bit and a below-1-MB
// register and a 64 KB ROM, behind nothing (bus 0, device 3).
Space Card() {
  return Space("00:03.0", 0x10EC, 0x8139, 0x02000020)
      .Word(0x04, 0x0003)
      .Dword(0x10, 0x0000C001)
      .Dword(0x14, 0xFEB00000)
      .Dword(0x18, 0xFD00000C)
      .Dword(0x1C, 0x00000000)
      .Dword(0x20, 0x000D0002)
      .Dword(0x30, 0xFEA00000);
}
const char kCardSizes[] =
    "[[pci.function]]\naddress = \"00:03.0\"\n"
    "bar_sizes = [0x20, 0x100000, 0x1000000, 0, 0x4000]\nrom_size = 0x10000\n";

std::uint32_t Mech1Read(vpc::Machine& m, std::uint32_t address, std::uint16_t port = 0xCFC,
                        unsigned width = 4) {
  m.ports().Out(0xCF8, address, 4);
  return m.ports().In(port, width);
}

TEST(PciMechanism1, AddressLatchReadsBackAndDataPortReadsTheFunction) {
  PciMachine pci({Card()}, "", kCardSizes);
  auto& m = pci.machine();
  m.ports().Out(0xCF8, 0x80001803u, 4);  // bits 1 to 0 are not latched
  EXPECT_EQ(m.ports().In(0xCF8, 4), 0x80001800u);
  EXPECT_EQ(m.ports().In(0xCFC, 4), 0x813910ECu);
  EXPECT_EQ(Mech1Read(m, 0x80001808u), 0x02000020u);
  // Byte and word reads of 0xCFC to 0xCFF select bytes of the dword.
  EXPECT_EQ(Mech1Read(m, 0x80001800u, 0xCFD, 1), 0x10u);
  EXPECT_EQ(Mech1Read(m, 0x80001800u, 0xCFE, 2), 0x8139u);
  // An absent function, another bus, or a clear enable bit read all ones.
  EXPECT_EQ(Mech1Read(m, 0x80002000u), 0xFFFFFFFFu);
  EXPECT_EQ(Mech1Read(m, 0x80011800u), 0xFFFFFFFFu);
  EXPECT_EQ(Mech1Read(m, 0x00001800u), 0xFFFFFFFFu);
}

TEST(PciMechanism1, SizingWritesAnswerWithTheRegionMask) {
  PciMachine pci({Card()}, "", kCardSizes);
  auto& m = pci.machine();
  struct Case {
    unsigned offset;
    std::uint32_t written, readBack;
  } cases[] = {
      {0x10, 0xFFFFFFFFu, 0xFFFFFFE1u},  // 32 I/O ports, the I/O bit stays
      {0x14, 0xFFFFFFFFu, 0xFFF00000u},  // 1 MB of memory
      {0x18, 0xFFFFFFFFu, 0xFF00000Cu},  // 16 MB, 64-bit prefetchable
      {0x1C, 0xFFFFFFFFu, 0xFFFFFFFFu},  // its upper half takes every bit
      {0x20, 0xFFFFFFFFu, 0x000FC002u},  // 16 KB decoded below 1 MB
      {0x24, 0xFFFFFFFFu, 0x00000000u},  // not implemented
      {0x30, 0xFFFFFC00u, 0xFFFF0000u},  // 64 KB ROM, disabled by the write
      {0x30, 0xFEA00001u, 0xFEA00001u},  // the enable bit is writable
      {0x04, 0xFFFFFFFFu, 0x00000147u},  // command bits; status is read-only
      {0x00, 0x00000000u, 0x813910ECu},  // IDs are read-only
  };
  for (const Case& c : cases) {
    m.ports().Out(0xCF8, 0x80001800u | c.offset, 4);
    m.ports().Out(0xCFC, c.written, 4);
    EXPECT_EQ(m.ports().In(0xCFC, 4), c.readBack) << std::hex << "offset " << c.offset;
  }
}

TEST(PciBus, HeaderRegistersBehaveAsOnRealDevices) {
  // A card whose status holds a received master abort and a detected parity
  // error, a PCI-to-PCI bridge with a 64-bit prefetchable window and a
  // 16-bit I/O window, and a CardBus bridge.
  Space card = Card().Word(0x06, 0xA290);
  Space bridge = Space("00:01.0", 0x8086, 0x244E, 0x06040000, 0x01)
                     .Byte(0x19, 1)
                     .Byte(0x1A, 1)
                     .Byte(0x1C, 0xD0)
                     .Word(0x1E, 0x2280)
                     .Word(0x24, 0xFFF1)
                     .Word(0x26, 0xFFF1);
  Space cardbus = Space("00:07.0", 0x1180, 0x0475, 0x06070080, 0x02).Byte(0x19, 2).Byte(0x1A, 2);
  PciMachine pci({card, bridge, cardbus}, "", kCardSizes);
  auto* bus = &pci.machine().pciBus();
  struct Case {
    const char* what;
    unsigned device, offset, width;
    std::uint32_t written, readBack;
  } cases[] = {
      {"cache line size and latency timer", 3, 0x0C, 2, 0x4008, 0x4008},
      {"interrupt line", 3, 0x3C, 1, 0x0A, 0x0A},
      {"interrupt pin is read-only", 3, 0x3D, 1, 0x04, 0x00},
      {"status: a one clears an error bit", 3, 0x06, 2, 0x2000, 0x8290},
      {"status: zeros change nothing", 3, 0x06, 2, 0x0000, 0x8290},
      {"status: ones clear every error bit", 3, 0x06, 2, 0xFFFF, 0x0290},
      {"bridge bus numbers", 1, 0x18, 4, 0x40020100, 0x40020100},
      {"bridge I/O base and limit keep their type nibble", 1, 0x1C, 2, 0xFFFF, 0xF0F0},
      {"secondary status clears by ones", 1, 0x1E, 2, 0x2000, 0x0280},
      {"bridge memory window", 1, 0x20, 4, 0xFFFFFFFF, 0xFFF0FFF0},
      {"prefetchable window keeps its 64-bit type", 1, 0x24, 4, 0x00000000, 0x00010001},
      {"its upper half", 1, 0x28, 4, 0x00000001, 0x00000001},
      {"no upper I/O half for a 16-bit window", 1, 0x30, 4, 0xFFFFFFFF, 0x00000000},
      {"bridge control", 1, 0x3E, 2, 0xFFFF, 0x0FFF},
      {"CardBus memory window in 4 KB steps", 7, 0x1C, 4, 0x10400FFF, 0x10400000},
      {"CardBus I/O window", 7, 0x30, 4, 0x000040FF, 0x000040FC},
      {"CardBus subsystem IDs are read-only", 7, 0x40, 4, 0x15051043, 0x00000000},
  };
  for (const Case& c : cases) {
    bus->WriteConfig(0, c.device, 0, c.offset, c.written, c.width);
    EXPECT_EQ(bus->ReadConfig(0, c.device, 0, c.offset, c.width), c.readBack) << c.what;
  }
}

TEST(PciMechanism2, EnableAndForwardRegistersOpenTheWindow) {
  Space bridge = Space("00:01.0", 0x8086, 0x244E, 0x06040000, 0x01).Byte(0x19, 1).Byte(0x1A, 1);
  Space behind = Space("01:05.3", 0x1274, 0x5000, 0x04010000, 0x80);
  PciMachine pci({bridge, behind}, "mechanisms = [2]");
  auto& m = pci.machine();
  EXPECT_EQ(m.ports().In(0xC500, 4), 0xFFFFFFFFu);  // closed: ordinary I/O ports
  m.ports().Out(0xCFA, 0x01, 1);
  m.ports().Out(0xCF8, 0x86, 1);
  EXPECT_EQ(m.ports().In(0xCF8, 1), 0x86u);
  EXPECT_EQ(m.ports().In(0xCFA, 1), 0x01u);
  EXPECT_EQ(m.ports().In(0xC500, 4), 0x50001274u);
  EXPECT_EQ(m.ports().In(0xC50B, 1), 0x04u);
  m.ports().Out(0xCF8, 0x84, 1);  // function 2: absent
  EXPECT_EQ(m.ports().In(0xC500, 4), 0xFFFFFFFFu);
  // Mechanism 1 is not decoded: 0xCFC floats and a dword at 0xCF8 is the
  // enable register with the forward register in its third byte.
  m.ports().Out(0xCF8, 0x00000000u, 4);
  EXPECT_EQ(m.ports().In(0xCFA, 1), 0x00u);
  EXPECT_EQ(m.ports().In(0xCFC, 4), 0xFFFFFFFFu);
}

TEST(PciMechanism1, ByteAccessesToTheAddressPortAreNotLatched) {
  PciMachine pci({Card()}, "", kCardSizes);
  auto& m = pci.machine();
  m.ports().Out(0xCF8, 0x80001800u, 4);
  m.ports().Out(0xCF8, 0x00, 1);
  EXPECT_EQ(m.ports().In(0xCF8, 4), 0x80001800u);
  EXPECT_EQ(m.ports().In(0xCF8, 1), 0xFFu);
  EXPECT_EQ(m.ports().In(0xC000, 4), 0xFFFFFFFFu);  // no mechanism 2 window
}

Registers Bios(vpc::Machine& m, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t di = 0,
               std::uint32_t ecx = 0) {
  Registers r;
  r.SetAx(ax);
  r.SetBx(bx);
  r.SetDi(di);
  r.ecx = ecx;
  m.Interrupt(0x1A, r);
  return r;
}

TEST(PciBios, PresenceCallReportsMechanismsLastBusAndSignature) {
  PciMachine pci({Card()}, "mechanisms = [1, 2]\nlast_bus = 3", kCardSizes);
  Registers r = Bios(pci.machine(), 0xB101);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.cl(), 3);
  EXPECT_EQ(r.edx, 0x20494350u);
  EXPECT_FALSE(r.carry);
}

TEST(PciBios, WordReadsAndWritesWithRegisterChecks) {
  PciMachine pci({Card()}, "", kCardSizes);
  auto& m = pci.machine();
  const std::uint16_t bx = 3 << 3;  // bus 0, device 3, function 0
  Registers r = Bios(m, 0xB109, bx, 0x02);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ah(), 0);
  EXPECT_EQ(r.cx(), 0x8139);
  EXPECT_EQ(Bios(m, 0xB109, 4 << 3, 0x00).cx(), 0xFFFF);  // absent: all ones, no error
  r = Bios(m, 0xB109, bx, 0x03);                          // odd register
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ah(), 0x87);
  Bios(m, 0xB10C, bx, 0x16, 0xFFFF);
  Bios(m, 0xB10C, bx, 0x14, 0xFFFF);
  EXPECT_EQ(Bios(m, 0xB109, bx, 0x16).cx(), 0xFFF0);
  EXPECT_EQ(Bios(m, 0xB109, bx, 0x14).cx(), 0x0000);
  EXPECT_TRUE(Bios(m, 0xB102).carry);  // device search is not offered
}

// Reads of a slot that holds no function, at each width and at the edges of
// the register range: all ones of the width with the rest of ECX kept, or
// the register error; every call costs the virtual time of a present one.
// The card's word reads beside them take the same way.
TEST(PciBios, EmptySlotReadsAnswerAllOnesAndCostTheSameTime) {
  PciMachine pci({Card()}, "", kCardSizes);
  auto& m = pci.machine();
  struct Case {
    std::uint16_t ax, bx, di;
    std::uint32_t ecx;  // after the call; 0x12345678 before
    std::uint8_t ah;
    bool carry;
  };
  const std::uint16_t absent = 0x0100 | 4 << 3 | 2;  // bus 1, device 4, function 2
  const Case cases[] = {
      {0xB109, absent, 0x00, 0x1234FFFF, 0x00, false},
      {0xB109, absent, 0xFE, 0x1234FFFF, 0x00, false},
      {0xB109, absent, 0x01, 0x12345678, 0x87, true},
      {0xB109, absent, 0xFF, 0x12345678, 0x87, true},
      {0xB109, absent, 0x100, 0x12345678, 0x87, true},
      {0xB109, 0xFFFF, 0x40, 0x1234FFFF, 0x00, false},
      {0xB108, absent, 0x03, 0x123456FF, 0x00, false},
      {0xB10A, absent, 0x04, 0xFFFFFFFF, 0x00, false},
      {0xB109, 3 << 3, 0x00, 0x123410EC, 0x00, false},  // the card beside them
      {0xB109, 3 << 3, 0x16, 0x1234FEB0, 0x00, false},
      {0xB109, 3 << 3, 0xFE, 0x12340000, 0x00, false},
      {0xB109, 3 << 3, 0x15, 0x12345678, 0x87, true},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = m.clock().Now();
    const Registers r = Bios(m, c.ax, c.bx, c.di, 0x12345678);
    const std::string where =
        std::to_string(c.ax) + " " + std::to_string(c.bx) + " " + std::to_string(c.di);
    EXPECT_EQ(r.ecx, c.ecx) << where;
    EXPECT_EQ(r.ah(), c.ah) << where;
    EXPECT_EQ(r.al(), c.ax & 0xFF) << where;
    EXPECT_EQ(r.carry, c.carry) << where;
    EXPECT_EQ(r.bx(), c.bx) << where;
    EXPECT_EQ(r.di(), c.di) << where;
    EXPECT_EQ(m.clock().Now() - before, 2 * m.clock().PortAccessCost()) << where;
  }
}

TEST(PciBios, AbsentBiosLeavesTheCallUnanswered) {
  PciMachine pci({Card()}, "bios = false", kCardSizes);
  Registers r = Bios(pci.machine(), 0xB101);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ah(), 0xB1);
}

TEST(PciProfile, SizesComeFromTheResourceList) {
  testing_support::TempFolder folder;
  folder.Write("pci.txt", pci_fixture::LspciText({Card()}));
  folder.Write("res.txt",
               "0000:00:03.0\n0x000000000000c000 0x000000000000c01f 0x0000000000040101\n"
               "0x00000000feb00000 0x00000000febfffff 0x0000000000040200\n"
               "0x00000000fd000000 0x00000000fdffffff 0x0000000000140204\n"
               "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
               "0x00000000000d0000 0x00000000000d3fff 0x0000000000040200\n"
               "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
               "0x00000000fea00000 0x00000000fea0ffff 0x0000000000046200\n");
  testing_support::TestMachine pc("[pci]\ndumps = [\"pci.txt\"]\nresources = [\"res.txt\"]\n",
                                  folder.path());
  auto* bus = &pc->pciBus();
  ASSERT_NE(bus, nullptr);
  bus->WriteConfig(0, 3, 0, 0x10, 0xFFFFFFFF, 4);
  EXPECT_EQ(bus->ReadConfig(0, 3, 0, 0x10, 4), 0xFFFFFFE1u);
  bus->WriteConfig(0, 3, 0, 0x30, 0xFFFFFC00, 4);
  EXPECT_EQ(bus->ReadConfig(0, 3, 0, 0x30, 4), 0xFFFF0000u);
}

// Bridges on buses 1 to 40, each leading to every bus above its own, but
// nothing on bus 0 leads to bus 1.
std::vector<Space> BridgesFromBusOneOn() {
  std::vector<Space> spaces;
  char address[8];
  for (unsigned bus = 1; bus <= 40; ++bus) {
    std::snprintf(address, sizeof address, "%02x:00.0", bus);
    spaces.push_back(Space(address, 0x8086, 0x244E, 0x06040000, 0x01)
                         .Byte(0x18, static_cast<std::uint8_t>(bus))
                         .Byte(0x19, static_cast<std::uint8_t>(bus + 1))
                         .Byte(0x1A, 0xFF));
  }
  return spaces;
}

TEST(PciProfile, RefusesWhatNoHardwareCouldBe) {
  struct Case {
    const char* what;
    std::vector<Space> spaces;
    std::string tables;
    const char* message;
  } cases[] = {
      {"register without a size", {Card()}, "", "base address register 0"},
      {"ROM without a size",
       {Card()},
       "[[pci.function]]\naddress = \"00:03.0\"\nbar_sizes = [0x20, 0x100000, 0x1000000, 0, "
       "0x4000]\n",
       "expansion ROM"},
      {"bus behind no bridge", {Space("02:00.0", 0x1234, 0x1111)}, "", "behind no bridge"},
      {"bridges that lead nowhere, refused at once", BridgesFromBusOneOn(), "", "behind no bridge"},
      {"function dumped twice",
       {Space("00:00.0", 0x8086, 0x1237), Space("00:00.0", 0x8086, 0x1237)},
       "",
       "dumped twice"},
      {"override of no function",
       {Space("00:00.0", 0x8086, 0x1237)},
       "[[pci.function]]\naddress = \"00:05.0\"\n",
       "in no dump"},
  };
  for (const Case& c : cases) {
    try {
      PciMachine pci(c.spaces, "", c.tables);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const vpc::ProfileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

// Every one of the 65536 addresses can hold a function; a function at an
// address taken already stops the adding there.
TEST(PciBusFunctions, EveryAddressCanBeFilledAndNoneTwice) {
  vpc::PciBus bus{vpc::PciBus::Options{}};
  std::vector<vpc::PciFunction> all(65536);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].bus = static_cast<std::uint8_t>(i >> 8);
    all[i].device = static_cast<std::uint8_t>(i >> 3 & 0x1F);
    all[i].function = static_cast<std::uint8_t>(i & 7);
    all[i].config[0] = static_cast<std::uint8_t>(i);
  }
  ASSERT_EQ(bus.Add(std::move(all)), 65536u);
  for (unsigned key : {0u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
    const vpc::PciFunction* f = bus.Find(key >> 8, key >> 3 & 0x1F, key & 7);
    ASSERT_NE(f, nullptr) << key;
    EXPECT_EQ(f->config[0], static_cast<std::uint8_t>(key)) << key;
  }
  std::vector<vpc::PciFunction> again(2);
  again[1].bus = 1;
  EXPECT_EQ(bus.Add(std::move(again)), 0u);
  EXPECT_EQ(bus.Functions().size(), 65536u);

  vpc::PciBus twice{vpc::PciBus::Options{}};
  std::vector<vpc::PciFunction> functions(3);
  functions[1].device = 1;  // 00:00.0, 00:01.0, 00:00.0
  EXPECT_EQ(twice.Add(std::move(functions)), 2u);
  EXPECT_EQ(twice.Functions().size(), 2u);
  EXPECT_NE(twice.Find(0, 1, 0), nullptr);
}

TEST(PciProfile, BrokenDumpIsRefusedWithItsLine) {
  testing_support::TempFolder folder;
  folder.Write("pci.txt", "00:00.0 Host bridge\n00: 86 80 zz 12\n");
  try {
    testing_support::TestMachine pc("[pci]\ndumps = [\"pci.txt\"]\n", folder.path());
    ADD_FAILURE() << "accepted";
  } catch (const vpc::ProfileError& error) {
    EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
  }
}

TEST(PciProfile, DefaultMachineAssemblesWithItsBridgesAndBuses) {
  auto machine = vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / "default");
  auto* bus = &machine->pciBus();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->options().lastBus, 2);
  ASSERT_NE(bus->Find(1, 0, 0), nullptr);  // the AGP card behind the AGP bridge
  EXPECT_EQ(bus->ReadConfig(1, 0, 0, 0, 4), 0x0521102Bu);
  EXPECT_EQ(bus->Find(0, 9, 1), nullptr);  // the gap in the sound card's functions
  EXPECT_NE(bus->Find(0, 9, 2), nullptr);
}

}  // namespace
