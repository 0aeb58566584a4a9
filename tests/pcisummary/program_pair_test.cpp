// HMINFO and HMTALVIK as built, on the default PC: the report program runs
// the dumper through the command interpreter and lists what it printed
// under the five PCI headings, beside the board, BIOS, application and port
// sections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/test_machine.h"

namespace {

using testing_support::Quoted;

// A folder whose whole path DOS sees under the host's own names. A host
// name that is no 8.3 name is seen under an alias, and an alias can change
// while a program runs when folders come and go beside it (as temporary
// folders of tests running at the same time do): the programs would then
// look for their files in the wrong place. The build folder's parts are
// taken to be 8.3 names, as the DOS tools folder's must be.
class ShortPathFolder {
 public:
  explicit ShortPathFolder(const std::string& name)
      : path_(testing_support::DosDir().parent_path() / "PAIRTEST" /
              ("P" + std::to_string(::getpid() % 10000000)) / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ShortPathFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::remove(path_.parent_path(), ignored);  // when the last one goes
  }
  ShortPathFolder(const ShortPathFolder&) = delete;
  ShortPathFolder& operator=(const ShortPathFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The detail lines under `heading`: those that follow it and begin with a
// blank, up to the blank separator line.
std::vector<std::string> Under(const std::vector<std::string>& report, const std::string& heading) {
  auto at = std::find(report.begin(), report.end(), heading);
  if (at == report.end()) return {"<no heading " + heading + ">"};
  std::vector<std::string> lines;
  for (++at; at != report.end() && *at != " " && !at->empty() && at->front() == ' '; ++at)
    lines.push_back(*at);
  return lines;
}

// The report of one HMINFO run on the default PC, from the programs in
// `tools` (a DOS tools folder), with the drives' view kept in a temporary
// folder.
class DefaultPcRun {
 public:
  explicit DefaultPcRun(const std::filesystem::path& tools) : work_("WORK") {
    testing_support::CommandOutcome run = testing_support::RunCommand(
        "cd " + Quoted(work_.path()) + " && HMPC_KEEP=" + Quoted(work_.path() / "kept") +
        " HMPC_MACHINE=" + Quoted(testing_support::SourceDir() / "machines" / "default") + " " +
        Quoted(tools / "HMINFO.EXE") + " R.TXT /NOVIEW </dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    report_ = testing_support::DosTextLines(work_.path() / "R.TXT");
    EXPECT_FALSE(report_.empty()) << run.output;
    // The default profile's drive C: as this run kept it.
    const std::filesystem::path driveC = work_.path() / "kept" / "drive_c";
    EXPECT_TRUE(std::filesystem::is_directory(driveC));
    pciListLeft_ = std::filesystem::exists(driveC / "PCI.TXT");
  }
  const std::vector<std::string>& report() const { return report_; }
  bool pciListLeft() const { return pciListLeft_; }

 private:
  ShortPathFolder work_;
  std::vector<std::string> report_;
  bool pciListLeft_ = false;
};

// A tools folder with the built programs and the shipped HMINFO.INI, and the
// shipped name database when `withNames`.
void FillTools(const ShortPathFolder& tools, bool withNames) {
  for (const char* file : {"HMINFO.EXE", "HMTALVIK.EXE", "HMSYSLIS.EXE"})
    std::filesystem::copy_file(testing_support::DosDir() / file, tools.path() / file);
  const std::filesystem::path data = testing_support::SourceDir() / "data" / "dos";
  std::filesystem::copy_file(data / "HMINFO.INI", tools.path() / "HMINFO.INI");
  if (withNames) std::filesystem::copy_file(data / "TALVIK.DAT", tools.path() / "TALVIK.DAT");
}

// Without the name database HMTALVIK prints the identifier forms, and
// HMINFO.INI's CARDID lines name the cards.
TEST(ProgramPair, DefaultPcListsCardsByTheirIds) {
  ShortPathFolder tools("IDS");
  FillTools(tools, false);
  DefaultPcRun run(tools.path());
  const std::vector<std::string>& report = run.report();
  ASSERT_GT(report.size(), 40u);

  EXPECT_EQ(Under(report, "Drive Controllers:"),
            (std::vector<std::string>{"  Intel PIIX4 IDE controller", "  Adaptec AHA-2940UW"}));
  EXPECT_EQ(Under(report, "Communications:"),
            (std::vector<std::string>{" Realtek RTL8139 Fast Ethernet"}));
  EXPECT_EQ(Under(report, "Video:"),
            (std::vector<std::string>{
                " Matrox G200", " BIOS: MATROX MGA-G200 AGP VGA/VBE BIOS (V1.3) Release 1.30"}));
  EXPECT_EQ(Under(report, "Sound & Multimedia:"), (std::vector<std::string>{" Creative SB Live!"}));
  EXPECT_EQ(Under(report, "Other PCI Cards/Devices:"),
            (std::vector<std::string>{" System Bridge - CPU/PCI - Intel 440BX PCI host bridge",
                                      " System Bridge - PCI/PCI - Intel 440BX AGP bridge",
                                      " System Bridge - PCI/ISA - Intel PIIX4 PCI-to-ISA bridge",
                                      " Serial bus - USB - Intel PIIX4 USB controller",
                                      " System Bridge - Intel PIIX4 ACPI controller",
                                      " System Bridge - PCI/CardBus - Ricoh RL5C475 CardBus"}));
  EXPECT_FALSE(run.pciListLeft()) << "C:\\PCI.TXT is deleted after reading";

  EXPECT_EQ(
      Under(report, "System:"),
      (std::vector<std::string>{
          " Type: Profi 400 Desktop", " Serial: NC98-114052",
          " Motherboard: Nordlake Computer Corp. NL-P298", "  Ver & sn: Rev 1.02, NLP8-0412-7731",
          " Award Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02",
          "  BIOS: Award (C) 1984-1998 Award Software, Inc. All rights reserved."}));
  auto applications = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.rfind("Applications: ", 0) == 0;
  });
  ASSERT_NE(applications, report.end());
  EXPECT_EQ(
      std::vector<std::string>(applications, applications + 3),
      (std::vector<std::string>{
          "Applications: Acrobat Reader, Internet Explorer, MS Excel, MS Outlook, ",
          " MS PowerPoint, MS Word, Netscape, Norton AntiVirus, RealPlayer, ", " WinZip, Winamp"}));
  auto serial = std::find(report.begin(), report.end(), "Serial Ports: 2 (1:03F8h, 2:02F8h)");
  ASSERT_NE(serial, report.end());
  EXPECT_EQ(serial[1], "Parallel Ports: 1 (1:0378h)");
}

// With TALVIK.DAT beside it HMTALVIK prints names where HMINFO looks for
// the identifier forms: no device gets an ID, and every card-named device is
// listed with the empty key.
TEST(ProgramPair, NamesFromTalvikDatGiveNoIds) {
  ShortPathFolder tools("NAMES");
  FillTools(tools, true);
  DefaultPcRun run(tools.path());
  const std::vector<std::string>& report = run.report();
  EXPECT_EQ(Under(report, "Drive Controllers:"),
            (std::vector<std::string>{"  Unknown Disk - IDE: ", "  Unknown Disk - SCSI: "}));
  EXPECT_EQ(Under(report, "Communications:"),
            (std::vector<std::string>{" Unknown Network - Ethernet: "}));
  EXPECT_EQ(Under(report, "Sound & Multimedia:"),
            (std::vector<std::string>{" Unknown Multimedia - audio: "}));
  EXPECT_EQ(Under(report, "Other PCI Cards/Devices:").front(), " System Bridge - CPU/PCI");
}

}  // namespace
