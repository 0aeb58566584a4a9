// Every section's fields against the lines they came from: one table of
// cases per section, each case a few report lines and the fields the
// record must give for them.
#include <gtest/gtest.h>

#include "fleet/record/record.h"
#include "tests/record/record_testing.h"
#include "tests/support/case_printer.h"

namespace {

using nlohmann::json;
using record_testing::FieldsOf;
using record_testing::SectionsOf;

// One row of the tables below. Rows fill the members by position, so a member inserted before
// another shifts every value after it in each row. A new one belongs at the end with a default, as
// index has, so that existing rows keep their meaning.
struct SectionCase {
  // Keep it to letters and digits and distinct within its table: googletest rejects other
  // punctuation than the underscore, and duplicates, in the names of parameterized tests.
  std::string name;
  std::vector<std::string> lines;  // the section's lines in a whole report
  std::string kind;                // the section checked
  // Compared as a whole, so a key the section does not have must be left out here rather than
  // given as null. The j in the R"j( delimiter matters: texts such as "SeaBIOS (version %s)"
  // contain a parenthesis followed by a quote, which would end a plain raw string early.
  std::string fields;              // its fields, as JSON
  // Counts from zero and is given only where the case's own lines open two sections of one kind,
  // as in ApplicationsWithTrailingBlanksStripped and SecondDrive.
  std::size_t index = 0;           // which section of that kind
};

using testing_support::PrintTo;

// Needs no state of its own, since a case is carried entirely by its parameter. The
// using-declaration above puts PrintTo into the namespace of SectionCase, where argument-dependent
// lookup lets googletest find it when it prints a parameter; moving the struct to another
// namespace would lose that.
class SectionFields : public testing::TestWithParam<SectionCase> {};

// Takes a case through the whole chain: its lines are set into a report, the report becomes bytes,
// the bytes become a record, and the chosen section of that record is compared with the expected
// JSON. All tables share this one body, so a rule added here applies to every kind of section.
TEST_P(SectionFields, FromTheirLines) {
  const SectionCase& c = GetParam();
  const std::string bytes = record_testing::DosText(record_testing::ReportAround(c.lines));
  // The case name goes along with the bytes, and the record that comes back is used for both the
  // field check and the line check below.
  const json record = record_testing::ExpectLosslessRecord(bytes, c.name);
  // An assertion that ends the test, because the steps below look up keys in the record, and
  // nlohmann::json throws when a value that is not an object is indexed by a key.
  ASSERT_TRUE(record.is_object());
  const std::vector<json> sections = SectionsOf(record, c.kind);
  // Strictly greater because index counts from zero: an index of 1 needs at least two sections. It
  // must end the test too, or the next line would read past the end of the vector.
  ASSERT_GT(sections.size(), c.index) << "no " << c.kind << " section";
  // JSON equality ignores the order of keys in an object but not the order of array elements, and
  // it tells the number 400 from the string "400" and a null from a missing key. On failure the
  // message shows the section itself, not just what FieldsOf returns.
  EXPECT_EQ(FieldsOf(sections[c.index]), json::parse(c.fields)) << sections[c.index].dump(1);
  // Every line of the case stands in the record as written.
  for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(record["lines"][3 + i], c.lines[i]);
}

// A function object, passed as the last argument of each instantiation below, where googletest
// calls it to name the single tests.
constexpr testing_support::CaseName CaseName;

// How a BIOS line is read depends on what came before it. A labelled "BIOS:" value gives the form
// "table", while a bare "BIOS:" adds no entry itself but turns the lines after it into "builtin"
// ones. One leading blank is dropped from those and the rest kept, so "  Phoenix  BIOS" becomes "
// Phoenix  BIOS". Once a BIOS entry has been seen, " Serial: late" is a "pair" and no longer a
// board serial. An empty board value stays as "", whereas a label that was not printed has no key.
const SectionCase kSystemCases[] = {
    {"BoardAndBothBiosForms",
     {"System:", " Type: Profi 400 Desktop", " Serial: NC98-114052",
      " Motherboard: Nordlake Computer Corp. NL-P298", "  Ver & sn: Rev 1.02, NLP8-0412-7731",
      " Award Award Modular BIOS v4.51PG", "  BIOS: Award (C) 1984-1998 Award Software"},
     "system",
     R"j({"board": {"type": "Profi 400 Desktop", "serial": "NC98-114052",
                   "motherboard": "Nordlake Computer Corp. NL-P298",
                   "version_serial": "Rev 1.02, NLP8-0412-7731"},
         "bios": [{"form": "pair", "text": "Award Award Modular BIOS v4.51PG", "line": 9},
                  {"form": "table", "text": "Award (C) 1984-1998 Award Software", "line": 10}]})j"},
    {"EmptyBoardValues",
     {"System:", " Serial: ", " Motherboard: ", "  Ver & sn: "},
     "system",
     R"j({"board": {"serial": "", "motherboard": "", "version_serial": ""}, "bios": []})j"},
    {"BuiltInKeysAfterABareBiosLine",
     {"System:", " Serial: ", "  BIOS:", " SeaBIOS (version %s)", "  Phoenix  BIOS"},
     "system",
     R"j({"board": {"serial": ""},
         "bios": [{"form": "builtin", "text": "SeaBIOS (version %s)", "line": 7},
                  {"form": "builtin", "text": " Phoenix  BIOS", "line": 8}]})j"},
    {"NoBoardToolOutput", {"System:", "  BIOS:"}, "system", R"j({"board": {}, "bios": []})j"},
    {"BoardLabelAfterTheBiosIsABiosPair",
     {"System:", "  BIOS: AMI 1999", " Serial: late"},
     "system",
     R"j({"board": {}, "bios": [{"form": "table", "text": "AMI 1999", "line": 5},
                              {"form": "pair", "text": "Serial: late", "line": 6}]})j"},
    {"LineOfAnotherFormStaysUnparsed",
     {"System:", " Serial: 1", "Chassis lock: open"},
     "system",
     R"j({"board": {"serial": "1"}, "bios": [],
         "unparsed": [{"line": 6, "text": "Chassis lock: open"}]})j"},
};
INSTANTIATE_TEST_SUITE_P(System, SectionFields, testing::ValuesIn(kSystemCases), CaseName);

// Only "cut" is present in every case; the other keys appear when the line gives their value. The
// cache loses its b, so "512Kb" becomes "512K", and "0Kb" is still reported as "0K". A cut line
// keeps what was complete before the cut: the unfinished vendor "Genuin is dropped while model 8
// and stepping 10 stay. In CutInTheHead the name and the clock of 1133 survive, but neither the
// trailing 5 nor the word Overdrive before it yields a key. A line of another form is not a cut
// one: it goes to "unparsed" with "cut" false.
const SectionCase kCpuCases[] = {
    {"NameClockCacheModelVendor",
     {R"(CPU: Pentium II ~400MHz 512Kb cache (Model 5, Stepping 2, "GenuineIntel"))"},
     "cpu",
     R"j({"name": "Pentium II", "mhz": 400, "cache": "512K", "model": 5, "stepping": 2,
         "vendor": "GenuineIntel", "cut": false})j"},
    {"NoIdentificationInstruction", {"CPU: "}, "cpu", R"j({"cut": false})j"},
    {"NoNameNoClock",
     {R"(CPU:  (Model 2, Stepping 0, "CyrixInstead"))"},
     "cpu",
     R"j({"model": 2, "stepping": 0, "vendor": "CyrixInstead", "cut": false})j"},
    {"ClockWithoutName",
     {R"(CPU:  ~133MHz (Model 2, Stepping 0, "NexGenDriven"))"},
     "cpu",
     R"j({"mhz": 133, "model": 2, "stepping": 0, "vendor": "NexGenDriven", "cut": false})j"},
    {"OverdriveWithoutClock",
     {R"(CPU: K6-2 Overdrive (Model 8, Stepping 0, "AuthenticAMD"))"},
     "cpu",
     R"j({"name": "K6-2", "processor_type": "overdrive", "model": 8, "stepping": 0,
         "vendor": "AuthenticAMD", "cut": false})j"},
    {"SecondProcessorZeroCache",
     {R"(CPU: Pentium MMX ~233MHz 2nd CPU 0Kb cache (Model 4, Stepping 3, "GenuineIntel"))"},
     "cpu",
     R"j({"name": "Pentium MMX", "mhz": 233, "processor_type": "second", "cache": "0K",
         "model": 4, "stepping": 3, "vendor": "GenuineIntel", "cut": false})j"},
    {"CutInTheTailKeepsTheWholeNumbersBeforeTheCut",
     {R"(CPU: Pentium III ~1000MHz Overdrive 512Kb cache (Model 8, Stepping 10, "Genuin)"},
     "cpu",
     R"j({"name": "Pentium III", "mhz": 1000, "processor_type": "overdrive", "cache": "512K",
         "model": 8, "stepping": 10, "cut": true})j"},
    {"CutInTheHead",
     {"CPU: AMD type 15 Pentium Clone Of A Very Long Processor Name ~1133MHz Overdrive 5"},
     "cpu",
     R"j({"name": "AMD type 15 Pentium Clone Of A Very Long Processor Name", "mhz": 1133,
         "cut": true})j"},
    {"AnotherFormStaysUnparsed",
     {"CPU: 80486DX2 at 66 MHz"},
     "cpu",
     R"j({"cut": false, "unparsed": [{"line": 4, "text": "CPU: 80486DX2 at 66 MHz"}]})j"},
};
// A new table needs an instantiation like this one, or its cases are never run.
INSTANTIATE_TEST_SUITE_P(Cpu, SectionFields, testing::ValuesIn(kCpuCases), CaseName);

// The unit is matched by case, so "128 MB" is unparsed and yields neither "mb" nor "error", while
// a failed BIOS call still yields its 64 beside the error flag. "Not found" turns the Windows
// directory into null, but an empty version stays "". An application list runs on over indented
// lines and the blanks around names are dropped: 4, 5 and 2 names on three lines make one list of
// 11. The last case has two "Applications:" headings, each opening its own section, so its index
// of 1 picks the one with names.
const SectionCase kMemoryWindowsApplicationCases[] = {
    {"Memory", {"Memory Size: 128 Mb", " "}, "memory", R"j({"mb": 128, "error": false})j"},
    {"MemoryBiosCallFailed",
     {"Memory Size: Error, 64 Mb"},
     "memory",
     R"j({"mb": 64, "error": true})j"},
    {"MemoryOfAnotherForm",
     {"Memory Size: 128 MB"},
     "memory",
     R"j({"unparsed": [{"line": 4, "text": "Memory Size: 128 MB"}]})j"},
    {"WindowsDirectoryAndVersion",
     {R"(Windows Directory: C:\WINDOWS\)", "Windows Version: 4.10.2222"},
     "windows",
     R"j({"directory": "C:\\WINDOWS\\", "version": "4.10.2222"})j"},
    {"WindowsNotFound",
     {"Windows Directory: Not found", "Windows Version: "},
     "windows",
     R"j({"directory": null, "version": ""})j"},
    {"ApplicationsOnOneLine",
     {"Applications: MS Word, WinZip"},
     "applications",
     R"j({"applications": ["MS Word", "WinZip"]})j"},
    {"ApplicationsOverThreeLines",
     {"Applications: Acrobat Reader, Internet Explorer, MS Excel, MS Outlook, ",
      " MS PowerPoint, MS Word, Netscape, Norton AntiVirus, RealPlayer, ", " WinZip, Winamp"},
     "applications",
     R"j({"applications": ["Acrobat Reader", "Internet Explorer", "MS Excel", "MS Outlook",
                          "MS PowerPoint", "MS Word", "Netscape", "Norton AntiVirus",
                          "RealPlayer", "WinZip", "Winamp"]})j"},
    {"NoApplications", {"Applications: ", " "}, "applications", R"j({"applications": []})j"},
    {"ApplicationsWithTrailingBlanksStripped",
     {"Applications:", "Applications: MS Word, WinZip,", " Winamp"},
     "applications",
     R"j({"applications": ["MS Word", "WinZip", "Winamp"]})j",
     1},
};
INSTANTIATE_TEST_SUITE_P(MemoryWindowsApplications, SectionFields,
                         testing::ValuesIn(kMemoryWindowsApplicationCases), CaseName);

// The text "None" and null mean different things here. "None" is what the report prints for drive
// A and is kept as a string; null for B means that no " & " part was printed, and null for A that
// nothing stands before the " & ". So "Floppy Drives:  & 1.2M" gives a null A and a B of "1.2M".
// Values of another form, such as "5.25in" or a count of "three", go to "unparsed" and leave no a,
// b or count key behind, not even a zero.
const SectionCase kFloppyAndCountCases[] = {
    {"DriveA", {"Floppy Drives: 1.44M"}, "floppies", R"j({"a": "1.44M", "b": null})j"},
    {"DrivesAAndB",
     {"Floppy Drives: 720k & 1.44M"},
     "floppies",
     R"j({"a": "720k", "b": "1.44M"})j"},
    {"NoDriveAButDriveB",
     {"Floppy Drives: None & 360k"},
     "floppies",
     R"j({"a": "None", "b": "360k"})j"},
    {"DriveAOfAnUnknownType",
     {"Floppy Drives:  & 1.2M"},
     "floppies",
     R"j({"a": null, "b": "1.2M"})j"},
    {"NoDrives", {"Floppy Drives: None"}, "floppies", R"j({"a": "None", "b": null})j"},
    {"FloppyOfAnotherForm",
     {"Floppy Drives: 5.25in"},
     "floppies",
     R"j({"unparsed": [{"line": 4, "text": "Floppy Drives: 5.25in"}]})j"},
    {"HardDriveCount", {"Hard Drives: 3"}, "hard_drives", R"j({"count": 3})j"},
    {"HardDriveCountOfAnotherForm",
     {"Hard Drives: three"},
     "hard_drives",
     R"j({"unparsed": [{"line": 4, "text": "Hard Drives: three"}]})j"},
};
INSTANTIATE_TEST_SUITE_P(FloppiesAndCounts, SectionFields, testing::ValuesIn(kFloppyAndCountCases),
                         CaseName);

// Partition lines count only under their "Drive n partitions:" heading; without it "  10Mb =
// FAT12" is unparsed, as is the incomplete "1 Cyl". "none_found" does not imply an empty list: in
// NestedEmptyAreaBetweenPartitions it is true with two entries around it. Each entry has "active",
// but "status" only when the line shows one, kept as the string "01". A label with nothing after
// it gives "", as with "Firmware:", while a line cut before the label gives no key. The geometry
// reported by the BIOS stays apart in "bios_params", and its zeros are kept.
const SectionCase kIdeCases[] = {
    {"DriveWithBiosParamsAndPartitions",
     {"IDE Drive 1: 4303 Mb", " Info: WDC AC24300L, Serial#: WD-WT4300017452, Firmware: 19.19K19",
      " Drive Params: 8338 Cyl, 16 Hd, 63 Sect", " BIOS  Params: 524 Cyl, 255 Hd, 63 Sect",
      " Drive 1 partitions:", "  1027Mb = FAT32 (Active)", "  572Mb = NTFS Status 01?",
      "  20Mb = Unknown: 4D"},
     "ide_drive",
     R"j({"number": 1, "size_mb": 4303, "model": "WDC AC24300L", "serial": "WD-WT4300017452",
         "firmware": "19.19K19", "cylinders": 8338, "heads": 16, "sectors": 63,
         "bios_params": {"cylinders": 524, "heads": 255, "sectors": 63},
         "partitions": {"drive": 1, "none_found": false, "entries": [
            {"line": 9, "size_mb": 1027, "type": "FAT32", "active": true},
            {"line": 10, "size_mb": 572, "type": "NTFS", "active": false, "status": "01"},
            {"line": 11, "size_mb": 20, "type": "Unknown: 4D", "active": false}]}})j"},
    {"LargeDriveWithoutBiosParams",
     {"IDE Drive 2: 20578 Mb", " Info: IBM-DTLA-307020, Serial#: , Firmware: TX4OA50C",
      " Drive Params: 16383 Cyl, 16 Hd, 63 Sect", " Drive 2 partitions:", " No partitions found"},
     "ide_drive",
     R"j({"number": 2, "size_mb": 20578, "model": "IBM-DTLA-307020", "serial": "",
         "firmware": "TX4OA50C", "cylinders": 16383, "heads": 16, "sectors": 63,
         "partitions": {"drive": 2, "none_found": true, "entries": []}})j"},
    {"NestedEmptyAreaBetweenPartitions",
     {"IDE Drive 1: 536 Mb", " Drive 1 partitions:", "  200Mb = FAT32 LBA (Active)",
      " No partitions found", "  111Mb = NTFS"},
     "ide_drive",
     R"j({"number": 1, "size_mb": 536, "partitions": {"drive": 1, "none_found": true, "entries": [
            {"line": 6, "size_mb": 200, "type": "FAT32 LBA", "active": true},
            {"line": 8, "size_mb": 111, "type": "NTFS", "active": false}]}})j"},
    {"InfoLineCutInTheSerial",
     {"IDE Drive 1: 100 Mb",
      " Info: QUANTUM FIREBALLlct20 20 WITH A VERY LONG MODEL, Serial#: 1234567890123"},
     "ide_drive",
     R"j({"number": 1, "size_mb": 100,
         "model": "QUANTUM FIREBALLlct20 20 WITH A VERY LONG MODEL", "serial": "1234567890123"})j"},
    {"EmptySerialAndFirmwareWithTrailingBlanksStripped",
     {"IDE Drive 1: 528 Mb", " Info: QEMU HARDDISK, Serial#: , Firmware:"},
     "ide_drive",
     R"j({"number": 1, "size_mb": 528, "model": "QEMU HARDDISK", "serial": "",
         "firmware": ""})j"},
    {"FailedBiosQueryGivesZeros",
     {"IDE Drive 1: 528 Mb", " BIOS  Params: 0 Cyl, 0 Hd, 0 Sect"},
     "ide_drive",
     R"j({"number": 1, "size_mb": 528, "bios_params": {"cylinders": 0, "heads": 0, "sectors": 0}})j"},
    {"PartitionLinesWithoutTheirHeading",
     {"IDE Drive 3: 10 Mb", "  10Mb = FAT12", " Drive Params: 1 Cyl"},
     "ide_drive",
     R"j({"number": 3, "size_mb": 10, "unparsed": [{"line": 5, "text": "  10Mb = FAT12"},
                                                 {"line": 6, "text": " Drive Params: 1 Cyl"}]})j"},
    {"SecondDrive",
     {"IDE Drive 1: 10 Mb", "IDE Drive 2: 20 Mb"},
     "ide_drive",
     R"j({"number": 2, "size_mb": 20})j",
     1},
};
INSTANTIATE_TEST_SUITE_P(Ide, SectionFields, testing::ValuesIn(kIdeCases), CaseName);

// "size_text" keeps the capacity as printed and "size_mb" is the number without the comma, so
// "4,550" gives 4550 and an empty text gives no number. The partition heading has its own count:
// SCSI drive 1 may hold the partitions of drive 3. An ATAPI device that runs over two lines is
// reported at its first line. In that case two adjacent literals form one report line; a comma
// between them would split it and move every later line number. The drive total needs a letter
// line before it, and a letter without a total counts as 1.
const SectionCase kScsiAndAtapiCases[] = {
    {"ScsiDrive",
     {"SCSI Drive 1: 4,550 Mb", " Info: SEAGATE ST34371W, Serial#: JDH23318, Firmware: 0484",
      " Drive 3 partitions:", "  2039Mb = FAT16 LBA (Active)"},
     "scsi_drive",
     R"j({"number": 1, "size_text": "4,550", "size_mb": 4550, "model": "SEAGATE ST34371W",
         "serial": "JDH23318", "firmware": "0484",
         "partitions": {"drive": 3, "none_found": false, "entries": [
            {"line": 7, "size_mb": 2039, "type": "FAT16 LBA", "active": true}]}})j"},
    {"ScsiCapacityCutToNothing",
     {"SCSI Drive 2:  Mb"},
     "scsi_drive",
     R"j({"number": 2, "size_text": ""})j"},
    {"NoAspiManager",
     {"ASPI (SCSI) driver not found - Remaining drives not found"},
     "scsi",
     R"j({"status": "no_driver"})j"},
    {"NoAspiTool", {"ASPI-ID.EXE not found"}, "scsi", R"j({"status": "no_tool"})j"},
    {"AtapiDeviceOnOneLineAndTheCdromLetter",
     {"ATAPI CDROM Drives:",
      " TOSHIBA CD-ROM XM-6702B, Port: Secondary Master, Firmware: 1017, Other: ",
      " CDROM Drive: G:"},
     "atapi",
     R"j({"devices": [{"line": 5, "model": "TOSHIBA CD-ROM XM-6702B", "port": "Secondary Master",
                      "firmware": "1017", "other": ""}],
         "none_identified": false, "cdrom": {"letter": "G", "count": 1}})j"},
    {"AtapiDeviceOverTwoLines",
     {"ATAPI CDROM Drives:",
      " PIONEER DVD-ROM DVD-115 WITH A LONG NAME, Port: Quaderiary Slave, "
      "Firmware: 1.22,",
      "  Other: 0123456789ABCDEFGHIJ"},
     "atapi",
     R"j({"devices": [{"line": 5, "model": "PIONEER DVD-ROM DVD-115 WITH A LONG NAME",
                      "port": "Quaderiary Slave", "firmware": "1.22",
                      "other": "0123456789ABCDEFGHIJ"}],
         "none_identified": false})j"},
    {"AtapiDeviceWithTrailingBlanksStripped",
     {"ATAPI CDROM Drives:", " CD-ROM 52X, Port: Primary Slave, Firmware: 1.0, Other:"},
     "atapi",
     R"j({"devices": [{"line": 5, "model": "CD-ROM 52X", "port": "Primary Slave",
                      "firmware": "1.0", "other": ""}], "none_identified": false})j"},
    {"AtapiDeviceOnAnotherPort",
     {"ATAPI CDROM Drives:", " ZIP 100, Port:, Firmware: 14.A, Other: x"},
     "atapi",
     R"j({"devices": [{"line": 5, "model": "ZIP 100", "port": "", "firmware": "14.A",
                      "other": "x"}], "none_identified": false})j"},
    {"NoneIdentifiedAndSeveralCdromLetters",
     {"ATAPI CDROM Drives:", " none ID'ed", " CDROM Drive: E:", " (3 drives in total)"},
     "atapi",
     R"j({"devices": [], "none_identified": true, "cdrom": {"letter": "E", "count": 3}})j"},
    {"DriveTotalWithoutALetterStaysUnparsed",
     {"ATAPI CDROM Drives:", " (3 drives in total)"},
     "atapi",
     R"j({"devices": [], "none_identified": false,
         "unparsed": [{"line": 5, "text": " (3 drives in total)"}]})j"},
};
INSTANTIATE_TEST_SUITE_P(ScsiAndAtapi, SectionFields, testing::ValuesIn(kScsiAndAtapiCases),
                         CaseName);

// Under "Drive Controllers:" devices are indented by two blanks, under the other headings by one,
// and a wrong indent leaves the line unparsed. Eight trailing hex digits split into vendor and
// device, so 80867111 gives "8086" and "7111"; four digits are the device alone. Names split at "
// - " with its blanks, which leaves AHA-2940UW whole. In the "other" category position alone
// cannot tell a subclass from a name: "CPU/PCI" after "System Bridge" is a subclass, "Intel PIIX4
// ACPI controller" in the same place is a name. "video_bios" exists for video only, even when
// empty.
const SectionCase kPciCases[] = {
    {"DriveControllersNamedFromTheIni",
     {"Drive Controllers:", "  Intel PIIX4 IDE controller", "  Adaptec AHA-2940UW - Adaptec 7880"},
     "pci",
     R"j({"category": "drive_controllers", "none": false, "devices": [
          {"line": 5, "category": "drive_controllers", "text": "Intel PIIX4 IDE controller",
           "names": ["Intel PIIX4 IDE controller"]},
          {"line": 6, "category": "drive_controllers", "text": "Adaptec AHA-2940UW - Adaptec 7880",
           "names": ["Adaptec AHA-2940UW", "Adaptec 7880"]}]})j"},
    {"UnknownDeviceGivesItsIds",
     {"Drive Controllers:", "  Unknown Disk - IDE: 80867111"},
     "pci",
     R"j({"category": "drive_controllers", "none": false, "devices": [
          {"line": 5, "category": "drive_controllers", "text": "Unknown Disk - IDE: 80867111",
           "description": "Disk - IDE", "class_name": "Disk", "subclass_name": "IDE",
           "vendor_id": "8086", "device_id": "7111"}]})j"},
    {"KnownVendorUnknownDevice",
     {"Communications:", " 3Com - unknown device - Network - Ethernet: 10B79050"},
     "pci",
     R"j({"category": "communications", "none": false, "devices": [
          {"line": 5, "category": "communications",
           "text": "3Com - unknown device - Network - Ethernet: 10B79050",
           "vendor_name": "3Com", "description": "Network - Ethernet", "class_name": "Network",
           "subclass_name": "Ethernet", "vendor_id": "10B7", "device_id": "9050"}]})j"},
    {"UnknownSubclassHasTheClassAlone",
     {"Video:", " Unknown Display: 12340000"},
     "pci",
     R"j({"category": "video", "none": false, "video_bios": [], "devices": [
          {"line": 5, "category": "video", "text": "Unknown Display: 12340000",
           "description": "Display", "class_name": "Display",
           "vendor_id": "1234", "device_id": "0000"}]})j"},
    {"DeviceNamedBeforeAnyVendorLineHasOnlyItsDeviceId",
     {"Sound & Multimedia:", " Unknown Multimedia - audio: 2668"},
     "pci",
     R"j({"category": "sound", "none": false, "devices": [
          {"line": 5, "category": "sound", "text": "Unknown Multimedia - audio: 2668",
           "description": "Multimedia - audio", "class_name": "Multimedia",
           "subclass_name": "audio", "device_id": "2668"}]})j"},
    {"VideoCardAndItsBios",
     {"Video:", " Matrox G200", " BIOS: MATROX MGA-G200 AGP VGA/VBE BIOS (V1.3)", " BIOS: IBM"},
     "pci",
     R"j({"category": "video", "none": false,
         "devices": [{"line": 5, "category": "video", "text": "Matrox G200",
                      "names": ["Matrox G200"]}],
         "video_bios": ["MATROX MGA-G200 AGP VGA/VBE BIOS (V1.3)", "IBM"]})j"},
    {"NoCommunicationsDevice",
     {"Communications:", " none"},
     "pci",
     R"j({"category": "communications", "none": true, "devices": []})j"},
    {"OtherDevicesWithAndWithoutNames",
     {"Other PCI Cards/Devices:", " System Bridge - CPU/PCI - Intel 440BX PCI host bridge",
      " System Bridge - Intel PIIX4 ACPI controller", " Serial bus - USB", " Class FF - Odd card",
      " Memory - RAM - A - B"},
     "pci",
     R"j({"category": "other", "none": false, "devices": [
          {"line": 5, "category": "other",
           "text": "System Bridge - CPU/PCI - Intel 440BX PCI host bridge",
           "description": "System Bridge - CPU/PCI", "class_name": "System Bridge",
           "subclass_name": "CPU/PCI", "names": ["Intel 440BX PCI host bridge"]},
          {"line": 6, "category": "other", "text": "System Bridge - Intel PIIX4 ACPI controller",
           "description": "System Bridge", "class_name": "System Bridge",
           "names": ["Intel PIIX4 ACPI controller"]},
          {"line": 7, "category": "other", "text": "Serial bus - USB",
           "description": "Serial bus - USB", "class_name": "Serial bus", "subclass_name": "USB"},
          {"line": 8, "category": "other", "text": "Class FF - Odd card",
           "description": "Class FF", "class_name": "Class FF", "names": ["Odd card"]},
          {"line": 9, "category": "other", "text": "Memory - RAM - A - B",
           "description": "Memory - RAM", "class_name": "Memory", "subclass_name": "RAM",
           "names": ["A", "B"]}]})j"},
    {"ListedWithoutItsIndentStaysUnparsed",
     {"Drive Controllers:", " Intel PIIX4 IDE controller"},
     "pci",
     R"j({"category": "drive_controllers", "none": false, "devices": [],
         "unparsed": [{"line": 5, "text": " Intel PIIX4 IDE controller"}]})j"},
};
INSTANTIATE_TEST_SUITE_P(Pci, SectionFields, testing::ValuesIn(kPciCases), CaseName);

// Both port lines share one "ports" section, and when one is of another form its key is missing
// while the other is still read. Addresses are strings without the final h. A PnP card's name runs
// straight into the word "version", so "PnPversion 1" must split into a name ending in "PnP" and
// the version "1"; a line starting with that word has an empty name. "pnp_bios" is true unless the
// line denying it is present. An inbuilt devices line belongs to the card before it and is
// unparsed when there is none.
const SectionCase kPortAndPnpCases[] = {
    {"SerialAndParallelPorts",
     {"Serial Ports: 2 (1:03F8h, 2:02F8h)", "Parallel Ports: 1 (1:0378h)"},
     "ports",
     R"j({"serial": {"count": 2, "ports": [{"number": 1, "address": "03F8"},
                                          {"number": 2, "address": "02F8"}]},
         "parallel": {"count": 1, "ports": [{"number": 1, "address": "0378"}]}})j"},
    {"NoPorts",
     {"Serial Ports: 0", "Parallel Ports: 0"},
     "ports",
     R"j({"serial": {"count": 0, "ports": []}, "parallel": {"count": 0, "ports": []}})j"},
    {"PortListOfAnotherForm",
     {"Serial Ports: 1 (COM1)", "Parallel Ports: 0"},
     "ports",
     R"j({"parallel": {"count": 0, "ports": []},
         "unparsed": [{"line": 4, "text": "Serial Ports: 1 (COM1)"}]})j"},
    {"PnpCardsWithTheirDevices",
     {"PnP Cards: ", " Creative Wave 64 Sound Cardversion 32, revision 1.0",
      "  Inbuilt devices:  Audio Interface, Game Port",
      " 56K Voice Faxmodem PnPversion 1, revision 1.0", "  Inbuilt devices:"},
     "pnp",
     R"j({"pnp_bios": true, "none": false, "cards": [
          {"line": 5, "name": "Creative Wave 64 Sound Card", "version": "32", "revision": "1.0",
           "devices": ["Audio Interface", "Game Port"]},
          {"line": 7, "name": "56K Voice Faxmodem PnP", "version": "1", "revision": "1.0",
           "devices": []}]})j"},
    {"NoPnpBiosAndNoCard",
     {"PnP Cards: ", " PnP BIOS not found", " none"},
     "pnp",
     R"j({"pnp_bios": false, "none": true, "cards": []})j"},
    {"CardWithoutItsNameString",
     {"PnP Cards: ", " version 16, revision 1.0", "  Inbuilt devices:  "},
     "pnp",
     R"j({"pnp_bios": true, "none": false, "cards": [
          {"line": 5, "name": "", "version": "16", "revision": "1.0", "devices": []}]})j"},
    {"DevicesWithoutACardStayUnparsed",
     {"PnP Cards: ", "  Inbuilt devices:  Game Port"},
     "pnp",
     R"j({"pnp_bios": true, "none": false, "cards": [],
         "unparsed": [{"line": 5, "text": "  Inbuilt devices:  Game Port"}]})j"},
};
INSTANTIATE_TEST_SUITE_P(PortsAndPnp, SectionFields, testing::ValuesIn(kPortAndPnpCases), CaseName);

}  // namespace
