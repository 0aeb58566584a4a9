// What the capture does with what a host lacks or hides: a tree with none of
// the sources still gives a profile that runs, each missing source said;
// serial numbers, UUIDs and MAC addresses in the SMBIOS of a PC without
// /dev/mem leave the folder under --anonymize; the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "capture/capture.h"
#include "tests/board/smbios_fixture.h"
#include "tests/capture/fake_host.h"
#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::TempFolder;

// Holds what one run of the capture command left behind. The two streams stay apart because the
// tests expect messages on standard error and the help text on standard output.
struct CommandRun {
  int code;
  std::string out, err;
};

// Calls the command's entry point inside the test process, with string streams in place of the
// real ones. The arguments leave out the program name, so an empty list means a command line with
// nothing on it.
CommandRun Command(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = capture::RunCaptureCommand(args, out, err);
  return {code, out.str(), err.str()};
}

// The pc-p2 tree with one source taken away or spoilt: what the capture
// cannot read it leaves out and names with the real error, and it derives
// nothing from it; without a processor or a memory size it refuses.
struct SourceCase {
  const char* name;
  // Runs after the tree is built and before the capture, on the scratch copy only, so cases cannot
  // disturb one another.
  std::function<void(const fs::path& root)> spoil;
  // A code other than 0 ends the test before any profile is read, so inToml and notInToml count
  // only in cases that expect 0.
  int exitCode;
  // Pieces of text, not whole lines. One that begins with "not captured: " must also turn up in
  // the closing summary, so that prefix changes how strictly an entry is checked.
  std::vector<std::string> said;       // on standard error
  std::vector<std::string> inToml;     // in machine.toml
  std::vector<std::string> notInToml;  // nowhere in machine.toml
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures.
// Without it the struct would be shown as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

// Takes a file or a whole directory tree. A path that does not exist is no error, so a case relies
// on its expected messages to show that the source really went away.
void Remove(const fs::path& path) { fs::remove_all(path); }

// /proc/ioports as a reader without CAP_SYS_ADMIN sees it.
void HideIoportAddresses(const fs::path& root) {
  // The text must be read before the stream below opens, since trunc empties the file at once.
  const std::string text = ReadHostFile(root / "proc/ioports");
  // Only the addresses change: "03f8-03ff : serial" becomes "0000-0000 : serial", with indentation
  // and owner names kept. The temporary stream closes at the end of this statement, so the capture
  // finds the file complete.
  std::ofstream(root / "proc/ioports", std::ios::trunc)
      << std::regex_replace(text, std::regex("[0-9a-f]{4}-[0-9a-f]{4} :"), "0000-0000 :");
}

class SpoiltSource : public testing::TestWithParam<SourceCase> {};

// Builds a full tree, spoils one part, runs the real command line and then checks three things in
// turn: the messages, the text of machine.toml, and that a report still runs on the resulting
// profile.
TEST_P(SpoiltSource, IsLeftOutAndNamed) {
  const SourceCase& c = GetParam();
  TempFolder scratch;
  // The profile sits two levels down and "out" does not exist yet. A successful capture thus has
  // to make the parent too, and after a refusal "out" is the place to look for leftovers.
  const fs::path root = scratch.path() / "root", folder = scratch.path() / "out/profile";
  capture_testing::BuildFakeHost("pc-p2", root);
  c.spoil(root);
  CommandRun run = Command({"--root", root.string(), folder.string()});
  // Stops the test on a wrong code, because the code decides which of the checks below make sense.
  ASSERT_EQ(run.code, c.exitCode) << run.err;
  for (const std::string& said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << said;
  if (c.exitCode != 0) {
    // Nothing written: no folder, no half-written one beside it.
    EXPECT_FALSE(fs::exists(folder));
    // A refusal may leave the parent folder behind, but only if it is empty.
    EXPECT_TRUE(!fs::exists(scratch.path() / "out") || fs::is_empty(scratch.path() / "out"))
        << run.err;
    return;
  }
  // The summary comes last: after "wrote", only the sources not read.
  const std::string tail = run.err.substr(run.err.find("hmpc capture: wrote "));
  // Skips the rest of the "wrote" line. If that line had no newline, npos + 1 would wrap to 0 and
  // the whole tail would be read, so the "wrote" line itself would fail the prefix check below.
  std::istringstream lines(tail.substr(tail.find('\n') + 1));
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("hmpc capture: not captured: ", 0), 0u) << line;
  // The first loop accepted these texts anywhere on standard error; here the "not captured: " ones
  // must stand after "wrote" as well. Others, such as "read the memory map from", belong before
  // it, since the loop above rejects them in the summary.
  for (const std::string& said : c.said) {
    if (said.rfind("not captured: ", 0) == 0) {
      EXPECT_NE(tail.find(said), std::string::npos) << said << "\n" << run.err;
    }
  }
  const std::string toml = ReadHostFile(folder / "machine.toml");
  for (const std::string& text : c.inToml)
    EXPECT_NE(toml.find(text), std::string::npos) << text << "\n" << toml;
  for (const std::string& text : c.notInToml)
    EXPECT_EQ(toml.find(text), std::string::npos) << text << "\n" << toml;
  // Text checks alone would pass a profile that cannot start, so the report program is run on it.
  // A memory size of 0 would mean that a missing source had been taken for a value.
  auto report = whole_report::RunReportOn(folder);
  EXPECT_EQ(report.exitCode, 0) << report.output << toml;
  EXPECT_EQ(report.file.find("Memory Size: 0 Mb"), std::string::npos) << report.file;
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiltSource,
    testing::Values(
        SourceCase{"NoProcessorSource",
                   [](const fs::path& root) { Remove(root / "dev/cpu"); },
                   capture::kExitNoInput,
                   {"hmpc capture: refused, nothing written: no processor identification "
                    "(/dev/cpu/0/cpuid: No such file or directory"},
                   {},
                   {}},
        SourceCase{"EmptySys",
                   [](const fs::path& root) {
                     Remove(root / "sys");
                     // The empty folder goes back so that /sys itself exists and only the paths
                     // below it are missing. The CMOS and the boot log stay, which is why this
                     // case still succeeds.
                     fs::create_directory(root / "sys");
                   },
                   0,
                   {"not captured: PCI (/sys/bus/pci/devices: No such file or directory)",
                    "not captured: the disks (/sys/block: No such file or directory)",
                    "read the memory map from the BIOS-e820 lines of the kernel's boot log",
                    "not captured: the clock (/dev/rtc0: No such file or directory; "
                    "/sys/class/rtc/rtc0/date: No such file or directory)"},
                   {"[cmos]\nfile = \"cmos.hex\"\n"},
                   {"[pci]", "[[ide]]", "[dos]", "[cdrom]"}},
        SourceCase{"EmptySysWithoutCmos",
                   [](const fs::path& root) {
                     // Takes away every source of a memory size together: the firmware map, both
                     // ways to the CMOS, and the boot log. The processor's source stays, so the
                     // refusal can only be about memory.
                     Remove(root / "sys");
                     fs::create_directory(root / "sys");
                     Remove(root / "dev/nvram");
                     Remove(root / "proc/driver/nvram");
                     Remove(root / "var/log/dmesg");
                   },
                   capture::kExitNoInput,
                   {"refused, nothing written: no memory size: neither the firmware memory map "
                    "(/sys/firmware/memmap: No such file or directory; no BIOS-e820 lines in "
                    "the kernel's log) nor the CMOS"},
                   {},
                   {}},
        // The entries' files are root's only on a live system; the boot
        // log printed the same map.
        SourceCase{"MemoryMapEntriesUnreadable",
                   [](const fs::path& root) {
                     // The entry folders stay and lose just their "start" file. The expected e801
                     // values count 1 KB units below 16 MB and 64 KB units above: 0x3C00 is 15360
                     // KB, and 1790 * 64 is 114560 KB, together 129920 KB above the first
                     // megabyte.
                     for (const auto& entry : fs::directory_iterator(root / "sys/firmware/memmap"))
                       Remove(entry.path() / "start");
                   },
                   0,
                   {"hmpc capture: read the memory map from the BIOS-e820 lines of the kernel's "
                    "boot log\n"},
                   {"the firmware's memory map (the BIOS-e820 lines of the kernel's boot log)",
                    "e801 = [0x3C00, 1790, 0x3C00, 1790]"},
                   {}},
        SourceCase{"MemoryMapAndBootLogUnreadable",
                   [](const fs::path& root) {
                     for (const auto& entry : fs::directory_iterator(root / "sys/firmware/memmap"))
                       Remove(entry.path() / "start");
                     // With the boot log gone too there is no map to derive e801 from. The CMOS
                     // remains, so the capture goes on without that key instead of refusing.
                     Remove(root / "var/log/dmesg");
                   },
                   0,
                   {"not captured: the firmware memory map (/sys/firmware/memmap/0/start: No "
                    "such file or directory; no BIOS-e820 lines in the kernel's log): INT 0x15 "
                    "AX=0xE801 answers from the CMOS"},
                   {"[cmos]\nfile = \"cmos.hex\"\n"},
                   {"e801 =", "extended_kb"}},
        SourceCase{"UnreadablePartitions",
                   [](const fs::path& root) { Remove(root / "dev/sda"); },
                   0,
                   {"not captured: sda: its sectors (/dev/sda: No such file or directory)",
                    "not captured: the CD-ROM letter (the partitions of sda were not read)"},
                   {"[cdrom]\ndrives = 1\n", "the virtual PC's default D: stands"},
                   {"first_letter", "pieces ="}},
        SourceCase{"PortsWithoutDevMem",
                   [](const fs::path& root) { Remove(root / "dev/mem"); },
                   0,
                   {"not captured: BIOS data area and ROM images (/dev/mem: No such file or "
                    "directory)"},
                   {"serial_ports = [0x3F8, 0x2F8]\nparallel_ports = [0x378]\n"},
                   {"[rom]"}},
        SourceCase{"HiddenPorts",
                   [](const fs::path& root) {
                     // The ports can still be found without /dev/mem, as the case before shows, so
                     // /proc/ioports has to be spoilt as well before they are lost.
                     Remove(root / "dev/mem");
                     HideIoportAddresses(root);
                   },
                   0,
                   {"not captured: the serial and parallel ports (/proc/ioports shows every "
                    "range as 0000-0000"},
                   {"not captured: the serial and parallel ports"},
                   {"serial_ports", "parallel_ports"}},
        SourceCase{"NvramRefused",
                   [](const fs::path& root) {
                     Remove(root / "dev/nvram");
                     // A directory under the device's name exists but cannot be read as a file.
                     // That gives an error other than "No such file", and one that root meets too.
                     fs::create_directory(root / "dev/nvram");
                   },
                   0,
                   {"hmpc capture: read CMOS from /proc/driver/nvram (/dev/nvram: Is a "
                    "directory)\n"},
                   {"[cmos]\nfile = \"cmos.hex\"\n"},
                   {"extended_kb"}},
        SourceCase{"NoNvram",
                   [](const fs::path& root) {
                     // With both ways to the CMOS gone, the clock must come from sysfs and the
                     // memory size from the firmware map. The 129920 expected here is the same sum
                     // that the e801 values give: 15360 + 1790 * 64.
                     Remove(root / "dev/nvram");
                     Remove(root / "proc/driver/nvram");
                   },
                   0,
                   {"not captured: CMOS (/dev/nvram: No such file or directory; "
                    "/proc/driver/nvram: No such file or directory)",
                    "read the clock from the kernel's RTC (/sys/class/rtc/rtc0)"},
                   {"extended_kb = 129920\n", "[dos]\ndate = \"2002-03-04\"\ntime = \"05:06:20\""},
                   {"[cmos]"}},
        SourceCase{"SmbiosTablesUnreadable",
                   [](const fs::path& root) {
                     Remove(root / "dev/mem");
                     Remove(root / "sys/firmware/dmi/tables/DMI");
                     // The name is still there but reading it fails, so the message must carry the
                     // read error and no [smbios] section may be written.
                     fs::create_directory(root / "sys/firmware/dmi/tables/DMI");
                   },
                   0,
                   {"not captured: SMBIOS (/sys/firmware/dmi/tables/DMI: Is a directory)"},
                   {},
                   {"[smbios]"}},
        SourceCase{"NoClockRate",
                   [](const fs::path& root) { Remove(root / "proc/cpuinfo"); },
                   0,
                   {"not captured: the processor's clock rate (/proc/cpuinfo: No such file or "
                    "directory"},
                   {"the virtual PC's default of 400 MHz stands"},
                   {"mhz ="}}),
    [](const auto& c) { return std::string(c.param.name); });

// The pc-p2 tree as a PC without /dev/mem shows it, with an SMBIOS table
// that carries serial numbers, a UUID and a MAC address in an OEM string.
TEST(CaptureSources, AnonymizedSmbiosKeepsNoSecret) {
  using namespace board_testing;
  TempFolder scratch;
  const fs::path root = scratch.path() / "root";
  capture_testing::BuildFakeHost("pc-p2", root);
  fs::remove(root / "dev/mem");
  const Bytes uuid = {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x37, 0x10, 0x80,
                      0x80, 0x4A, 0xB3, 0xC0, 0x4F, 0x53, 0x34, 0x32};
  // In SMBIOS these bytes are numbers of strings, counted from 1, in the list that follows the
  // structure. The 4 therefore points to "SYS-4711-0815".
  Bytes system = {1, 2, 3, 4};  // manufacturer, product, version, serial number
  system.insert(system.end(), uuid.begin(), uuid.end());
  system.push_back(6);  // wake-up type
  // One secret of each kind goes into the place where SMBIOS keeps it: serial numbers in the
  // system and board structures, the MAC address in the OEM strings. Type 127 marks the end of the
  // table.
  const Bytes table =
      Join({Structure(1, 1, system, {"Maker", "Model 7", "1.0", "SYS-4711-0815"}),
            Structure(2, 2, {1, 2, 3, 4}, {"Maker", "Board", "A", "MB-99887766"}),
            Structure(11, 3, {1}, {"MAC 52:54:00:12:34:56"}), Structure(127, 4, {}, {})});
  const std::string image = AsString(SmbiosImage(table));
  // The image is split the way the kernel exposes it: the entry point is the first 0x1F bytes and
  // the table starts at 0x20. The byte at 0x1F is padding and goes into neither file.
  std::ofstream(root / "sys/firmware/dmi/tables/smbios_entry_point", std::ios::binary)
      << image.substr(0, 0x1F);
  std::ofstream(root / "sys/firmware/dmi/tables/DMI", std::ios::binary) << image.substr(0x20);

  capture::Host host(root);
  capture::CaptureProfile(host, scratch.path() / "plain", false);
  // Same host, same tree: apart from the target folder only the last argument differs, so any
  // secret missing here was removed by anonymizing.
  capture::CaptureProfile(host, scratch.path() / "anonymous", true);
  const std::string plain = capture_testing::FolderBytes(scratch.path() / "plain");
  const std::string anonymous = capture_testing::FolderBytes(scratch.path() / "anonymous");
  // The UUID is searched for as its sixteen raw bytes, the others as text.
  const std::string secrets[] = {"SYS-4711-0815", "MB-99887766", "52:54:00:12:34:56",
                                 AsString(uuid)};
  for (const std::string& secret : secrets) {
    EXPECT_NE(plain.find(secret), std::string::npos) << secret;  // the test sees them
    EXPECT_EQ(anonymous.find(secret), std::string::npos) << secret;
  }
  // The MAC address could also survive as six binary bytes, which the text search above would not
  // notice.
  EXPECT_EQ(anonymous.find(AsString({0x52, 0x54, 0x00, 0x12, 0x34, 0x56})), std::string::npos);
  // The table keeps its layout: the board tool still reads it.
  auto report = whole_report::RunReportOn(scratch.path() / "anonymous");
  EXPECT_EQ(report.exitCode, 0) << report.output;
  // The model is no secret and must survive, which also shows that the string numbers still lead
  // to the right strings.
  EXPECT_NE(report.file.find("Model 7"), std::string::npos) << report.file;
}

TEST(CaptureCommand, RefusesWhatItCannotDo) {
  TempFolder scratch;
  const std::string root = scratch.path().string();
  // The usage errors in turn: no folder, two folders, an option without its value, an unknown
  // option, and a root that does not exist. The last one must not have made the output folder
  // either.
  EXPECT_EQ(Command({}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"a", "b"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--root"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--bogus", "x"}).code, capture::kExitUsage);
  EXPECT_EQ(Command({"--root", root + "/none", root + "/out"}).code, capture::kExitUsage);
  EXPECT_FALSE(fs::exists(scratch.path() / "out"));
  // A folder with something in it is never written over.
  scratch.Write("full/keep.txt", "mine");
  // This root exists but holds no processor source, which alone would give kExitNoInput. Expecting
  // kExitCantCreate fixes the order: the target folder is judged first.
  CommandRun full = Command({"--root", root, root + "/full"});
  EXPECT_EQ(full.code, capture::kExitCantCreate);
  EXPECT_NE(full.err.find("not an empty folder"), std::string::npos) << full.err;
  EXPECT_EQ(ReadHostFile(scratch.path() / "full/keep.txt"), "mine");
  // Help needs no folder and counts as success, so its text goes to standard output and standard
  // error stays empty.
  CommandRun help = Command({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: hmpc capture"), std::string::npos);
  EXPECT_TRUE(help.err.empty());
}

}  // namespace
