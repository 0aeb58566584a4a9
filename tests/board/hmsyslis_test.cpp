// The board tool's SMBIOS listing: the captured machines against dmidecode's
// decoding of the same images, the default machine, and broken tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "tests/board/smbios_fixture.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "tools/hmsyslis/smbios_listing.h"

namespace {

using testing_support::PrintTo;
using testing_support::ReadHostFile;

using namespace board_testing;
using testing_support::TempFolder;
using testing_support::TestMachine;

// A machine with the SMBIOS image (and, if given, a system ROM image).
class SmbiosPc {
 public:
  // The files are written before the TestMachine is built, because the profile text names them and
  // is loaded from that folder. `extra` follows the file key directly, so plain keys in it land in
  // the [smbios] section. An empty `systemRom` leaves out the [rom] section altogether.
  explicit SmbiosPc(const std::string& image, const std::string& systemRom = "",
                    const std::string& extra = "") {
    folder_.Write("smbios.bin", image);
    std::string toml = "[smbios]\nfile = \"smbios.bin\"\n" + extra;
    if (!systemRom.empty()) {
      folder_.Write("system.bin", systemRom);
      toml += "[rom]\nsystem = \"system.bin\"\n";
    }
    machine_ = std::make_unique<TestMachine>(toml, folder_.path());
  }
  vpc::Machine& machine() { return machine_->machine(); }

 private:
  // Declared before machine_, so the folder is destroyed after the machine that was loaded from
  // it.
  TempFolder folder_;
  std::unique_ptr<TestMachine> machine_;
};

// Key to value of the listing lines that carry a key.
std::map<std::string, std::string> ListingValues(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines) {
    // A keyed line has 18 characters of label, the key at index 18 and 19, "  : " at 20 to 23 and
    // the value from 24 on. A line of exactly 24 characters gives an empty value; shorter ones are
    // skipped before substr could throw.
    if (line.size() < 24 || line.substr(20, 4) != "  : ") continue;
    // If a key came twice, the later line would win.
    values[line.substr(18, 2)] = line.substr(24);
  }
  return values;
}

// dmidecode's text: field name to value for the first structure of each type.
std::map<int, std::map<std::string, std::string>> DmidecodeFields(const std::string& text) {
  std::map<int, std::map<std::string, std::string>> fields;
  std::istringstream in(text);
  int type = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Handle ", 0) == 0) {
      // "DMI type " is 9 characters long and stoi stops at the comma, so "Handle 0x0001, DMI type
      // 1, 27 bytes" gives 1.
      std::size_t at = line.find("DMI type ");
      int found = at == std::string::npos ? -1 : std::stoi(line.substr(at + 9));
      // A type already in the map turns into -1, which skips the lines of the second and later
      // structures of that type.
      type = fields.count(found) ? -1 : found;
      // Creates the entry even if no field follows, so that a repeat is recognised and the
      // callers' count() sees the type.
      if (type >= 0) fields[type];
      continue;
    }
    // Fields are indented by one tab; two tabs mark the items of a list such as the BIOS
    // characteristics. Lines before the first handle are dropped because type is still -1.
    if (type < 0 || line.size() < 2 || line[0] != '\t' || line[1] == '\t') continue;
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 2);
    // dmidecode names a missing string "Not Specified"; the listing leaves it empty.
    fields[type][line.substr(1, colon - 1)] = value == "Not Specified" ? "" : value;
  }
  return fields;
}

class CaptureTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::filesystem::path Capture(const char* file) const {
    return testing_support::CapturesDir() / GetParam() / file;
  }
  // `lines` must not be empty, since the structure count is looked for in lines[0]. The ASSERT
  // macros here leave this helper but not the test that called it.
  void ExpectMatchesDmidecode(const std::vector<std::string>& lines) {
    auto dmi = DmidecodeFields(ReadHostFile(Capture("dmidecode.txt")));
    auto listed = ListingValues(lines);
    const std::map<std::string, std::pair<int, const char*>> keys = {
        {"BI", {0, "Vendor"}},        {"BR", {0, "Version"}},       {"BD", {0, "Release Date"}},
        {"SM", {1, "Manufacturer"}},  {"SP", {1, "Product Name"}},  {"SV", {1, "Version"}},
        {"SS", {1, "Serial Number"}}, {"BM", {2, "Manufacturer"}},  {"BP", {2, "Product Name"}},
        {"BV", {2, "Version"}},       {"BS", {2, "Serial Number"}}, {"CM", {3, "Manufacturer"}},
        {"CT", {3, "Type"}}};
    // Type 2 is not demanded: without a baseboard structure the lookups below give empty strings,
    // and the listing must then have empty or absent board values too.
    ASSERT_TRUE(dmi.count(0) && dmi.count(1) && dmi.count(3)) << "dmidecode.txt not understood";
    for (const auto& [key, field] : keys) {
      std::string expected = dmi[field.first][field.second];
      EXPECT_EQ(listed[key], expected) << key << " (" << field.second << ")";
    }
    std::string text = ReadHostFile(Capture("dmidecode.txt"));
    std::size_t at = text.find(" structures occupying");
    ASSERT_NE(at, std::string::npos);
    // dmidecode writes a line such as "45 structures occupying 1200 bytes."; the digits lie
    // between the preceding newline and `at`. On the very first line rfind gives npos, and npos +
    // 1 wraps to 0. The leading ", " in the search keeps an expected 5 from matching a listed 45.
    std::size_t start = text.rfind('\n', at) + 1;
    EXPECT_NE(lines[0].find(", " + text.substr(start, at - start) + " structures"),
              std::string::npos)
        << lines[0];
  }
};

TEST_P(CaptureTest, PlacedImageMatchesDmidecode) {
  SmbiosPc pc(ReadHostFile(Capture("smbios.bin")));
  ExpectMatchesDmidecode(hmsyslis::SystemListing());
}

TEST_P(CaptureTest, CapturedRomsOwnEntryPointMatchesDmidecode) {
  std::string rom = ReadHostFile(Capture("rom-f0000.bin"));
  // A full 64 KiB image fills segment F000 exactly, so each byte of the capture keeps the address
  // it had. A shorter one would be moved up, since system images are aligned to the end of the
  // segment.
  ASSERT_EQ(rom.size(), 0x10000u);
  SmbiosPc pc(ReadHostFile(Capture("smbios.bin")), rom);
  ExpectMatchesDmidecode(hmsyslis::SystemListing());
}

// The built tool on the captured profile, which holds the captured system
// ROM with its own entry point and table.
TEST_P(CaptureTest, ToolOnCapturedProfileMatchesDmidecode) {
  const std::filesystem::path tool = testing_support::DosDir() / "HMSYSLIS.EXE";
  // The profile goes to the tool through the environment, and the empty standard input keeps it
  // from waiting for a key.
  testing_support::CommandOutcome run = testing_support::RunCommand(
      "HMPC_MACHINE='" + (testing_support::SourceDir() / "machines" / GetParam()).string() + "' '" +
      tool.string() + "' </dev/null");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> lines;
  std::istringstream out(run.output);
  for (std::string line; std::getline(out, line);) {
    // DOS programs end lines with CR LF and getline takes off the LF alone; a CR left behind would
    // become part of every value compared.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  ExpectMatchesDmidecode(lines);
}

// Test names may not hold a hyphen, so "pc-p2" becomes "pcp2".
INSTANTIATE_TEST_SUITE_P(Captures, CaptureTest, ::testing::Values("pc-p2", "q35-p3", "pc-486"),
                         [](const auto& test) {
                           std::string name = test.param;
                           std::erase(name, '-');
                           return name;
                         });

TEST(SystemListing, DefaultMachineBoard) {
  // SystemListing takes no machine argument, so `pc` has to be alive while it runs.
  SmbiosPc pc(ReadHostFile(testing_support::SourceDir() / "machines/default/smbios.bin"));
  auto values = ListingValues(hmsyslis::SystemListing());
  EXPECT_EQ(values["SP"], "Profi 400");
  EXPECT_EQ(values["SS"], "NC98-114052");
  EXPECT_EQ(values["BM"], "Nordlake Computer Corp.");
  EXPECT_EQ(values["BP"], "NL-P298");
  EXPECT_EQ(values["BV"], "Rev 1.02");
  EXPECT_EQ(values["BS"], "NLP8-0412-7731");
  EXPECT_EQ(values["CT"], "Desktop");
  EXPECT_EQ(values["BI"], "Award Software International, Inc.");
}

// Every keyed line carries its key at positions 19 and 20 and no earlier,
// so that the reader takes each line for its own key only.
TEST(SystemListing, KeysStandAtPosition19Only) {
  SmbiosPc pc(ReadHostFile(testing_support::SourceDir() / "machines/default/smbios.bin"));
  std::vector<std::string> lines = hmsyslis::SystemListing();
  // Without a minimum the loop below would pass on an empty listing.
  ASSERT_GE(lines.size(), 8u);
  for (const std::string& line : lines) {
    for (const char* key : {"SP", "SS", "BM", "BP", "BV", "BS", "CT"}) {
      std::size_t at = line.find(key);
      // Index 18 is position 19 counted from one. Only the first hit is checked, which is enough:
      // no earlier one can exist, and a later one may be ordinary text inside a value.
      EXPECT_TRUE(at == std::string::npos || at >= 18) << line;
      if (at == 18) {
        EXPECT_EQ(line.substr(20, 4), "  : ") << line;
      }
    }
  }
}

TEST(SystemListing, NoEntryPointGivesOneLineWithoutKeys) {
  TestMachine pc;
  std::vector<std::string> lines = hmsyslis::SystemListing();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(ListingValues(lines).empty());
}

TEST(SystemListing, ChassisTypeNames) {
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x03), "Desktop");
  // 0x83 without bit 7 is 0x03. The names end at 0x24, so 0x25 gives the same answer as 0x00.
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x83), "Desktop") << "bit 7 is the lock";
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x01), "Other");
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x02), "Unknown");
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x24), "Stick PC");
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x00), "Unknown");
  EXPECT_EQ(hmsyslis::ChassisTypeName(0x25), "Unknown");
}

// The field bytes are string numbers counted from 1, apart from the 0xE000 start segment (0, 0xE0)
// and the ROM size. The structure takes 10 formatted bytes and 21 of strings, 31 in all; the cases
// below count on such sizes.
const Bytes kBios = Structure(0, 0, {1, 2, 0, 0xE0, 3, 0}, {"Vendor", "1.0", "01/02/98"});
// String number 0 means that no version is given. Size: 8 formatted bytes and 17 of strings, 25 in
// all.
const Bytes kSystem = Structure(1, 1, {1, 2, 0, 3}, {"Maker", "Model", "SN1"});
const Bytes kEnd = Structure(127, 9, {}, {});

struct BrokenCase {
  const char* name;
  Bytes image;
  std::vector<int> types;  // of the structures read
};

class BrokenTableTest : public ::testing::TestWithParam<BrokenCase> {};

// The walk stops at the first structure that does not fit; it neither
// hangs nor takes bytes from beyond the table.
TEST_P(BrokenTableTest, StopsAtTheFault) {
  const BrokenCase& c = GetParam();
  // Each fault lies in the table and the entry point stays valid, so FindEntryPoint must succeed
  // and the walk alone decides the result.
  SmbiosPc pc(AsString(c.image));
  hmsyslis::SmbiosEntryPoint entry = hmsyslis::FindEntryPoint();
  ASSERT_TRUE(entry.found);
  std::vector<int> types;
  for (const auto& structure : hmsyslis::ReadStructures(entry)) types.push_back(structure.type);
  EXPECT_EQ(types, c.types);
  EXPECT_FALSE(hmsyslis::SystemListing().empty());
}

// Changes the length byte of a copy; the fields and strings stay where they are, so the byte no
// longer agrees with them.
Bytes WithLength(Bytes structure, std::uint8_t length) {
  structure[1] = length;
  return structure;
}

// Built from the constants above, which must stay ahead of it in this file to be initialised
// first. Several cases keep a good kEnd behind the bad structure: its 127 missing from the result
// shows that the walk does not pick up again after a fault. A length of 0 would not move the walk
// forward, and 3 is less than the 4-byte header.
const BrokenCase kBrokenCases[] = {
    {"Whole", SmbiosImage(Join({kBios, kSystem, kEnd})), {0, 1, 127}},
    {"EndMarkerEndsTable", SmbiosImage(Join({kBios, kEnd, kSystem})), {0, 127}},
    {"CountEndsTable", SmbiosImage(Join({kBios, kSystem, kEnd}), -1, 1), {0}},
    {"ZeroLength", SmbiosImage(Join({kBios, WithLength(kSystem, 0), kEnd})), {0}},
    {"LengthBelowHeader", SmbiosImage(Join({kBios, WithLength(kSystem, 3), kEnd})), {0}},
    {"LengthPastTableEnd", SmbiosImage(Join({kBios, WithLength(kSystem, 0xFF)})), {0}},
    {"ImageCutInsideStrings",
     [] {
       // Of the 62 table bytes 53 remain, so kSystem ends in "SN" with no closing zeros. Placement
       // lowers the declared length to match, which makes the strings run into the table's end.
       Bytes image = SmbiosImage(Join({kBios, kSystem, kEnd}));
       image.resize(0x20 + kBios.size() + kSystem.size() - 3);
       return image;
     }(),
     {0}},
    {"DeclaredShorterThanData",
     SmbiosImage(Join({kBios, kSystem, kEnd}), static_cast<int>(kBios.size() + 6)),
     {0}},
    {"StringsWithoutEnd", SmbiosImage(Join({kBios, Bytes{1, 8, 1, 0, 1, 2, 3, 4, 'a', 'b'}})), {0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenTableTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The product field asks for string 7 of a set of one. The maker, read from the same structure,
// shows that the rest of it is still used.
TEST(SystemListing, StringIndexBeyondTheSetIsEmpty) {
  SmbiosPc pc(AsString(SmbiosImage(Join({Structure(1, 1, {1, 7, 0, 0}, {"Maker"}), kEnd}))));
  auto values = ListingValues(hmsyslis::SystemListing());
  EXPECT_EQ(values["SM"], "Maker");
  EXPECT_EQ(values["SP"], "");
  EXPECT_EQ(values["CT"], "Unknown") << "no chassis structure";
}

// An entry point with a wrong checksum is passed over (the "_DMI_" part
// inside it would pass for a legacy entry point of its own).
TEST(SystemListing, BadChecksumIsNoEntryPoint) {
  Bytes image = SmbiosImage(Join({kBios, kEnd}));
  TempFolder folder;
  Bytes rom(0x10000, 0);
  // Put into a ROM image because placement through smbios.file rewrites the entry point. Offset
  // 0x1000 is on a paragraph boundary, where entry points are searched for.
  std::copy(image.begin(), image.end(), rom.begin() + 0x1000);
  // Byte 0x15 is the checksum of the "_DMI_" part and also lies within the 0x1F bytes summed for
  // "_SM_", so one flipped bit spoils both sums.
  rom[0x1000 + 0x15] ^= 1;
  folder.Write("system.bin", AsString(rom));
  TestMachine pc("[rom]\nsystem = \"system.bin\"\n", folder.path());
  EXPECT_FALSE(hmsyslis::FindEntryPoint().found);
}

}  // namespace
