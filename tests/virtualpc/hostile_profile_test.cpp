// Profiles are outside input: a data file that is no regular file inside the
// profile folder, or one too large for its kind, is refused with exit code
// 78 and the file, line and key, quickly and without reading it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/core/data_file.h"

namespace {

using testing_support::PrintTo;
using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support::TempFolder;

const std::string kLongName(5000, 'a');

// A profile folder beside a file that is not part of it, holding every kind
// of hostile entry.
class HostileProfile : public ::testing::Test {
 protected:
  HostileProfile() {
    std::filesystem::create_directories(profile_ / "folder.bin");
    root_.Write("secret.txt", "outside the profile\n");
    EXPECT_EQ(::mkfifo((profile_ / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", profile_ / "zero.bin");
    std::filesystem::create_symlink("loop.bin", profile_ / "loop.bin");
    std::filesystem::create_symlink("../secret.txt", profile_ / "out.bin");
    std::filesystem::create_symlink(root_.path(), profile_ / "up");
    // 3 GB without a block on the disk: reading it would take seconds and
    // the memory of a small machine.
    int fd = ::open((profile_ / "big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }

  const std::filesystem::path& profile() const { return profile_; }
  std::string ProfileFile() const { return (profile_ / "machine.toml").string(); }

  // Runs a built program on the profile; its exit code and what it said.
  testing_support::CommandOutcome Run(const std::string& machineFolder) const {
    return RunCommand("cd " + Quoted(root_.path()) + " && HMPC_MACHINE=" + Quoted(machineFolder) +
                      " timeout 60 " + Quoted(std::filesystem::path(HMPC_BIN_DIR) / "hmtalvik") +
                      " -t '*' </dev/null");
  }

  // The machine refused in this process and in a program run, with the same
  // message; the message is returned.
  std::string Refusal(const std::string& toml) const {
    root_.Write("profile/machine.toml", toml);
    std::string message;
    try {
      vpc::Machine::FromFolder(profile_);
      ADD_FAILURE() << "profile accepted:\n" << toml;
    } catch (const vpc::ProfileError& error) {
      message = error.what();
    }
    testing_support::CommandOutcome run = Run(profile_.string());
    EXPECT_EQ(run.exitCode, vpc::kProfileErrorExit) << run.output;
    EXPECT_EQ(run.output, "virtual PC: " + message + "\n");
    return message;
  }

 private:
  TempFolder root_;
  std::filesystem::path profile_ = root_.path() / "profile";
};

struct HostileFile {
  const char* name;
  std::string file;     // as the profile names it
  std::string refusal;  // after "<file>:3: rom.system: "
};

class HostileFiles : public HostileProfile, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFiles, AreRefusedWithFileLineAndKey) {
  const HostileFile& c = GetParam();
  EXPECT_EQ(Refusal("# a ROM nobody should load\n[rom]\nsystem = \"" + c.file + "\"\n"),
            ProfileFile() + ":3: rom.system: " + c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(
        HostileFile{"Folder", "folder.bin", "folder.bin is a folder, not a file"},
        HostileFile{"Fifo", "fifo.bin", "fifo.bin is not a regular file"},
        HostileFile{"DevZero", "/dev/zero", "/dev/zero lies outside the profile folder"},
        HostileFile{"LinkToDevZero", "zero.bin", "zero.bin lies outside the profile folder"},
        HostileFile{"SymlinkLoop", "loop.bin", "loop.bin: too many levels of symbolic links"},
        HostileFile{"VeryLongName", kLongName, "the file name " + kLongName + " is too long"},
        HostileFile{"SparseThreeGigabytes", "big.bin", "a ROM image holds 1 to 65536 bytes"},
        HostileFile{"DotDotEscape", "../secret.txt",
                    "../secret.txt lies outside the profile folder"},
        HostileFile{"AbsolutePath", "/etc/passwd", "/etc/passwd lies outside the profile folder"},
        HostileFile{"LinkLeadingOut", "out.bin", "out.bin lies outside the profile folder"},
        HostileFile{"LinkedFolderLeadingOut", "up/secret.txt",
                    "up/secret.txt lies outside the profile folder"},
        HostileFile{"Missing", "none.bin", "no file none.bin in the profile folder"},
        HostileFile{"LineFeedInTheName", "a\\nb.bin", "no file a\\x0Ab.bin in the profile folder"},
        HostileFile{"NoName", "", "names no file"}),
    [](const auto& p) { return std::string(p.param.name); });

// Every key that names a data file goes through the same checks.
struct DataFileKey {
  const char* name;
  const char* toml;  // names out.bin on line 2
  const char* key;
};

class DataFileKeys : public HostileProfile, public ::testing::WithParamInterface<DataFileKey> {};

TEST_P(DataFileKeys, RefuseALinkLeadingOut) {
  const DataFileKey& c = GetParam();
  EXPECT_EQ(Refusal(c.toml),
            ProfileFile() + ":2: " + c.key + ": out.bin lies outside the profile folder");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataFileKeys,
    ::testing::Values(
        DataFileKey{"Video", "[rom]\nvideo = \"out.bin\"\n", "rom.video"},
        DataFileKey{"Smbios", "[smbios]\nfile = \"out.bin\"\n", "smbios.file"},
        DataFileKey{"Cmos", "[cmos]\nfile = \"out.bin\"\n", "cmos.file"},
        DataFileKey{"BiosDataArea", "[bios_data_area]\nfile = \"out.bin\"\n",
                    "bios_data_area.file"},
        DataFileKey{"Cpuid", "[cpu]\ncpuid_file = \"out.bin\"\n", "cpu.cpuid_file"},
        DataFileKey{"PciDumps", "[pci]\ndumps = [\"out.bin\"]\n", "pci.dumps"},
        DataFileKey{"PciResources", "[pci]\nresources = [\"out.bin\"]\n", "pci.resources"},
        DataFileKey{"Identify", "[[ide]]\nidentify = \"out.bin\"\nchannel = \"primary\"\n",
                    "ide[0].identify"},
        DataFileKey{"IdeImage", "[[ide]]\nimage = \"out.bin\"\nchannel = \"primary\"\n",
                    "ide[0].image"},
        DataFileKey{"DiskPiece", "[[disk]]\npieces = [{ lba = 63, file = \"out.bin\" }]\n",
                    "disk[0].pieces[0].file"},
        DataFileKey{"PnpResources",
                    "[[pnp_card]]\nresource_file = \"out.bin\"\nvendor = \"CTL0044\"\n",
                    "pnp_card[0].resource_file"}),
    [](const auto& p) { return std::string(p.param.name); });

// A too-large file in a list is named.
TEST_F(HostileProfile, ListedFileOverItsLimitIsNamed) {
  EXPECT_EQ(Refusal("[pci]\ndumps = [\"big.bin\"]\n"),
            ProfileFile() + ":2: pci.dumps: big.bin: a dump file holds at most 64 MB");
}

// HMPC_MACHINE itself may name anything.
TEST_F(HostileProfile, MachineFolderThatCannotBeReadIsRefused) {
  std::filesystem::create_symlink("self", profile() / "self");
  struct Case {
    std::string folder;
    std::string reason;
  };
  for (const Case& c :
       {Case{(profile() / "self").string(),
             ": the profile folder cannot be resolved: too many levels of symbolic links"},
        Case{(profile() / "folder.bin").string() + "/" + kLongName,
             ": the profile folder cannot be resolved: the name is too long"},
        Case{(profile() / "fifo.bin").string(), ""}}) {
    testing_support::CommandOutcome run = Run(c.folder);
    EXPECT_EQ(run.exitCode, vpc::kProfileErrorExit) << run.output;
    // The whole path, however deep the folder.
    EXPECT_EQ(run.output, "virtual PC: " + c.folder +
                              "/machine.toml: cannot read the machine "
                              "profile" +
                              c.reason + "\n");
  }
}

// A machine.toml that is no regular file is refused the same way.
TEST_F(HostileProfile, ProfileFileThatIsAFifoIsRefused) {
  TempFolder other;
  ASSERT_EQ(::mkfifo((other.path() / "machine.toml").c_str(), 0600), 0);
  testing_support::CommandOutcome run = Run(other.path().string());
  EXPECT_EQ(run.exitCode, vpc::kProfileErrorExit) << run.output;
  // The name as messages show it: cut to its last 80 characters in a deep folder.
  EXPECT_EQ(run.output, "virtual PC: " + vpc::ShownName((other.path() / "machine.toml").string()) +
                            ": cannot read the machine profile: machine.toml is not a regular "
                            "file\n");
}

}  // namespace

namespace {

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Near a megabyte of nesting in one machine.toml: each is refused at its
// line before the TOML reader descends into it (which would overflow the
// stack), and what lies within the bound still reads.
struct DeepProfile {
  const char* name;
  std::string toml;
  std::string refusal;  // after "<file>:"; empty: the profile is no error of depth
};

class DeepProfiles : public HostileProfile, public ::testing::WithParamInterface<DeepProfile> {};

TEST_P(DeepProfiles, AreRefusedBeforeTheReaderDescends) {
  const DeepProfile& c = GetParam();
  EXPECT_EQ(Refusal(c.toml), ProfileFile() + ":" + c.refusal);
}

const std::string kDeepKey = "a" + Repeated(".a", 300000) + " = 1\n";

INSTANTIATE_TEST_SUITE_P(
    Table, DeepProfiles,
    ::testing::Values(
        DeepProfile{"DottedKey", "# deep\n" + kDeepKey,
                    "2: a key or table header of more than 64 parts"},
        DeepProfile{"Header", "[cmos]\n\n[" + kDeepKey.substr(0, kDeepKey.size() - 5) + "]\n",
                    "3: a key or table header of more than 64 parts"},
        DeepProfile{"QuotedParts", "x = \"a.b\"\n" + Repeated("\"k\" . ", 300) + "k = 1\n",
                    "2: a key or table header of more than 64 parts"},
        DeepProfile{"InlineTableKey", "t = { " + Repeated("b.", 100) + "c = 1 }\n",
                    "1: a key or table header of more than 64 parts"},
        DeepProfile{"Arrays", "v = " + Repeated("[", 200000) + Repeated("]", 200000) + "\n",
                    "1: arrays and tables nested more than 64 deep"},
        DeepProfile{"InlineTables",
                    "v = " + Repeated("{a=", 100000) + "1" + Repeated("}", 100000) + "\n",
                    "1: arrays and tables nested more than 64 deep"},
        // Dots and brackets inside strings and comments are text.
        DeepProfile{"StringsAndCommentsAreText",
                    "# " + Repeated("[.", 100) + "\nx = '" + Repeated("[.", 100) +
                        "'\ny = \"\"\"\n" + Repeated("{.", 100) + "\n\"\"\"\n[cmos]\nz = 1\n",
                    "7: cmos.z: unknown key"},
        DeepProfile{
            "WithinTheBound",
            "[" + Repeated("a.", 63) + "a]\nv = " + Repeated("[", 63) + Repeated("]", 63) + "\n",
            "1: a: unknown key"},
        DeepProfile{"JustPastTheBound", "\n[" + Repeated("a.", 64) + "a]\n",
                    "2: a key or table header of more than 64 parts"},
        DeepProfile{"ArraysJustPastTheBound", "v = " + Repeated("[", 65) + Repeated("]", 65),
                    "1: arrays and tables nested more than 64 deep"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
