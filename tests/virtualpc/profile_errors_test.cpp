// Broken profiles are refused with the file, the line and the key named.
#include <gtest/gtest.h>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;
using testing_support::TempFolder;

struct BrokenProfile {
  const char* name;
  const char* toml;
  // Begins with the colon and line number, since it is appended directly to the path.
  const char* message;  // expected after "<folder>/machine.toml"
};

class ProfileErrors : public ::testing::TestWithParam<BrokenProfile> {};

TEST_P(ProfileErrors, NamesFileLineAndKey) {
  const BrokenProfile& c = GetParam();
  TempFolder folder;
  // Three bytes, for the short_image case, which needs a file that exists but is not the 256 bytes
  // a BIOS data area image holds.
  folder.Write("short.bin", "abc");
  folder.Write("machine.toml", c.toml);
  try {
    vpc::Machine::FromFolder(folder.path());
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it. An
    // exception of another type is not caught here either and fails the test.
    FAIL() << "profile accepted";
  } catch (const vpc::ProfileError& error) {
    std::string expected = (folder.path() / "machine.toml").string() + c.message;
    // The whole message is compared, so changing any wording, even that of the TOML parser, means
    // changing the table.
    EXPECT_EQ(std::string(error.what()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileErrors,
    ::testing::Values(
        BrokenProfile{"syntax", "[cmos\nset = 1\n",
                      ":1: Error while parsing table header: "
                      "expected ']', saw '\\n'"},
        BrokenProfile{"unknown_key", "[cmos]\nset = [0x10, 0x40]\ncolour = 3\n",
                      ":3: cmos.colour: unknown key"},
        BrokenProfile{"unknown_section", "\n[toaster]\nslots = 2\n", ":2: toaster: unknown key"},
        BrokenProfile{"wrong_type", "[bios_data_area]\nhard_disks = \"two\"\n",
                      ":2: bios_data_area.hard_disks: expected an integer"},
        BrokenProfile{"out_of_range", "[bios_data_area]\nbase_memory_kb = 1024\n",
                      ":2: bios_data_area.base_memory_kb: value 1024 is outside 0 to 640"},
        BrokenProfile{"missing_file", "[cmos]\nfile = \"nothere.bin\"\n",
                      ":2: cmos.file: no file nothere.bin in the profile folder"},
        BrokenProfile{"short_image", "[bios_data_area]\nfile = \"short.bin\"\n",
                      ":2: bios_data_area.file: a BIOS data area image holds 256 bytes"},
        BrokenProfile{"odd_pairs", "[cmos]\nset = [0x10]\n",
                      ":2: cmos.set: expected register, value pairs"},
        BrokenProfile{"bad_letter", "[cdrom]\nfirst_letter = \"5\"\n",
                      ":2: cdrom.first_letter: expected one letter A to Z"},
        BrokenProfile{"section_not_table", "cmos = 5\n", ":1: cmos: expected a table"},
        // A key that is missing is named at the line of its table.
        BrokenProfile{"missing_key", "[cmos]\nset = []\n\n[[drive]]\nfolder = \"x\"\n",
                      ":4: drive[0].letter: expected one drive letter, A to Z"},
        BrokenProfile{"missing_key_inline", "\ndrive = [\n  { folder = \"x\" },\n]\n",
                      ":3: drive[0].letter: expected one drive letter, A to Z"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProfileErrors, MissingFolderIsRefused) {
  try {
    vpc::Machine::FromFolder("/nonexistent/profile");
    FAIL() << "profile accepted";
  } catch (const vpc::ProfileError& error) {
    // With no file to read there is no line or key to give, so the message goes from the path
    // straight to the reason.
    EXPECT_EQ(std::string(error.what()),
              "/nonexistent/profile/machine.toml: cannot read the machine profile");
  }
}

TEST(ProfileErrors, ShippedDefaultProfileLoads) {
  // Loads the profile from the source tree and drops the machine at once. It proves that the
  // profile passes the loader's checks, not that the machine behaves correctly afterwards.
  EXPECT_NO_THROW(vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / "default"));
}

}  // namespace
