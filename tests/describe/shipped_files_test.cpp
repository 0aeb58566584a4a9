// The description files shipped beside HMTALVIK, printed by "hmtalvik -v" on
// the profiles whose boards they describe: the 440BX board of the default
// machine and the captured i440FX PC, whose captured configuration spaces
// are also decoded directly.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pcinames/database.h"
#include "pcinames/describe.h"
#include "tests/support/test_machine.h"

namespace talvik {
namespace {

// What a DOS text stream delivers: no carriage returns, nothing after 0x1A.
std::string AsTextStream(std::string bytes) {
  // When there is no 0x1A, find returns npos and substr keeps the whole text.
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::erase(bytes, '\r');
  return bytes;
}

struct Shipped {
  const char* file;
  const char* capture;  // the i440FX PC's captured space, or nullptr
  std::string expected;
  const char* profile;  // the machine whose report shows the function
  const char* heading;  // of the function in that report
};

// gtest finds this overload through the namespace of Shipped. Without it, a failure message would
// show the parameter as raw bytes of the struct.
void PrintTo(const Shipped& shipped, std::ostream* out) { *out << shipped.file; }

// The IDE timing registers as the BIOS left them on both PCs: the PIIX3 and
// the PIIX4 decode them alike.
constexpr char kIdeTimings[] =
    "  Primary channel (IDETIM 40h = E307h): decode enable, drive 1 timing register "
    "enable\n"
    "    IORDY sample point 3 clocks, recovery time 1 clock\n"
    "    drive 0: fast timing Yes  IORDY sampling Yes  prefetch/posting Yes  DMA only  No\n"
    "    drive 1: fast timing  No  IORDY sampling  No  prefetch/posting  No  DMA only  No\n"
    "  Secondary channel (IDETIM 42h = E303h): decode enable, drive 1 timing register "
    "enable\n"
    "    IORDY sample point 3 clocks, recovery time 1 clock\n"
    "    drive 0: fast timing Yes  IORDY sampling Yes  prefetch/posting  No  DMA only  No\n"
    "    drive 1: fast timing  No  IORDY sampling  No  prefetch/posting  No  DMA only  No\n"
    "  Drive 1 timing (SIDETIM 44h = 00h):\n"
    "    primary:   IORDY sample point 5 clocks, recovery time 4 clocks\n"
    "    secondary: IORDY sample point 5 clocks, recovery time 4 clocks\n";

// The shadow RAM attributes as the BIOS left them on both PCs: the 82441FX
// and the 82443BX keep them in the same registers.
constexpr char kShadowRam[] =
    "  Shadow RAM (programmable attribute map, PAM0-PAM6 at 59h-5Fh):\n"
    "    F0000-FFFFF read only\n"
    "    C0000-C3FFF read only      C4000-C7FFF read only\n"
    "    C8000-CBFFF read only      CC000-CFFFF read only\n"
    "    D0000-D3FFF read only      D4000-D7FFF read only\n"
    "    D8000-DBFFF read only      DC000-DFFFF read only\n"
    "    E0000-E3FFF read only      E4000-E7FFF read only\n"
    "    E8000-EBFFF read/write     EC000-EFFFF read/write\n";

// Both tests below read this table: the direct decoding takes the rows with a capture, the report
// test takes the rows of each profile. Row boundaries are cumulative, so 64 MB followed by 128 MB
// seven times means two rows of 64 MB and six empty ones. In the IDE timings, E307h and E303h
// differ only in bit 2, and so drive 0 of the two channels differs only in prefetch/posting.
const Shipped kShipped[] = {
    Shipped{
        "80861237.PCI", "pci-config-0000_00_00.0.bin",
        std::string(kShadowRam) +
            "  DRAM row boundaries (DRB0-DRB7 at 60h-67h, cumulative):\n"
            "    row 0    0 MB   row 1    0 MB   row 2    0 MB   row 3    0 MB\n"
            "    row 4    0 MB   row 5    0 MB   row 6    0 MB   row 7    0 MB\n"
            "  Fixed DRAM hole (68h): none\n"
            "  SMRAM (72h = 0Ah): enable, base segment A0000h, open  No, closed  No, locked  No\n",
        "pc-p2", "PCI bus 00 device 00 function 00:"},
    Shipped{"80867010.PCI", "pci-config-0000_00_01.1.bin", kIdeTimings, "pc-p2",
            "PCI bus 00 device 01 function 01:"},
    Shipped{"80867000.PCI", "pci-config-0000_00_01.0.bin",
            "  PCI interrupt routing (PIRQRC 60h-63h):\n"
            "    PIRQA# IRQ 10  not routed   PIRQB# IRQ 10  not routed\n"
            "    PIRQC# IRQ 11  not routed   PIRQD# IRQ 11      routed\n"
            "  Motherboard interrupt MIRQ0 (70h): IRQ 0, not routed\n"
            "  Top of memory (69h): 1 MB, lower BIOS forwarded to ISA/DMA Yes, 512K-640K forwarded "
            " No\n"
            "  X-bus chip selects (XBCS 4Eh = 03h):\n"
            "    real-time clock enable, keyboard controller enable, BIOS write protect disable\n"
            "    IRQ12 mouse disable, coprocessor error disable, lower BIOS disable, extended BIOS "
            "disable\n",
            "pc-p2", "PCI bus 00 device 01 function 00:"},
    Shipped{
        "80867190.PCI", nullptr,
        "  DRAM control (DRAMC 57h = 09h): SDRAM, refresh every 15.6 us\n" +
            std::string(kShadowRam) +
            "  DRAM row boundaries (DRB0-DRB7 at 60h-67h, cumulative):\n"
            "    row 0   64 MB   row 1  128 MB   row 2  128 MB   row 3  128 MB\n"
            "    row 4  128 MB   row 5  128 MB   row 6  128 MB   row 7  128 MB\n"
            "  Fixed DRAM hole (FDHC 68h): none\n"
            "  SMRAM (72h = 0Ah): enable, base segment A0000h, open  No, closed  No, locked  No\n",
        "default", "PCI bus 00 device 00 function 00:"},
    Shipped{"80867110.PCI", nullptr,
            "  ISA I/O recovery (IORT 4Ch = 4Dh): 8-bit enable, 1 clock; 16-bit enable, 1 clock\n"
            "  PCI interrupt routing (PIRQRC 60h-63h):\n"
            "    PIRQA# IRQ 10  not routed   PIRQB# IRQ 10  not routed\n"
            "    PIRQC# IRQ 11  not routed   PIRQD# IRQ 11      routed\n"
            "  Motherboard interrupts (MBIRQ 70h-71h): MIRQ0 IRQ 0, not routed; MIRQ1 IRQ 0, "
            "routed\n"
            "  Top of memory (69h): 1 MB, lower BIOS forwarded to ISA/DMA Yes, 512K-640K forwarded "
            " No\n"
            "  X-bus chip selects (XBCS 4Eh = 0003h):\n"
            "    real-time clock enable, keyboard controller enable, BIOS write protect disable\n"
            "    IRQ12 mouse disable, coprocessor error disable, lower BIOS disable, extended BIOS "
            "disable\n",
            "default", "PCI bus 00 device 07 function 00:"},
    Shipped{"80867111.PCI", nullptr,
            std::string(kIdeTimings) +
                "  Ultra DMA/33 (UDMACTL 48h = 00h, UDMATIM 4Ah = 0000h):\n"
                "    primary drive 0:    disable, cycle time 4 clocks, ready to pause 6 clocks\n"
                "    primary drive 1:    disable, cycle time 4 clocks, ready to pause 6 clocks\n"
                "    secondary drive 0:  disable, cycle time 4 clocks, ready to pause 6 clocks\n"
                "    secondary drive 1:  disable, cycle time 4 clocks, ready to pause 6 clocks\n",
            "default", "PCI bus 00 device 07 function 01:"}};

class ShippedDescription : public ::testing::TestWithParam<Shipped> {};

// Takes the description through the same steps as the report, but without the program: file to
// text stream, to DeviceDescription, to output. The parameter must have a capture, since its name
// is appended to a path here.
TEST_P(ShippedDescription, DecodesTheCapturedRegisters) {
  const Shipped& s = GetParam();
  std::string text = AsTextStream(
      testing_support::ReadHostFile(testing_support::SourceDir() / "data/dos" / s.file));
  std::string image =
      testing_support::ReadHostFile(testing_support::CapturesDir() / "pc-p2" / s.capture);
  // InterpretDescription gets a bare pointer and no length, so a shorter capture has to stop the
  // test before any register is read from it.
  ASSERT_GE(image.size(), 256u) << s.capture;
  LineStream stream = StreamOfText(text);
  DeviceDescription description;
  ASSERT_TRUE(ReadDescription(stream, description)) << s.file;
  std::string out;
  InterpretDescription(out, reinterpret_cast<const std::uint8_t*>(image.data()), description);
  EXPECT_EQ(out, s.expected);
}

// Leaves out the rows whose capture is nullptr. Those three descriptions, all of the default
// machine, are checked only through the program's report.
std::vector<Shipped> WithCaptures() {
  std::vector<Shipped> captured;
  for (const Shipped& s : kShipped)
    if (s.capture != nullptr) captured.push_back(s);
  return captured;
}

INSTANTIATE_TEST_SUITE_P(CapturedPc, ShippedDescription, ::testing::ValuesIn(WithCaptures()),
                         [](const auto& shipped) {
                           // A gtest parameter name may hold only letters, digits and underscores,
                           // so "80861237.PCI" becomes "80861237". Two captured rows with the same
                           // name before the dot would clash.
                           std::string name = shipped.param.file;
                           return name.substr(0, name.find('.'));
                         });

// What a function's full report carries after its register dump and its
// capability list (whose lines begin with a tab): the output of its
// description file, or nothing.
std::string AfterRegisterDump(const std::string& report, const std::string& heading) {
  std::size_t start = report.find(heading);
  // A missing heading gives a message, not an empty string. An empty result means "no description
  // output", which the report test expects for some functions, so a function absent from the
  // report would otherwise pass.
  if (start == std::string::npos) return "(no function " + heading + ")";
  // The search starts at the heading, because the functions listed earlier have register dumps of
  // their own. The row labelled E8 is taken as the last one of the dump.
  std::size_t dump = report.find("\n E8: ", start);
  if (dump == std::string::npos) return "(no register dump after " + heading + ")";
  // dump is the newline in front of the E8 row. Searching from dump + 1 finds the newline that
  // ends that row, and one more step reaches the start of the next line.
  std::size_t after = report.find('\n', dump + 1) + 1;
  // 18 is the length of "Capabilities List:". The loop drops that line and the tabbed ones after
  // it, one line at a time. At the end of the report, compare finds no match and report[after]
  // yields a null character, so the loop stops there.
  while (report.compare(after, 18, "Capabilities List:") == 0 || report[after] == '\t')
    after = report.find('\n', after) + 1;
  // The newline matched here belongs to the blank line before the dashes, so the description keeps
  // its own final one: "x\n\n---" gives "x\n". With no description, the match is at after itself
  // and the result is empty.
  std::size_t separator = report.find("\n---", after);
  // The last function of a report may have no dashes after it, and then its text runs to the end.
  if (separator == std::string::npos) separator = report.size();
  return report.substr(after, separator - after);
}

std::string VerboseScan(const std::string& profile) {
  // The variable is set for this one command, so the machine chosen here does not leak into other
  // tests. The quotes round the asterisk keep the shell from replacing it with file names.
  auto run = testing_support::RunCommand(
      "HMPC_MACHINE=" +
      testing_support::Quoted(testing_support::SourceDir() / "machines" / profile) + " " +
      testing_support::Quoted(std::filesystem::path(HMPC_BIN_DIR) / "hmtalvik") + " -v '*'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The expected texts end their lines with a bare newline, so the program's carriage returns
  // would make each comparison fail.
  std::erase(run.output, '\r');
  return run.output;
}

TEST(VerboseReport, EachBoardShowsItsShippedDescriptions) {
  struct Board {
    const char* profile;
    const char* undescribed;  // a function without a description file
  } boards[] = {{"default", "PCI bus 00 device 07 function 02:"},
                {"pc-p2", "PCI bus 00 device 01 function 02:"}};
  // The program runs once for each board, and the one report serves all the functions checked on
  // it.
  for (const Board& board : boards) {
    SCOPED_TRACE(board.profile);
    std::string report = VerboseScan(board.profile);
    for (const Shipped& s : kShipped) {
      // Comparing the two char pointers directly would compare addresses. The string_view makes it
      // a comparison of the names.
      if (std::string_view(s.profile) == board.profile) {
        EXPECT_EQ(AfterRegisterDump(report, s.heading), s.expected) << s.file;
      }
    }
    // This also proves that the function was listed and its registers dumped, since
    // AfterRegisterDump returns a message in parentheses if either is missing.
    EXPECT_EQ(AfterRegisterDump(report, board.undescribed), "");
  }
}

}  // namespace
}  // namespace talvik
