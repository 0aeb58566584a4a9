// The name database: both list formats, the skipped lines, IDs and names as
// the reader takes them, the lookups, the loader's messages, and bad files.
#include "pcinames/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "pcibase/settings.h"
#include "pcibase/state.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"
#include "virtualpc/pci/pci_bus.h"

namespace {

using talvik::LookupDeviceName;
using talvik::LookupVendorName;

// TALVIK.DAT in C:\DB of a machine of its own, loaded as the program does.
class DatabaseFile {
 public:
  // Makes the folder but puts no TALVIK.DAT in it; that waits for Load. The program directory is
  // set after ResetState, so the reset cannot undo it.
  DatabaseFile() {
    std::filesystem::create_directories(folder_.path() / "DB");
    dos().Mount('C', folder_.path());
    dos().CaptureOutput();
    talvik::ResetState();
    talvik::Settings().programDirectory = "C:\\DB";
  }
  vpc::Dos& dos() { return machine_->dos(); }

  // Loads `bytes` as TALVIK.DAT; the load's result.
  bool Load(const std::string& bytes) {
    // Binary mode keeps carriage returns, NULs and 0x1A exactly as the case gives them. The stream
    // is a temporary, so the file is closed at the end of this statement and is complete before
    // LoadAgain reads it. Opening it also cuts off what an earlier Load wrote.
    std::ofstream(folder_.path() / "DB" / "TALVIK.DAT", std::ios::binary) << bytes;
    return LoadAgain();
  }
  // Loads whatever file is in place without writing one. Clearing the database and the captured
  // text first lets one fixture serve many loads: lookups and Errors() then speak of the latest
  // load alone. The flush after loading brings messages still buffered in the streams into the
  // capture.
  bool LoadAgain() {
    talvik::ClearNameDatabase();
    dos().ClearCaptured();
    bool loaded = talvik::LoadNameDatabase();
    dos().FlushStreams();
    return loaded;
  }
  std::string Errors() { return dos().ErrorText(); }

 private:
  // Must stay before machine_, whose initializer uses this folder's path; members are built in
  // order of declaration and destroyed in reverse, so the folder also outlives the machine.
  testing_support::TempFolder folder_;
  testing_support::TestMachine machine_{"", folder_.path()};
};

// The device is an int so that -1 fits beside the whole range 0 to FFFF; both ends of that range
// are looked up as real device numbers.
struct Lookup {
  std::uint16_t vendor;
  int device;  // -1: look up the vendor
  std::string name;
};

// One file with the complete error text its load must give, so an unexpected extra message fails
// the case as well as a missing one.
struct Case {
  const char* what;
  std::string file;
  std::string errors;
  std::vector<Lookup> lookups;
  bool verbose = false;
};

const std::string kSigned = "TALVIK ;<<-- signature - DO NOT CHANGE\n";

TEST(NameDatabase, ReaderCases) {
  // Two rows show how IDs are read. In "11234" all five digits are taken and the low 16 bits,
  // 1234, are kept. In "0001Foo" the F is still a hex digit, so the ID is 001F and the name "oo".
  // The rows with NULs give an explicit length, 39 or 19 bytes, because a string built from a
  // plain literal would end at the first NUL and the rest of the list would never reach the file.
  const Case cases[] = {
      {"signed list",
       kSigned + "; comment\nVendor 1234 First Vendor Name\n  0001 First device of that vendor\n"
                 "  00A0 Second device of that vendor\nVendor 1000 Second Vendor Name\n"
                 "  0010 Only device of the second vendor\n",
       "",
       {{0x1234, -1, "First Vendor Name"},
        {0x1234, 0x00A0, "Second device of that vendor"},
        {0x1000, 0x0010, "Only device of the second vendor"},
        {0x1000, 0x0001, "???"},
        {0x4321, -1, "???"},
        {0x4321, 0x0001, "???"}}},
      {"signature run on into the line",
       "TALVIKjunk here\nVendor 1234 A\n",
       "",
       {{0x1234, -1, "A"}}},
      {"unsigned list read as Tavrin's",
       "1234 Tav Vendor\n\t0001 Tab device\n\t\t0002 two tabs: skipped\n 0003 Blank device\n"
       "5678 Next\n",
       "Invalid TALVIK.DAT\n",
       {{0x1234, -1, "Tav Vendor"},
        {0x1234, 0x0001, "Tab device"},
        {0x1234, 0x0002, "???"},
        {0x1234, 0x0003, "Blank device"},
        {0x5678, -1, "Next"}}},
      {"verbose shows the signature found",
       "1234 Tav\n",
       "Invalid TALVIK.DAT\nFile Signature: \"1234 T\"\n",
       {{0x1234, -1, "Tav"}},
       true},
      {"keyword without blank; lower-case device ID",
       kSigned + "Vendor1234 Tight\n  00ab Lower\n",
       "",
       {{0x1234, -1, "Tight"}, {0x1234, 0x00AB, "Lower"}}},
      {"lower-case keyword is no vendor line",
       kSigned + "vendor 1234 Lower\n  0001 X\n",
       "non-empty line found, but it is not a vendor ID line!\n",
       {{0x1234, -1, "???"}}},
      {"first line a device line",
       kSigned + "  0001 Orphan\nVendor 1234 Later\n",
       "non-empty line found, but it is not a vendor ID line!\n",
       {{0x1234, -1, "???"}}},
      {"device FFFF is dropped; device 0 is looked up",
       kSigned + "Vendor 1234 V\n  FFFF Nope\n  0000 Zero\n",
       "",
       {{0x1234, 0xFFFF, "Not Present"}, {0x1234, 0x0000, "Zero"}}},
      {"vendors 0 and FFFF are never present",
       kSigned + "Vendor 0000 Zero\n  0001 D\nVendor FFFF Ones\n",
       "",
       {{0x0000, -1, "Not Present"}, {0xFFFF, -1, "Not Present"}, {0x0000, 0x0001, "Not Present"}}},
      {"names cut to 50, trailing blanks kept, empty names",
       kSigned + "Vendor 1234 " + std::string(60, 'n') + "\n  0001 Trail  \n  0002\n",
       "",
       {{0x1234, -1, std::string(50, 'n')}, {0x1234, 0x0001, "Trail  "}, {0x1234, 0x0002, ""}}},
      {"greedy and five-digit IDs",
       kSigned + "Vendor 11234 Five\n  0001Foo\n",
       "",
       {{0x1234, -1, "Five"}, {0x1234, 0x001F, "oo"}}},
      {"duplicate sections: the first one counts",
       kSigned + "Vendor 1234 First\n  0001 A\nVendor 1234 Second\n  0002 B\n",
       "",
       {{0x1234, -1, "First"}, {0x1234, 0x0001, "A"}, {0x1234, 0x0002, "???"}}},
      {"comments, blank and odd lines inside a section",
       kSigned + "Vendor 1234 V\n  0001 A\n\n; note\n   \n  - odd line\n  0002 B\n",
       "",
       {{0x1234, 0x0002, "B"}}},
      {"last line without a line feed",
       kSigned + "Vendor 1234 V\n  0001 Last",
       "",
       {{0x1234, 0x0001, "Last"}}},
      {"file of five bytes", "TALVI", "", {{0x1234, -1, "???"}}},
      {"carriage returns dropped; 0x1A ends the file",
       "TALVIK\r\nVendor 1234 Cr\r\n  0001 Dev\r\n\x1AVendor 5678 After\r\n",
       "",
       {{0x1234, -1, "Cr"}, {0x1234, 0x0001, "Dev"}, {0x5678, -1, "???"}}},
      {"NUL inside a name ends it",
       kSigned + std::string("Vendor 1234 Ab\0cd\n  0001 X\n  0002 De\0v\n", 39),
       "",
       {{0x1234, -1, "Ab"}, {0x1234, 0x0001, "X"}, {0x1234, 0x0002, "De"}}},
      {"NUL inside the vendor line that ends a section",
       kSigned + "Vendor 1234 A\n  0001 X\n" + std::string("Vendor 5678 B\0junk\n", 19) +
           "  0002 Y\n",
       "",
       {{0x5678, -1, "B"}, {0x5678, 0x0002, "Y"}, {0x1234, 0x0001, "X"}}},
  };
  DatabaseFile db;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for each case before its load, so the one verbose row does not change the messages of
    // the rows after it.
    talvik::Settings().verbose = c.verbose;
    // Loading succeeds in every row, even those with a message: a missing signature or a list that
    // does not start with a vendor line is reported, but does not make the result false.
    EXPECT_TRUE(db.Load(c.file));
    EXPECT_EQ(db.Errors(), c.errors);
    for (const Lookup& l : c.lookups) {
      if (l.device < 0)
        EXPECT_EQ(LookupVendorName(l.vendor), l.name) << std::hex << l.vendor;
      else
        EXPECT_EQ(LookupDeviceName(l.vendor, static_cast<std::uint16_t>(l.device)), l.name)
            << std::hex << l.vendor << ":" << l.device;
    }
  }
}

TEST(NameDatabase, MemoryRunningOutKeepsTheSectionsLoadedSoFar) {
  DatabaseFile db;
  const std::string list = kSigned + "Vendor 1234 First\n  0001 One\nVendor 2345 Second\n";
  // Room for the working area of one section and a byte more: the second
  // section's area no longer fits once the first keeps its bytes.
  talvik::State().memoryFree = talvik::kEntryCapacity + 1;
  // A false result does not mean an empty database: the sections read before memory ran out stay
  // available to the lookups below.
  EXPECT_FALSE(db.Load(list));
  EXPECT_EQ(db.Errors(),
            "Insufficient memory for TALVIK.DAT contents\nSome vendors/devices will not be shown "
            "by name\n");
  EXPECT_STREQ(LookupVendorName(0x1234), "First");
  EXPECT_STREQ(LookupDeviceName(0x1234, 0x0001), "One");
  EXPECT_STREQ(LookupVendorName(0x2345), talvik::kNotFound);
  // Without a budget both load.
  talvik::State().memoryFree = SIZE_MAX;
  // Load clears the database first, so both names must come from this second reading and not from
  // the partial one.
  EXPECT_TRUE(db.Load(list));
  EXPECT_STREQ(LookupVendorName(0x2345), "Second");
}

// Uses LoadAgain because no file is wanted. With nothing loaded, the lookups must still return the
// placeholder text instead of failing.
TEST(NameDatabase, MissingFile) {
  DatabaseFile db;
  talvik::Settings().programDirectory = "C:\\NOWHERE";
  EXPECT_FALSE(db.LoadAgain());
  EXPECT_EQ(db.Errors(), "Unable to open TALVIK.DAT in mode \"r\"\n");
  EXPECT_STREQ(LookupVendorName(0x8086), "???");
  EXPECT_STREQ(LookupDeviceName(0x8086, 0x1237), "???");
}

TEST(NameDatabase, FullSectionCarriesOnWithoutLosingVendors) {
  // 400 devices of 50-character names overflow one 16384-byte entry.
  std::string file = kSigned + "Vendor 1234 Big\n";
  char line[80];
  for (int id = 0; id < 400; ++id) {
    // The names alone take 400 * 50 = 20000 bytes, more than one entry holds. The letter changes
    // with the ID, so a lookup that lands on a neighbouring device shows up; device 399 gets 399 %
    // 26 = 9, the letter j.
    std::snprintf(line, sizeof line, "  %04X %s\n", id, std::string(50, 'a' + id % 26).c_str());
    file += line;
  }
  file += "Vendor 5678 After\n  0001 Small\n";
  DatabaseFile db;
  EXPECT_TRUE(db.Load(file));
  EXPECT_EQ(db.Errors(), "Too much information for a single vendor!\n");
  const talvik::NameDatabase& entries = talvik::LoadedNameDatabase();
  // Two entries for vendor 1234 and one for 5678. This is an assertion that stops the test, since
  // the lines below index into the list.
  ASSERT_EQ(entries.size(), 3u);
  // The first entry is closed once it reaches the full mark, yet it must not pass the capacity.
  EXPECT_GE(talvik::StoredSize(entries[0]), talvik::kEntryFullSize);
  EXPECT_LE(talvik::StoredSize(entries[0]), talvik::kEntryCapacity);
  EXPECT_TRUE(entries[1].continuation);
  // The device that met the full entry must be neither dropped nor stored twice at the split.
  EXPECT_EQ(entries[0].devices.size() + entries[1].devices.size(), 400u);
  EXPECT_STREQ(LookupVendorName(0x1234), "Big");
  // The last device lies in the continuation entry, so the lookup has to go on past the first
  // entry of the vendor.
  EXPECT_STREQ(LookupDeviceName(0x1234, 399), std::string(50, 'a' + 399 % 26).c_str());
  EXPECT_STREQ(LookupDeviceName(0x5678, 0x0001), "Small");
}

TEST(NameDatabase, SectionReaderGivesTheEndingVendorLineBack) {
  // The merge reads sections one by one from a stream.
  talvik::ResetState();
  testing_support::TestMachine pc;
  auto stream = talvik::StreamOfText(
      "Vendor 1234 A\n  0001 D\n; c\nVendor 2345 B\n\n  0002 E\nVendor 3456 C");
  talvik::VendorEntry entry;
  std::vector<std::uint16_t> vendors;
  std::size_t devices = 0;
  // A section ends only when the next vendor line is seen, so that line must be returned to the
  // stream or every second vendor would be lost. The same entry object is reused, which is why the
  // devices are counted inside the loop; a device left over from an earlier section would raise
  // the total above 2. The last section ends with the text, without a line feed, and still counts.
  while (
      talvik::ReadVendorEntry(stream, talvik::ListFormat::kTalvik, talvik::kEntryCapacity, entry)) {
    vendors.push_back(entry.vendorId);
    devices += entry.devices.size();
  }
  EXPECT_EQ(vendors, (std::vector<std::uint16_t>{0x1234, 0x2345, 0x3456}));
  EXPECT_EQ(devices, 2u);
}

TEST(NameDatabase, LineHelpers) {
  struct SkipCase {
    const char* line;
    bool talvikSkip, tavrinSkip;
  } cases[] = {
      {"", true, true},
      {"   \t\n", true, true},
      {"  ; note\n", true, true},
      {"\t\tABCD x\n", false, true},
      {"\t ABCD x\n", false, false},
      {"Vendor 1\n", false, false},
  };
  for (const SkipCase& c : cases) {
    EXPECT_EQ(talvik::IsSkippableLine(c.line, talvik::ListFormat::kTalvik), c.talvikSkip) << c.line;
    EXPECT_EQ(talvik::IsSkippableLine(c.line, talvik::ListFormat::kTavrins), c.tavrinSkip)
        << c.line;
  }
  const char* text = "1aBcDeF rest";
  // All seven digits are consumed, giving 1ABCDEF, of which the low 16 bits remain. The pointer
  // moves to the first character that is no hex digit.
  EXPECT_EQ(talvik::ParseHexId(&text), 0xCDEF);
  EXPECT_STREQ(text, " rest");
  const char* none = "xyz";
  // Without digits the result is 0, the same as for a real ID 0; only the unmoved pointer tells
  // the two apart.
  EXPECT_EQ(talvik::ParseHexId(&none), 0);
  EXPECT_STREQ(none, "xyz");
  EXPECT_STREQ(talvik::SkipBlanks(" \t\r\n\v\fX"), "X");
  EXPECT_STREQ(talvik::SkipBlanks("\xA0X"), "\xA0X");  // bytes above 0x7F are no blanks
  EXPECT_STREQ(talvik::ListFormatName(talvik::ListFormat::kTavrins), "Tavrin's");
}

TEST(NameDatabaseBadInput, RandomBytes) {
  DatabaseFile db;
  // The fixed seed makes a failing round repeatable, while the generator runs on between rounds so
  // that each gets different bytes.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(65536, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // Odd rounds get the signature, so the random content goes through both list formats.
    if (round % 2) bytes.replace(0, 6, "TALVIK");
    EXPECT_TRUE(db.Load(bytes));
    for (const talvik::VendorEntry& entry : talvik::LoadedNameDatabase()) {
      EXPECT_LE(entry.name.size(), talvik::kNameLength);
      EXPECT_LE(talvik::StoredSize(entry), talvik::kEntryCapacity);
    }
  }
}

TEST(NameDatabaseBadInput, HundredThousandVendors) {
  std::string file = kSigned;
  char line[64];
  for (unsigned i = 0; i < 100000; ++i) {
    // The IDs wrap after 65536 vendors, so 0 to 869F occur twice.
    std::snprintf(line, sizeof line, "Vendor %04X Vendor number %u\n  0001 Device\n", i & 0xFFFF,
                  i);
    file += line;
  }
  DatabaseFile db;
  EXPECT_TRUE(db.Load(file));
  // Repeated IDs are stored as entries of their own; it is the lookup that settles on the first.
  // ID 869F is used by vendors 34463 and 99999, and the earlier name must win.
  EXPECT_EQ(talvik::LoadedNameDatabase().size(), 100000u);
  EXPECT_STREQ(LookupVendorName(0x86A0 - 1), "Vendor number 34463");  // the first of ID 869F
  EXPECT_STREQ(LookupDeviceName(0xFFFE, 0x0001), "Device");
}

TEST(NameDatabaseBadInput, OneMegabyteLineIsReadInPieces) {
  // The long line's pieces after the first are lines of their own: they
  // hold no ID and are ignored inside the section.
  std::string file = kSigned + "Vendor 1234 " + std::string(1 << 20, 'L') + "\n  0001 After\n";
  DatabaseFile db;
  EXPECT_TRUE(db.Load(file));
  EXPECT_STREQ(LookupVendorName(0x1234), std::string(50, 'L').c_str());
  EXPECT_STREQ(LookupDeviceName(0x1234, 0x0001), "After");
  // A 1 MB line of hex digits is a run of device lines of their own.
  DatabaseFile digits;
  // However long a run of F digits is, its low 16 bits are FFFF, the device ID the reader drops,
  // so such pieces do not fill the section and force a continuation entry.
  EXPECT_TRUE(digits.Load(kSigned + "Vendor 1234 V\n  " + std::string(1 << 20, 'F') + "1 X\n"));
  EXPECT_EQ(talvik::LoadedNameDatabase().size(), 1u);
}

TEST(ShippedDatabase, NamesEveryFunctionOfTheShippedMachines) {
  std::ifstream in(testing_support::SourceDir() / "data" / "dos" / "TALVIK.DAT", std::ios::binary);
  const std::string shipped{std::istreambuf_iterator<char>(in), {}};
  DatabaseFile db;
  ASSERT_TRUE(db.Load(shipped));
  EXPECT_EQ(db.Errors(), "");
  for (const char* name : {"default", "pc-p2", "q35-p3", "pc-486"}) {
    auto machine = vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / name);
    const auto* bus = &machine->pciBus();
    ASSERT_NE(bus, nullptr) << name;
    // An empty bus would let the loop below pass without checking a single name.
    ASSERT_FALSE(bus->Functions().empty()) << name;
    for (const vpc::PciFunction& f : bus->Functions()) {
      // Configuration space holds the vendor ID in bytes 0 and 1 and the device ID in bytes 2 and
      // 3, low byte first: 86 followed by 80 gives 8086.
      const auto vendor = static_cast<std::uint16_t>(f.config[0] | f.config[1] << 8);
      const auto device = static_cast<std::uint16_t>(f.config[2] | f.config[3] << 8);
      EXPECT_STRNE(LookupVendorName(vendor), "???") << name << " vendor " << std::hex << vendor;
      EXPECT_STRNE(LookupDeviceName(vendor, device), "???")
          << name << " device " << std::hex << vendor << ":" << device;
    }
  }
}

}  // namespace
