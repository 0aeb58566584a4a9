// The report's lines sorted into sections, and the parsers of each
// section's line forms.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

// A line of a section: its number in the report (from 1) and its text.
struct SectionLine {
  std::size_t number;
  std::string_view text;
};

// The lines of one section, separators left out, handed to the parser of
// its kind; a line the parser does not take goes to the section's
// "unparsed" through Keep.
class SectionBuilder {
 public:
  explicit SectionBuilder(nlohmann::json& section) : section_(section) {}
  nlohmann::json& section() { return section_; }
  void Keep(const SectionLine& line) {
    section_["unparsed"].push_back({{"line", line.number}, {"text", std::string(line.text)}});
  }

 private:
  nlohmann::json& section_;
};

using SectionParser = void (*)(std::span<const SectionLine> lines, SectionBuilder& out);

// The parsers, by kind; each gets the heading line first (none for the
// preamble).
void ParseSystem(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseCpu(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseMemory(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseWindows(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseApplications(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseFloppies(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseHardDrives(std::span<const SectionLine> lines, SectionBuilder& out);
void ParsePorts(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseIdeDrive(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseScsiDrive(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseScsiStatus(std::span<const SectionLine> lines, SectionBuilder& out);
void ParseAtapi(std::span<const SectionLine> lines, SectionBuilder& out);
void ParsePci(std::span<const SectionLine> lines, SectionBuilder& out);
void ParsePnp(std::span<const SectionLine> lines, SectionBuilder& out);

// Shared by the drive sections: "C Cyl, H Hd, S Sect" into cylinders,
// heads and sectors of `target`; the partition lines of a drive into its
// "partitions" (false for a line of another form); the " Info: " line's
// model, serial and firmware.
bool ParseGeometry(std::string_view text, nlohmann::json& target);
bool ParsePartitionLine(const SectionLine& line, nlohmann::json& drive);
bool ParseInfoLine(std::string_view text, nlohmann::json& drive);

// The parts of a list joined by `delimiter`; none for an empty text.
nlohmann::json SplitText(std::string_view text, std::string_view delimiter);

// The sections of the report's lines from `first` (an index into `lines`)
// on, in report order.
nlohmann::json ParseSections(const std::vector<std::string>& lines, std::size_t first);

// The heading that closes every whole report.
inline constexpr std::string_view kLastHeading = "Other PCI Cards/Devices:";

}  // namespace fleet
