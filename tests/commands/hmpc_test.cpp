// hmpc as a user runs it: the profiles it lists, what it shows of one, the
// check of a profile with the messages of a run, and its options.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/test_machine.h"

namespace {

using testing_support::Quoted;
using testing_support::RunCommand;
using testing_support::TempFolder;

// `arguments` is raw shell text, so paths in it must be quoted by the caller. An empty string
// leaves just a trailing space, which the shell drops: hmpc then gets no argument.
std::string Hmpc(const std::string& arguments) {
  return Quoted(testing_support::BinDir() / "hmpc") + " " + arguments;
}

TEST(HmpcMachines, ListsEveryShippedProfileWithItsDescription) {
  auto run = RunCommand(Hmpc("machines"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The texts pin the column padding and the end of each line, but neither the order of the lines
  // nor the absence of further profiles.
  for (const char* line :
       {"default  Pentium II 400 on a 440BX board with an AGP Matrox card\n",
        "pc-486   QEMU -M pc (i440FX/PIIX3), -cpu 486, 64 MiB, SeaBIOS 1.16.2\n",
        "pc-p2    QEMU -M pc (i440FX/PIIX3), -cpu pentium2, 128 MiB, SeaBIOS 1.16.2\n",
        "q35-p3   QEMU -M q35 (ICH9), -cpu pentium3, 512 MiB, SeaBIOS 1.16.2\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "in\n" << run.output;
}

TEST(HmpcShow, SummarisesTheDefaultPc) {
  auto run = RunCommand(Hmpc("show default"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The numbers hang together, so a change to the profile can touch several lines. 130048 KB is
  // 127 MB, which with the first megabyte makes 128 MB. Geometry 553/255/63 gives 553 * 16065 =
  // 8883945 sectors, the most whole cylinders that fit in 8887200. Its highest cylinder is 552,
  // and 552 plus 2 is the 554 that the note on BIOS Params speaks of.
  for (const char* part :
       {"profile:    " HMPC_SOURCE_DIR "/machines/default\n",
        "made from:  The default virtual PC: a late-1990s Pentium II desktop.\n",
        "processor:  GenuineIntel family 6 model 5 stepping 2, 400 MHz\n",
        "memory:     640 KB base, 130048 KB above 1 MB (INT 15h E801)\n",
        "PCI:        12 functions\n", "  01:00.0  102B:0521  class 0300 display\n",
        "  IDE primary master: WDC AC24300L, 8404704 sectors\n",
        "  IDE secondary master: ATAPI TOSHIBA CD-ROM XM-6702B\n",
        "  SCSI ID 0: disk SEAGATE ST34371W, 8887200 blocks\n",
        "  BIOS disk 82h: 8887200 sectors, geometry 553/255/63 (scsi[0])\n",
        "  (the report's BIOS Params count one cylinder more: the highest plus 2)\n",
        "  C: drive_c\n", "smbios.bin"})
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "in\n" << run.output;
}

TEST(HmpcShow, TakesAPathAsWellAsAName) {
  auto byName = RunCommand(Hmpc("show pc-486"));
  auto byPath =
      RunCommand(Hmpc("show " + Quoted(testing_support::SourceDir() / "machines" / "pc-486")));
  // The path is relative to the folder that the shell changes to, not to the one the test runs in.
  auto byRelativePath = RunCommand("cd " + Quoted(testing_support::SourceDir()) + " && " +
                                   Hmpc("show machines/pc-486"));
  EXPECT_EQ(byName.exitCode, 0) << byName.output;
  EXPECT_NE(byName.output.find("processor:  GenuineIntel family 4 model 8 stepping 0, 100 MHz\n"),
            std::string::npos)
      << byName.output;
  // Comparing whole outputs also covers the "profile:" line with the folder, so all three ways
  // must print the same path.
  EXPECT_EQ(byPath.output, byName.output);
  EXPECT_EQ(byRelativePath.output, byName.output);
}

// A profile with an error beside the shipped ones.
class BadProfile : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("pc/machine.toml", "[machine]\nname = \"x\"\nspeed = 3\n");
  }
  std::filesystem::path Folder() const { return scratch_.path() / "pc"; }
  TempFolder scratch_;
};

TEST_F(BadProfile, CheckRefusesItWithTheMessageOfARun) {
  auto check = RunCommand(Hmpc("check " + Quoted(Folder())));
  // The same folder is given to a real run through HMPC_MACHINE, so that the two outputs can be
  // compared.
  auto run = RunCommand("HMPC_MACHINE=" + Quoted(Folder()) + " " +
                        Quoted(testing_support::BinDir() / "hmtalvik") + " -t '*'");
  EXPECT_EQ(check.exitCode, 78) << check.output;
  EXPECT_EQ(run.exitCode, 78) << run.output;
  EXPECT_NE(check.output.find("machine.toml:3"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("speed"), std::string::npos) << check.output;
  // The user must see the same text whether the profile is checked or run, so the outputs are
  // compared whole.
  EXPECT_EQ(check.output, run.output);
}

// A megabyte of nesting is refused at its line by check and show alike, as
// by a run, not a crash of the TOML reader.
TEST(HmpcCheck, RefusesAMegabyteOfNesting) {
  TempFolder scratch;
  std::string key = "a";
  // 300000 rounds of two characters make a key of 600001 characters and 300001 parts, far beyond
  // the 64 that the message allows.
  for (int i = 0; i < 300000; ++i) key += ".a";
  for (const std::string& toml : {key + " = 1\n", "\n[" + key + "]\n"}) {
    scratch.Write("pc/machine.toml", toml);
    const std::string line = toml.front() == '\n' ? ":2: " : ":1: ";
    for (const char* command : {"check ", "show "}) {
      SCOPED_TRACE(command + line);
      auto run = RunCommand(Hmpc(command + Quoted(scratch.path() / "pc")));
      // Cut to 200 characters, so that a failure that repeats the key does not flood the log.
      EXPECT_EQ(run.exitCode, 78) << run.output.substr(0, 200);
      // Equality also shows that the long key itself is not repeated in the message.
      EXPECT_EQ(run.output, "virtual PC: " + (scratch.path() / "pc" / "machine.toml").string() +
                                line + "a key or table header of more than 64 parts\n");
    }
  }
}

TEST_F(BadProfile, ShowRefusesItToo) {
  auto show = RunCommand(Hmpc("show " + Quoted(Folder())));
  EXPECT_EQ(show.exitCode, 78) << show.output;
  // The refusal comes before any of the summary is printed, not after half of it.
  EXPECT_EQ(show.output.find("processor:"), std::string::npos) << show.output;
}

TEST(HmpcCheck, AcceptsEveryShippedProfile) {
  // The names are written out, so a new profile is checked only once it is added here.
  for (const char* name : {"default", "pc-p2", "q35-p3", "pc-486"}) {
    auto run = RunCommand(Hmpc(std::string("check ") + name));
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.output;
    EXPECT_NE(run.output.find("the profile is valid"), std::string::npos) << run.output;
  }
}

TEST(HmpcCheck, AnUnknownNameSaysWhereItLooked) {
  auto run = RunCommand(Hmpc("check no-such-pc"));
  // 64 is the usage error of sysexits.h: the name is wrong. A profile that is found but is faulty
  // ends with 78, the configuration error, as in BadProfile.
  EXPECT_EQ(run.exitCode, 64) << run.output;
  EXPECT_NE(run.output.find("no machine profile named \"no-such-pc\" in "), std::string::npos)
      << run.output;
}

// `arguments` is shell text for Hmpc; `says` need only occur somewhere in the output and may span
// lines.
struct UsageCase {
  const char* arguments;
  int exitCode;
  const char* says;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << "hmpc " << c.arguments; }

class HmpcCommandLine : public testing::TestWithParam<UsageCase> {};

TEST_P(HmpcCommandLine, AnswersAsAGnuCommand) {
  auto run = RunCommand(Hmpc(GetParam().arguments));
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HmpcCommandLine,
    testing::Values(
        UsageCase{"--help", 0, "Usage: hmpc COMMAND"}, UsageCase{"--help", 0, "HMPC_MACHINE"},
        UsageCase{"--version", 0, "hmpc (hmpc) "}, UsageCase{"--version", 0, "\nCopyright (c) "},
        UsageCase{"show --help", 0, "Usage: hmpc show [--json] NAME|DIR"},
        UsageCase{"show --yaml default", 64, "hmpc: show: unrecognized option '--yaml'"},
        UsageCase{"", 64, "hmpc: no command given\nTry 'hmpc --help'"},
        UsageCase{"frobnicate", 64, "hmpc: unknown command 'frobnicate'"},
        UsageCase{"-x", 64, "hmpc: unrecognized option '-x'"},
        UsageCase{"show", 64, "hmpc: show: no profile given"},
        UsageCase{"check a b", 64, "hmpc: check: one profile only"},
        UsageCase{"machines extra", 64, "hmpc: machines takes no arguments"}),
    [](const testing::TestParamInfo<UsageCase>& param) {
      // The index comes first because arguments repeat and one case has none: index 3,
      // "--version", becomes 3___version, and the empty one is 6_.
      std::string name = std::to_string(param.index) + "_";
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (const char* c = param.param.arguments; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(HmpcOutput, AWriteErrorOnStandardOutputIsAnError) {
  // The parentheses confine the redirection to hmpc's standard output, so the message on standard
  // error still reaches full.output. Writing to /dev/full always fails with "No space left on
  // device".
  auto full = RunCommand("(" + Hmpc("machines") + " >/dev/full)");
  EXPECT_EQ(full.exitCode, 74) << full.output;
  EXPECT_NE(full.output.find("hmpc: write error on standard output: No space left on device"),
            std::string::npos)
      << full.output;
  // Here descriptor 1 is closed outright, so the cause differs from a full device; only the exit
  // code is tested.
  auto closed = RunCommand("(" + Hmpc("show default") + " >&-)");
  EXPECT_EQ(closed.exitCode, 74) << closed.output;
}

}  // namespace
