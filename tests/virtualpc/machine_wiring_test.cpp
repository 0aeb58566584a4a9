// How a machine is assembled: the models each attach hands on are the ones
// that answer on the bus and in the services, the disk BIOS numbers the
// disks of every controller in the BIOS's order, and a port has one owner
// unless a device layers over it on purpose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/interrupts.h"
#include "tests/support/test_machine.h"
#include "virtualpc/bios/cmos.h"
#include "virtualpc/console/console.h"
#include "virtualpc/cpu/timer.h"
#include "virtualpc/disk/bios_disk.h"
#include "virtualpc/disk/scsi_bus.h"
#include "virtualpc/pci/pci_bus.h"
#include "virtualpc/pnp/isa_pnp.h"

namespace {

using testing::HasSubstr;
using testing_support::SourceDir;
using testing_support::TestMachine;

// A port device with a name, answering a fixed byte.
class Named : public vpc::PortDevice {
 public:
  Named(std::string name, std::uint8_t value) : name_(std::move(name)), value_(value) {}
  // Port and width are ignored, so a one-byte read anywhere in a claim shows which device
  // answered.
  std::uint32_t PortIn(std::uint16_t, unsigned) override { return value_; }
  void PortOut(std::uint16_t, std::uint32_t, unsigned) override {}
  // The text of a PortConflict quotes this name, which is how the claim tests tell the claimant
  // from the owner.
  std::string PortOwnerName() const override { return name_; }

 private:
  std::string name_;
  std::uint8_t value_;
};

// Passes every cycle on to the device below and counts them.
class Monitor : public Named {
 public:
  Monitor() : Named("the monitor", 0) {}
  // The count goes up before the look below, so a cycle over a floating port counts too. With
  // nothing below, the answer is FF whatever the width.
  std::uint32_t PortIn(std::uint16_t port, unsigned width) override {
    ++cycles;
    return below != nullptr ? below->PortIn(port, width) : 0xFF;
  }
  void PortOut(std::uint16_t port, std::uint32_t value, unsigned width) override {
    ++cycles;
    if (below != nullptr) below->PortOut(port, value, width);
  }
  // Not owned. It has to hold what Layer returned before the first cycle, or reads would give FF
  // instead of the covered model's answer; Unlayer then takes the same pointer back.
  vpc::PortDevice* below = nullptr;
  int cycles = 0;
};

// Folders without a machine.toml are passed over. The sort is needed because a directory iterator
// gives its entries in no fixed order, and failures should come in the same order on every host.
std::vector<std::filesystem::path> ShippedProfiles() {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / "machines"))
    if (std::filesystem::exists(entry.path() / "machine.toml")) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

TEST(MachineWiring, EveryShippedProfileLoadsWithItsModelsOnTheirPorts) {
  const std::vector<std::filesystem::path> folders = ShippedProfiles();
  // Without a minimum, an empty or misplaced machines folder would let the loop below pass without
  // checking anything.
  ASSERT_GE(folders.size(), 4u);
  for (const std::filesystem::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    std::unique_ptr<vpc::Machine> machine;
    // An assertion rather than an expectation: after a throw the pointer would still be null, and
    // the next line dereferences it.
    ASSERT_NO_THROW(machine = vpc::Machine::FromFolder(folder));
    vpc::PortBus& ports = machine->ports();
    EXPECT_EQ(ports.Owner(0x70), &machine->cmos());
    EXPECT_EQ(ports.Owner(0x71), &machine->cmos());
    if (machine->timer() != nullptr) {
      EXPECT_EQ(ports.Owner(0x61), machine->timer());
    }
    const vpc::PciBus::Options& pci = machine->pciBus().options();
    // The || binds tighter than the ?:, so either mechanism puts the PCI bus on CFC and neither
    // leaves the port without an owner. C000 below depends on mechanism 2 alone.
    EXPECT_EQ(ports.Owner(0xCFC), pci.mechanism1 || pci.mechanism2 ? &machine->pciBus() : nullptr);
    EXPECT_EQ(ports.Owner(0xC000), pci.mechanism2 ? &machine->pciBus() : nullptr);
    // One comparison covers both cases: a profile without PnP cards gives a null model, and the
    // port must then have no owner.
    EXPECT_EQ(ports.Owner(0x279), machine->pnpCards());
    // A bridge's I/O window and a function's I/O region are addresses in
    // configuration space, not port claims: the default machine's AGP
    // bridge forwards D000-DFFF and its network card decodes D800 on bus 0.
    EXPECT_EQ(ports.Owner(0xD800), nullptr);
    EXPECT_EQ(ports.Owner(0xD000), nullptr);
  }
}

TEST(MachineWiring, TheDiskBiosNumbersIdeThenItsOwnThenScsiDisks) {
  // The profile lists the disks in the reverse of the expected order, so file order cannot pass
  // for BIOS order. Each disk has its own sector count, which identifies it in the list: 512 is
  // the primary IDE disk, 1024 the secondary, 2048 the [[disk]] entry and 4096 the SCSI disk.
  TestMachine pc(
      "[[scsi]]\nid = 0\ntype = \"disk\"\nsectors = 4096\n"
      "[[disk]]\nsectors = 2048\n"
      "[[ide]]\nchannel = \"secondary\"\nmodel = \"SECOND\"\nsectors = 1024\n"
      "[[ide]]\nchannel = \"primary\"\nmodel = \"FIRST\"\nsectors = 512\n");
  std::vector<std::uint64_t> sizes;
  for (const vpc::BiosDisk& disk : pc->diskBios().disks) sizes.push_back(disk.totalSectors);
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{512, 1024, 2048, 4096}));
  // 0x475 is the BIOS data area's count of hard disks, here all four, the SCSI disk included.
  EXPECT_EQ(pc->memory().Read8(0x475), 4);
  ASSERT_NE(pc->scsiBus(), nullptr);
  EXPECT_EQ(pc->scsiBus()->targets.size(), 1u);
}

TEST(MachineWiring, AGivenHardDiskCountStaysAndOptionalModelsAreAbsent) {
  TestMachine pc(
      "[bios_data_area]\nhard_disks = 7\n[timer]\npresent = false\n"
      "[[disk]]\nsectors = 2048\n");
  // One disk is attached, but the count the profile gives wins over the counted 1.
  EXPECT_EQ(pc->memory().Read8(0x475), 7);
  EXPECT_EQ(pc->timer(), nullptr);
  EXPECT_EQ(pc->scsiBus(), nullptr);
  EXPECT_EQ(pc->pnpCards(), nullptr);
}

TEST(MachineWiring, TheAspiManagerAnswersItsOpenAheadOfDos) {
  TestMachine pc("[aspi]\nadapter = \"TEST\"\n");
  char name[] = "SCSIMGR$";
  Registers regs;
  // AH = 3D is the DOS call to open a file and AL = 0 asks for read access. The name travels in
  // the buffer, and sizeof counts its closing zero.
  regs.SetAx(0x3D00);
  regs.buffer = name;
  regs.bufferSize = sizeof name;
  pc->Interrupt(0x21, regs);
  EXPECT_FALSE(regs.carry);
  // A clear carry says that the open succeeded; this flag shows that the ASPI manager was the one
  // to take it.
  EXPECT_TRUE(pc->scsiBus()->managerOpen);
}

TEST(MachineWiring, TheConsoleKeepsTheProfilesFrontEnd) {
  TestMachine pc("[console]\nfront_end = \"none\"\n");
  EXPECT_EQ(pc->console().settings().frontEnd, "none");
  TestMachine plain;
  EXPECT_EQ(plain->console().settings().frontEnd, "auto");
}

TEST(PortClaims, AClaimOverAnotherOwnerIsRefusedNamingBothAndTheRange) {
  TestMachine pc;
  Named first("the first card", 1), second("the second card", 2);
  // The two claims share ports 302 and 303, and the message names the lower one as the point of
  // conflict.
  pc->ports().Claim(0x300, 0x303, &first);
  try {
    pc->ports().Claim(0x302, 0x305, &second);
    FAIL() << "the overlapping claim was taken";
  } catch (const vpc::PortConflict& conflict) {
    EXPECT_STREQ(conflict.what(),
                 "the second card claims ports 0302-0305, but port 0302 belongs to the first card");
  }
  EXPECT_EQ(pc->ports().Owner(0x302), &first);
  // A refused claim takes nothing: 304 was free and part of the second range, yet it still has no
  // owner.
  EXPECT_EQ(pc->ports().Owner(0x304), nullptr);
  pc->ports().Claim(0x300, 0x300, &first);  // its own port again
  // Claiming 300 again by itself must not shrink the first claim, so 303 still answers with the
  // first card's 1.
  EXPECT_EQ(pc->ports().In(0x303, 1), 1u);
}

TEST(PortClaims, AClaimOverAFixedModelNamesTheModel) {
  Named card("the card", 0);
  for (auto [first, last, owner] :
       {std::tuple{0x70, 0x70, "the CMOS"}, std::tuple{0x42, 0x44, "the timer"},
        std::tuple{0xCFC, 0xCFC, "the PCI configuration mechanism"},
        std::tuple{0x1F0, 0x1F7, "the ATA channel at 01F0"}}) {
    SCOPED_TRACE(owner);
    // The PCI mechanism and the ATA channel need these sections to be on their ports at all;
    // without them two of the cases would find no owner to conflict with.
    TestMachine ide("[pci]\n[[ide]]\nchannel = \"primary\"\n");
    try {
      ide->ports().Claim(static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last),
                         &card);
      FAIL() << "the claim was taken";
    } catch (const vpc::PortConflict& conflict) {
      EXPECT_THAT(conflict.what(), HasSubstr(std::string("belongs to ") + owner));
    }
  }
}

TEST(PortClaims, ALayerPassesCyclesOnAndHandsThePortsBack) {
  TestMachine pc("[cmos]\nset = [0x10, 0x44]\n");
  vpc::PortBus& ports = pc->ports();
  Monitor monitor;
  // Layer puts the monitor in front and returns the owner it covered, here the CMOS.
  monitor.below = ports.Layer(0x70, 0x71, &monitor);
  EXPECT_EQ(monitor.below, &pc->cmos());
  EXPECT_EQ(ports.Owner(0x71), &monitor);
  // Port 70 selects CMOS register 10, which the profile set to 44, and port 71 reads it. That
  // makes one write and one read, hence two cycles.
  ports.Out(0x70, 0x10, 1);
  EXPECT_EQ(ports.In(0x71, 1), 0x44u);
  EXPECT_EQ(monitor.cycles, 2);
  ports.Unlayer(0x70, 0x71, &monitor, monitor.below);
  EXPECT_EQ(ports.Owner(0x70), &pc->cmos());

  // Over a floating port there is nothing below, and handing back floats it.
  EXPECT_EQ(ports.Layer(0x300, 0x301, &monitor), nullptr);
  ports.Unlayer(0x300, 0x301, &monitor, nullptr);
  EXPECT_EQ(ports.Owner(0x300), nullptr);
}

TEST(PortClaims, ALayerNeedsOneOwnerBelowAndOnlyItsOwnPortsGoBack) {
  TestMachine pc;
  vpc::PortBus& ports = pc->ports();
  Named low("the low card", 1);
  Monitor monitor;
  ports.Claim(0x300, 0x300, &low);
  // 2FF floats while 300 belongs to the low card. A layer gets a single device to pass cycles on
  // to, so a range with mixed owners is refused.
  EXPECT_THROW(ports.Layer(0x2FF, 0x300, &monitor), vpc::PortConflict);
  // The monitor never got onto 300, so it may not hand that port back; otherwise the null would
  // have removed the low card.
  EXPECT_THROW(ports.Unlayer(0x300, 0x300, &monitor, nullptr), vpc::PortConflict);
  EXPECT_EQ(ports.Owner(0x2FF), nullptr);
  EXPECT_EQ(ports.Owner(0x300), &low);
}

}  // namespace
