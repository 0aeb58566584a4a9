// --anonymize on the pc-p2 tree with every kind of identifier a PC carries
// put in: a disk's world wide name, a MAC written as bare hex, the SMBIOS
// UUID as text inside the ROM image, the processor serial number, the disks'
// MBR signatures. None is left; the layouts stay; filler texts stay; and the
// same tree gives the same profile byte for byte.
#include <gtest/gtest.h>

#include "capture/capture.h"
#include "tests/board/smbios_fixture.h"
#include "tests/capture/fake_host.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;

void Replace(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = ReadHostFile(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << file;
  text.replace(at, from.size(), to);
  capture_testing::Write(file, text);
}

const board_testing::Bytes kUuid = {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x37, 0x10, 0x80,
                                    0x80, 0x4A, 0xB3, 0xC0, 0x4F, 0x53, 0x34, 0x32};
// The UUID as firmware prints it (SMBIOS 2.6 byte order), in the ROM image.
const std::string kUuidText = "44454C4C-3700-8010-804A-B3C04F533432";

class AnonymizedTree : public capture_testing::PentiumTwoTree {
 protected:
  void SetUp() override {
    PentiumTwoTree::SetUp();
    // Identification words 108-111 of sda: its world wide name.
    Replace(root() / "sys/class/ata_device/dev1.0/id", "0000 0000 6000 0000 0000 0000 0000 0000",
            "0000 0000 6000 0000 5001 b448 1234 5678");
    // A processor serial number (leaf 3, ECX and EDX).
    Replace(root() / "dev/cpu/0/cpuid", "00000000 00000000: eax=00000002",
            "00000000 00000000: eax=00000003");
    Replace(root() / "dev/cpu/0/cpuid", "80000000 00000000:",
            "00000003 00000000: eax=00000000 ebx=00000000 ecx=9abcdef0 edx=12345678\n"
            "80000000 00000000:");
    // SMBIOS with the UUID, an enclosure whose asset tag is a filler, and
    // the MAC as bare hex in an OEM string.
    using namespace board_testing;
    Bytes system = {1, 2, 0, 0};
    system.insert(system.end(), kUuid.begin(), kUuid.end());
    system.push_back(6);
    const std::string image = AsString(SmbiosImage(
        Join({Structure(1, 1, system, {"Maker", "Model 7"}),
              Structure(3, 2, {1, 3, 0, 0, 2}, {"Maker", "No Asset Tag"}),
              Structure(11, 3, {1}, {"NIC 525400123456"}), Structure(127, 4, {}, {})})));
    capture_testing::Write(root() / "sys/firmware/dmi/tables/smbios_entry_point",
                           image.substr(0, 0x1F));
    capture_testing::Write(root() / "sys/firmware/dmi/tables/DMI", image.substr(0x20));
    // Text in the system ROM: the UUID and the MAC as a boot ROM prints them.
    capture_testing::WriteAt(root() / "dev/mem", 0xF5448,
                             "UUID " + kUuidText + " MAC 525400123456");
  }

  std::string CaptureTo(const std::string& name, bool anonymize) {
    capture::CaptureProfile(root(), out(name), anonymize);
    return capture_testing::FolderBytes(out(name));
  }
};

TEST_F(AnonymizedTree, LeavesNoIdentifier) {
  const std::string plain = CaptureTo("plain", false);
  const std::string anonymous = CaptureTo("anonymous", true);
  const std::string identifiers[] = {
      "5001 b448 1234 5678",               // WWN as identification words
      "ecx=9abcdef0 edx=12345678",         // the processor serial number
      "MAC 525400123456",                  // bare-hex MAC in the ROM's text
      kUuidText,                           // the UUID as text in the ROM
      std::string("\xfe\xca\xad\x1b", 4),  // sda's MBR signature 0x1badcafe
  };
  for (const std::string& identifier : identifiers) {
    EXPECT_NE(plain.find(identifier), std::string::npos) << identifier;  // the test put it in
    EXPECT_EQ(anonymous.find(identifier), std::string::npos) << identifier;
  }
  // Lower-case text forms too.
  EXPECT_EQ(anonymous.find("44454c4c-3700-8010-804a-b3c04f533432"), std::string::npos);
  // Fixed fields keep their places: the MBR differs in its signature only,
  // the identification words in the serial number and the WWN.
  const std::string plainMbr = ReadHostFile(out("plain") / "disks/sda-mbr.bin");
  const std::string anonymousMbr = ReadHostFile(out("anonymous") / "disks/sda-mbr.bin");
  ASSERT_EQ(anonymousMbr.size(), 512u);
  EXPECT_EQ(anonymousMbr.substr(0, 440), plainMbr.substr(0, 440));
  EXPECT_EQ(anonymousMbr.substr(444), plainMbr.substr(444));
  EXPECT_NE(anonymousMbr.substr(440, 4), std::string(4, '\0'));
  const std::string identify = ReadHostFile(out("anonymous") / "disks/ata-sda-identify.txt");
  EXPECT_NE(identify.find("0000 0000 6000 0000 5000 0000 0000 0001"), std::string::npos)
      << identify;
  EXPECT_NE(ReadHostFile(out("anonymous") / "cpuid.txt")
                .find("00000003 00000000: eax=00000000 ebx=00000000 ecx=00000000 edx=01000000"),
            std::string::npos)
      << ReadHostFile(out("anonymous") / "cpuid.txt");
}

// Without /dev/mem the SMBIOS table is the profile's own file: its OEM
// string loses the MAC, its filler asset tag stays.
TEST_F(AnonymizedTree, KeepsFillersInTheSmbiosTable) {
  fs::remove(root() / "dev/mem");
  const std::string plain = CaptureTo("plain", false);
  const std::string anonymous = CaptureTo("anonymous", true);
  EXPECT_NE(plain.find("NIC 525400123456"), std::string::npos);
  EXPECT_EQ(anonymous.find("525400123456"), std::string::npos);
  EXPECT_NE(anonymous.find("NIC 020000000001"), std::string::npos);
  EXPECT_NE(anonymous.find("No Asset Tag"), std::string::npos);
}

// No date, no processor-dependent leaf: the same tree, the same bytes.
TEST_F(AnonymizedTree, SameTreeSameProfile) {
  for (bool anonymize : {false, true}) {
    const std::string kind = anonymize ? "anonymous" : "plain";
    EXPECT_EQ(CaptureTo("first/" + kind, anonymize), CaptureTo("second/" + kind, anonymize));
    std::vector<std::string> first, second;
    for (const auto& entry : fs::recursive_directory_iterator(out("first/" + kind)))
      first.push_back(fs::relative(entry.path(), out("first/" + kind)).string());
    for (const auto& entry : fs::recursive_directory_iterator(out("second/" + kind)))
      second.push_back(fs::relative(entry.path(), out("second/" + kind)).string());
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);
  }
}

}  // namespace
