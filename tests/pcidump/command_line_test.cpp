// HMTALVIK's command line: flags, detection, the database warning and the
// dispatch to scan, single function, usage or merge, with exit codes and
// which stream each text goes to.
#include <gtest/gtest.h>

#include "pcibase/settings.h"
#include "tests/pcidump/talvik_run.h"

namespace {

using pci_fixture::Space;
using pci_fixture::Talvik;

// Runs open the error stream with this line, so the expected error texts below are appended to it.
// The stream is compared whole, and one space more or less fails the comparison.
const std::string kOpening = std::string(47, ' ') + "\n";
// Goes to the error stream with exit code 1 and leaves standard output empty. The leading line
// feed puts a blank line between this text and whatever came before it, be it the opening line or
// a message about an unknown flag.
const std::string kUsage =
    "\nUsage:\tTALVIK [flag(s)] bus device func\n"
    "\tTALVIK [flag(s)] *         (to scan all devices)\n"
    "\tTALVIK -m file [file ...]  (to merge new info into TALVIK.DAT)\n"
    "\n"
    "Dumps info about the specified PCI device, or all devices\n"
    "Flags:\n"
    "\t-bN\tbypass BIOS -- talk directly to PCI hardware ports using\n"
    "\t\t access mechanism N (1 or 2) [using wrong one can reboot/hang!]\n"
    "\t-t\tterse -- output only device type and ID\n"
    "\t-v\tverbose output for known devices\n"
    "\n"
    "Use -v for more verbose output on devices specifically recognized by\n"
    "TALVIK.  Output is generally quite lengthy even without -v, so you\n"
    "should redirect output into a file or pipe it to MORE or LIST\n";

// A host bridge, and a bus 255 behind a bridge that only a scan of all 256
// buses reaches.
std::vector<Space> Board() {
  // Offsets 0x19 and 0x1A hold the bridge's secondary and subordinate bus numbers. Both are 255
  // here, which is what lets the third function live at ff:00.0.
  return {Space("00:00.0", 0x8086, 0x1237, 0x06000002),
          Space("00:01.0", 0x8086, 0x244E, 0x06040000, 0x01).Byte(0x19, 0xFF).Byte(0x1A, 0xFF),
          Space("ff:00.0", 0x1234, 0x0001, 0x02000000)};
}

// pciKeys are lines for the [pci] section of the machine's profile, so a case chooses the BIOS as
// well as the arguments: "last_bus = 0" keeps a scan to one bus, "bios = false" takes the PCI BIOS
// away.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string pciKeys;
  int code;
  std::string err;     // the whole error stream after the opening line
  std::string outHas;  // a piece of standard output ("" = must be empty)
};

// The number cases follow C number parsing cut to 16 bits. 65568 is 65536 + 32 and prints as
// device 20 hex; -1 prints as FFFF; 08 starts as octal, stops at the 8 and gives zero. An absent
// function still exits with 0, whereas a bus past the last one exits with 3.
TEST(TalvikCommandLine, FlagsAndDispatch) {
  const std::string header00 = "PCI bus 00 device 00 function 00:  Header Type 'non-bridge'";
  const Case cases[] = {
      {"no arguments", {}, "last_bus = 0", 1, kUsage, ""},
      {"star and another argument", {"*", "1"}, "last_bus = 0", 1, kUsage, ""},
      {"two numbers", {"0", "0"}, "last_bus = 0", 1, kUsage, ""},
      {"star prefix scans", {"*abc"}, "last_bus = 0", 0, "", header00},
      {"unknown flag then terse scan",
       {"-x", "-t", "*"},
       "last_bus = 0",
       0,
       "unrecognized option '-x'\n",
       "Intel" + std::string(34, ' ') + "\xBA Class 06"},
      {"long flag acts by its letter", {"-terse", "*"}, "last_bus = 0", 0, "", "\xBA SubCl 00"},
      {"first positional ends the flags",
       {"0", "-t", "0"},
       "last_bus = 0",
       0,
       "",
       "Vendor:\t8086\t"},
      {"absent function",
       {"0", "31", "7"},
       "last_bus = 0",
       0,
       "",
       "No PCI device at bus 00 device 1F function 07\n"},
      {"hex and octal numbers",
       {"0x0", "0x1F", "07"},
       "last_bus = 0",
       0,
       "",
       "No PCI device at bus 00 device 1F function 07\n"},
      {"08 reads as zero", {"0", "08", "0"}, "last_bus = 0", 0, "", header00},
      {"numbers wrap at 16 bits",
       {"0", "65568", "1"},
       "last_bus = 0",
       0,
       "",
       "No PCI device at bus 00 device 20 function 01\n"},
      {"bus above the last bus",
       {"256", "0", "0"},
       "",
       3,
       "\nRequested PCI bus does not exist\n",
       ""},
      {"bus just above the last bus",
       {"1", "0", "0"},
       "last_bus = 0",
       3,
       "\nRequested PCI bus does not exist\n",
       ""},
      {"no PCI BIOS", {}, "bios = false", 2, "\nNo PCI BIOS detected\n", ""},
      {"no PCI BIOS, -b1 scans bus 255",
       {"-b1", "-t", "*"},
       "bios = false",
       0,
       "",
       "PCI bus FF device 00 function 00:"},
      {"a dash after the first positional is positional",
       {"*", "-t"},
       "last_bus = 0",
       1,
       kUsage,
       ""},
      {"unknown flag, then usage",
       {"-q"},
       "last_bus = 0",
       1,
       "unrecognized option '-q'\n" + kUsage,
       ""},
      {"a lone dash is no flag",
       {"-", "*"},
       "last_bus = 0",
       0,
       "unrecognized option '-'\n",
       header00},
      {"negative numbers print as 16-bit words",
       {"0", "-1", "-2"},
       "last_bus = 0",
       0,
       "",
       "No PCI device at bus 00 device FFFF function FFFE\n"},
      {"arguments after the third are ignored",
       {"0", "0", "0", "junk"},
       "last_bus = 0",
       0,
       "",
       header00},
      {"merge without files only makes the backup", {"-t", "-m"}, "last_bus = 0", 0, "", ""},
      {"merge of a file that cannot be opened", {"-m", "NOFILE.LST"}, "last_bus = 0", 2, "", ""},
      {"the BIOS's last bus bounds the scan",
       {"-t", "*"},
       "last_bus = 0",
       0,
       "",
       "PCI bus 00 device 01 function 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys must be in the profile before the machine is built, so a case cannot reuse the
    // machine of the one before.
    Talvik talvik(Board(), c.pciKeys);
    auto run = talvik.Run(c.args);
    EXPECT_EQ(run.code, c.code);
    // An empty c.err still checks something: nothing may follow the opening line, so an unexpected
    // warning fails the case.
    EXPECT_EQ(run.err, kOpening + c.err);
    // The empty string needs its own branch, because find("") succeeds at position 0 in any text
    // and would accept any output.
    if (c.outHas.empty())
      EXPECT_EQ(run.out, "");
    else
      EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
  }
}

TEST(TalvikCommandLine, ScanStopsAtTheLastBusTheBiosReports) {
  // Bus 255 is populated in both halves of this test, so its absence here comes from the reported
  // last bus and not from an empty bus.
  Talvik talvik(Board(), "last_bus = 0");
  auto run = talvik.Run({"-t", "*"});
  EXPECT_EQ(run.out.find("PCI bus FF"), std::string::npos);
  Talvik wide(Board());  // last bus from the profile: 255
  EXPECT_NE(wide.Run({"-t", "*"}).out.find("PCI bus FF"), std::string::npos);
}

// Which path the configuration reads took, from the trace.
std::string PathTaken(Talvik& talvik) {
  // The flags only record that a path was used at least once. The result lists them in fixed order
  // whatever the order of the events, so a run that mixed two paths would give "bios mech1 " and
  // match no expected value.
  bool bios = false, mech1 = false, mech2 = false;
  for (const vpc::TraceEvent& e : talvik.pci().machine().trace().Events()) {
    // Interrupt 1Ah with AX = B109h is the PCI BIOS call that reads a configuration word. Testing
    // the full AX keeps the BIOS presence check, a different function number, from counting as a
    // read.
    if (e.kind == vpc::TraceEvent::Kind::kInterrupt && e.port == 0x1A && e.in.ax() == 0xB109)
      bios = true;
    // 0xCFC is the data port of configuration mechanism 1.
    if (e.kind == vpc::TraceEvent::Kind::kPortIn && e.port == 0xCFC) mech1 = true;
    // Mechanism 2 maps configuration space into ports 0xC000 to 0xCFFF. Port 0xCFC has three
    // digits and lies outside that range, so one read cannot set both flags.
    if (e.kind == vpc::TraceEvent::Kind::kPortIn && e.port >= 0xC000 && e.port <= 0xCFFF)
      mech2 = true;
  }
  return std::string(bios ? "bios " : "") + (mech1 ? "mech1 " : "") + (mech2 ? "mech2 " : "");
}

TEST(TalvikCommandLine, BypassFlagsChooseTheMechanism) {
  struct Bypass {
    std::vector<std::string> flags;
    std::string pciKeys;
    // The exact result of PathTaken, trailing space included.
    std::string path;
  } cases[] = {
      {{}, "mechanisms = [1, 2]", "bios "},
      {{"-b1"}, "mechanisms = [1, 2]", "mech1 "},
      {{"-b2"}, "mechanisms = [1, 2]", "mech2 "},
      {{"-b3"}, "mechanisms = [2]", "mech2 "},  // from the BIOS's mechanism bits
      {{"-b"}, "mechanisms = [1, 2]", "mech1 "},
      {{"-b"}, "mechanisms = [1]\nbios = false", "mech1 "},
      {{"-b2", "-b"}, "mechanisms = [2]\nbios = false", "mech2 "},  // no BIOS: kept
      {{"-b2", "-b1"}, "mechanisms = [1, 2]", "mech1 "},            // the later flag wins
  };
  for (const Bypass& c : cases) {
    Talvik talvik({Space("00:00.0", 0x8086, 0x1237, 0x06000000)}, c.pciKeys);
    // Tracing has to start before Run, or the configuration reads would not be among the events
    // that PathTaken walks.
    talvik.pci().pc().StartTrace();
    std::vector<std::string> args = c.flags;
    // The three numbers go after the flags, because the first positional argument ends flag
    // parsing.
    args.insert(args.end(), {"0", "0", "0"});
    EXPECT_EQ(talvik.Run(args).code, 0);
    EXPECT_EQ(PathTaken(talvik), c.path) << c.pciKeys;
  }
}

TEST(TalvikCommandLine, MergeFlagSkipsDetectionAndScan) {
  Talvik talvik(Board());
  talvik.pci().pc().StartTrace();
  auto run = talvik.Run({"-t", "-m"});
  // No interrupt 1Ah at all is allowed, which covers the BIOS detection call as well as
  // configuration reads.
  for (const vpc::TraceEvent& e : talvik.pci().machine().trace().Events())
    EXPECT_FALSE(e.kind == vpc::TraceEvent::Kind::kInterrupt && e.port == 0x1A);
  EXPECT_EQ(run.out.find("PCI bus"), std::string::npos);
  // Settings() is read after the run has ended, so it shows the state that the command line left
  // behind.
  EXPECT_TRUE(talvik::Settings().terse);  // flags before -m stay in force
}

TEST(TalvikCommandLine, MissingDatabaseWarnsAndPrintsIdentifiers) {
  // The fourth argument is the text of the database; std::nullopt leaves the machine without the
  // file, which differs from giving it an empty one.
  Talvik talvik(Board(), "last_bus = 0", "", std::nullopt);
  auto run = talvik.Run({"-t", "*"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, kOpening +
                         "Unable to open TALVIK.DAT in mode \"r\"\n"
                         "Unable to load the list of vendor and device IDs (TALVIK.DAT).\n"
                         "Devices will not be identified by name.\n");
  // Standard output holds device data only.
  EXPECT_EQ(run.out.find("Unable"), std::string::npos);
  // Comparing from position 0 proves that the device report comes first, with no warning or blank
  // line ahead of it.
  EXPECT_EQ(run.out.compare(0, 8, "PCI bus "), 0);
  EXPECT_NE(run.out.find("(Vendor 8086)"), std::string::npos);
  EXPECT_NE(run.out.find("(DeviceID 1237)"), std::string::npos);
}

TEST(TalvikCommandLine, ProgramDirectoryIsThePathBeforeTheLastSeparator) {
  struct Dir {
    std::string program, directory;
  } cases[] = {
      {"C:\\TOOLS\\HMTALVIK.EXE", "C:\\TOOLS"},
      {"C:\\TOOLS/SUB\\HMTALVIK.EXE", "C:\\TOOLS/SUB"},
      {"C:/X\\Y/HMTALVIK.EXE", "C:/X\\Y"},
      {"HMTALVIK.EXE", "."},
  };
  // One machine serves all four paths, so each run must replace the directory that the previous
  // run stored.
  Talvik talvik(Board(), "last_bus = 0");
  for (const Dir& c : cases) {
    // Without arguments the run ends in the usage text, yet the directory must already be set by
    // then.
    talvik.Run({}, c.program);
    EXPECT_EQ(talvik::Settings().programDirectory, c.directory) << c.program;
  }
}

}  // namespace
