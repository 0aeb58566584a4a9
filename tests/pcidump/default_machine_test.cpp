// The default machine's PCI population gives every decoder of the report
// something to show: both bridge layouts, an AGP card behind the AGP bridge
// with its capabilities, every kind of base address, both ROM states and a
// multi-function device with a gap in its function numbers.
#include <gtest/gtest.h>

#include <regex>

#include "tests/pcidump/talvik_run.h"
#include "virtualpc/pci/pci_bus.h"

namespace {

TEST(DefaultMachine, EveryDecoderHasSomethingToShow) {
  pci_fixture::ProfileRun talvik("default");
  const auto run = talvik.Run({"*"});
  EXPECT_EQ(run.code, 0);
  const std::string& out = run.out;
  struct Shown {
    const char* what;
    const char* pattern;
  } shown[] = {
      {"a PCI-to-PCI bridge", R"(Header Type 'PCI-PCI bridge')"},
      {"a CardBus bridge", R"(Header Type 'CardBus bridge')"},
      {"a card behind the bridge",
       R"(PCI bus 01 device 00 function 00:  Header Type 'non-bridge')"},
      {"power management", R"(ID @[0-9A-F]{2} = 01 PCI Power Management)"},
      {"AGP", R"(ID @[0-9A-F]{2} = 02 AGP Capabilities)"},
      {"a 64-bit memory base", R"(= mem base=[0-9A-F]{16} len=)"},
      {"a below-1-MB memory base", R"(= mem base=[0-9A-F]{6} len=)"},
      {"an I/O base", R"(= I/O base=[0-9A-F]{8} len=)"},
      {"a prefetchable region", R"(len=\d+[KM]? prefetchable\n)"},
      {"an enabled expansion ROM", R"(ExpansionROM: [0-9A-F]{8} \(\d+[KM],enabled\))"},
      {"a disabled expansion ROM", R"(ExpansionROM: [0-9A-F]{8} \(\d+[KM],disabled\))"},
      {"a multi-function device", R"(function 01:  Header Type 'non-bridge' \(multi-func\))"},
  };
  for (const Shown& s : shown) EXPECT_TRUE(std::regex_search(out, std::regex(s.pattern))) << s.what;
  // The AGP capability belongs to the host bridge, which is the AGP master's
  // target, and to the card behind the AGP bridge; to no other function.
  const std::size_t bridge = out.find("PCI bus 00 device 01 function 00");
  const std::size_t card = out.find("PCI bus 01 device 00 function 00");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(card, std::string::npos);
  EXPECT_LT(out.find("AGP Capabilities"), bridge);
  EXPECT_NE(out.find("AGP Capabilities", card), std::string::npos);
  EXPECT_EQ(out.find("AGP Capabilities", bridge), out.rfind("AGP Capabilities"));
  // The sound card's game port is function 2 with no function 1: present on
  // the bus, yet the scan stops before it.
  auto* bus = &talvik.machine().pciBus();
  EXPECT_EQ(bus->Find(0, 9, 1), nullptr);
  EXPECT_NE(bus->Find(0, 9, 2), nullptr);
  EXPECT_NE(out.find("PCI bus 00 device 09 function 00"), std::string::npos);
  EXPECT_EQ(out.find("PCI bus 00 device 09 function 02"), std::string::npos);
}

}  // namespace
