// DescribeDevice on a virtual DOS: which file it opens for the IDs, the IDs it
// refuses even when a file of that name exists, and the files that print
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "pcinames/describe.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace talvik {
namespace {

class DescriptionFolder : public ::testing::Test {
 protected:
  DescriptionFolder() {
    // Each file prints its own name and register 0x40 of the image.
    for (const char* name :
         {"80861237.PCI", "10EC8029.PCI", "0000ABCD.PCI", "FFFFABCD.PCI", "1234FFFF.PCI"})
      folder.Write(std::string("DESC/") + name,
                   std::string("header\n!begin\n") + name + " %[40]2x\n!end\n");
    folder.Write("DESC/11110001.PCI", "no begin line\n");
    folder.Write("DESC/11110002.PCI", "header\n!begin\n");
    dos().Mount('C', folder.path());
    dos().CaptureOutput();
    ResetState();
    Settings().programDirectory = "C:\\DESC";
    image[0x40] = 0x5A;
  }
  vpc::Dos& dos() { return machine->dos(); }
  std::string Describe(std::uint16_t vendor, std::uint16_t device, const std::uint8_t* config) {
    dos().ClearCaptured();
    DescribeDevice(vendor, device, config);
    dos().FlushStreams();
    return dos().OutputText();
  }

  testing_support::TempFolder folder;
  testing_support::TestMachine machine{"", folder.path()};
  std::uint8_t image[256] = {};
};

TEST_F(DescriptionFolder, FileNamedAfterTheIdsInTheProgramDirectory) {
  EXPECT_EQ(DescriptionFileName(0x8086, 0x1237), "C:\\DESC/80861237.PCI");
  EXPECT_EQ(DescriptionFileName(0x10ec, 0x0029), "C:\\DESC/10EC0029.PCI");
  struct Case {
    std::uint16_t vendor, device;
    const char* output;
  } cases[] = {
      {0x8086, 0x1237, "80861237.PCI 5A\n"},
      {0x10EC, 0x8029, "10EC8029.PCI 5A\n"},
      {0x0000, 0xABCD, ""},  // refused: no vendor
      {0xFFFF, 0xABCD, ""},
      {0x1234, 0xFFFF, ""},  // refused: no device
      {0x1234, 0x0001, ""},  // no file
      {0x1111, 0x0001, ""},  // no "!begin" line
      {0x1111, 0x0002, ""},  // nothing after it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(c.vendor, c.device, image), c.output)
        << std::hex << c.vendor << ":" << c.device;
  }
  EXPECT_EQ(Describe(0x8086, 0x1237, nullptr), "");  // no configuration image
}

// A description of many wide fields reaches standard output whole and in
// order, though it is written in pieces.
TEST_F(DescriptionFolder, WideFieldsArePrintedWhole) {
  std::string body, expected;
  for (int i = 0; i < 40; ++i) {
    body += std::to_string(i) + "%[40]30000x\n";
    expected += std::to_string(i) + std::string(29998, '0') + "5A\n";
  }
  folder.Write("DESC/22220001.PCI", "!begin\n" + body + "!end\n");
  EXPECT_EQ(Describe(0x2222, 0x0001, image), expected);
}

}  // namespace
}  // namespace talvik
