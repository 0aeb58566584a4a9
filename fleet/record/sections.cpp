// Sorting the report's lines into sections: a section starts at one of the
// headings the program writes in column 1 and runs to the next one.
#include "fleet/record/sections.h"

#include <utility>

#include "fleet/record/line_cursor.h"

namespace fleet {

namespace {

struct Heading {
  std::string_view text;
  bool exact;             // the whole line, not just its start
  std::string_view kind;  // the section it starts
  bool joins = false;     // continues a section of the same kind just before
  SectionParser parse;
};

constexpr Heading kHeadings[] = {
    {"System:", true, "system", false, ParseSystem},
    {"CPU:", false, "cpu", false, ParseCpu},
    {"Memory Size: ", false, "memory", false, ParseMemory},
    {"Windows Directory: ", false, "windows", false, ParseWindows},
    {"Windows Version: ", false, "windows", true, ParseWindows},
    {"Applications: ", false, "applications", false, ParseApplications},
    {"Floppy Drives: ", false, "floppies", false, ParseFloppies},
    {"Hard Drives: ", false, "hard_drives", false, ParseHardDrives},
    {"IDE Drive ", false, "ide_drive", false, ParseIdeDrive},
    {"SCSI Drive ", false, "scsi_drive", false, ParseScsiDrive},
    {"ASPI (SCSI) driver not found - Remaining drives not found", true, "scsi", false,
     ParseScsiStatus},
    {"ASPI-ID.EXE not found", true, "scsi", false, ParseScsiStatus},
    {"ATAPI CDROM Drives:", true, "atapi", false, ParseAtapi},
    {"Drive Controllers:", true, "pci", false, ParsePci},
    {"Communications:", true, "pci", false, ParsePci},
    {"Serial Ports: ", false, "ports", false, ParsePorts},
    {"Parallel Ports: ", false, "ports", true, ParsePorts},
    {"Video:", true, "pci", false, ParsePci},
    {"Sound & Multimedia:", true, "pci", false, ParsePci},
    {"PnP Cards:", false, "pnp", false, ParsePnp},
    {kLastHeading, true, "pci", false, ParsePci},
};

const Heading* FindHeading(std::string_view line) {
  for (const Heading& heading : kHeadings) {
    LineCursor cursor(line);
    if (heading.exact ? line == heading.text : cursor.SkipLabel(heading.text)) return &heading;
  }
  return nullptr;
}

// The blank line between sections; an editor may have stripped its blank.
bool IsSeparator(std::string_view line) { return line == " " || line.empty(); }

// A section being gathered: its lines, separators left out.
struct Gathered {
  std::string_view kind;
  SectionParser parse = nullptr;
  std::size_t line = 0, endLine = 0;
  std::vector<SectionLine> lines;
};

void NoFields(std::span<const SectionLine> lines, SectionBuilder& out) {
  for (const SectionLine& line : lines) out.Keep(line);
}

// Adds the gathered section; a preamble of separators alone is no section.
void Build(const Gathered& gathered, nlohmann::json& sections) {
  if (!gathered.parse || (gathered.parse == NoFields && gathered.lines.empty())) return;
  nlohmann::json section = {{"kind", std::string(gathered.kind)},
                            {"line", gathered.line},
                            {"end_line", gathered.endLine},
                            {"unparsed", nlohmann::json::array()}};
  SectionBuilder builder(section);
  gathered.parse(gathered.lines, builder);
  sections.push_back(std::move(section));
}

}  // namespace

nlohmann::json SplitText(std::string_view text, std::string_view delimiter) {
  nlohmann::json parts = nlohmann::json::array();
  while (!text.empty()) {
    const std::size_t at = text.find(delimiter);
    parts.push_back(std::string(text.substr(0, at)));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + delimiter.size());
  }
  return parts;
}

nlohmann::json ParseSections(const std::vector<std::string>& lines, std::size_t first) {
  nlohmann::json sections = nlohmann::json::array();
  Gathered current;
  for (std::size_t index = first; index < lines.size(); ++index) {
    const std::string_view text = lines[index];
    const SectionLine line{index + 1, text};
    const Heading* heading = FindHeading(text);
    const bool joins = heading && heading->joins && current.kind == heading->kind;
    if (heading && !joins) {
      Build(current, sections);
      current = {heading->kind, heading->parse, line.number, line.number, {}};
    } else if (!current.parse) {
      current = {"preamble", NoFields, line.number, line.number, {}};
    }
    current.endLine = line.number;
    if (!IsSeparator(text)) current.lines.push_back(line);
  }
  Build(current, sections);
  return sections;
}

}  // namespace fleet
