// The line forms of the drive sections: IDE and SCSI drives with their
// partitions, the SCSI tool's status lines, ATAPI devices and the CD-ROM
// drive letter.
#include "fleet/record/line_cursor.h"
#include "fleet/record/sections.h"

namespace fleet {

using nlohmann::json;

// Reads a text such as "1024 Cyl, 16 Hd, 63 Sect". The target is written only after the whole text
// has matched, so a false return leaves it untouched and a caller may pass the drive object
// itself.
bool ParseGeometry(std::string_view text, json& target) {
  LineCursor cursor(text);
  std::optional<std::uint64_t> cylinders = cursor.Number();
  if (!cylinders || !cursor.Skip(" Cyl, ")) return false;
  std::optional<std::uint64_t> heads = cursor.Number();
  if (!heads || !cursor.Skip(" Hd, ")) return false;
  std::optional<std::uint64_t> sectors = cursor.Number();
  if (!sectors || !cursor.Skip(" Sect") || !cursor.Done()) return false;
  target["cylinders"] = *cylinders;
  target["heads"] = *heads;
  target["sectors"] = *sectors;
  return true;
}

// False means only that the label is missing, and then the drive is unchanged. Once the label
// fits, the line counts as taken, and a field that the cut removed stays absent from the drive
// instead of being empty.
bool ParseInfoLine(std::string_view text, json& drive) {
  LineCursor cursor(text);
  if (!cursor.SkipLabel(" Info: ")) return false;
  // This ending has no blank after the colon, so the search for ", Firmware: " below would miss it
  // and leave it in the serial. Taken off first, "ABC, Serial#: 123, Firmware:" gives serial "123"
  // and an empty firmware.
  const bool noFirmware = cursor.SkipBack(", Firmware:");
  // A long line is cut at 78 characters: what stands before the cut stays.
  std::optional<std::string_view> model = cursor.Before(", Serial#: ");
  drive["model"] = std::string(model ? *model : cursor.rest());
  if (!model) return true;
  std::optional<std::string_view> serial = cursor.Before(", Firmware: ");
  drive["serial"] = std::string(serial ? *serial : cursor.rest());
  if (serial) drive["firmware"] = std::string(cursor.rest());
  if (noFirmware) drive["firmware"] = "";
  return true;
}

// The "partitions" member carries the state from line to line: the " Drive N partitions:" line
// creates it, and the other forms are refused until it exists. A second such line is refused too,
// so the entries already gathered are not replaced. " Drive Params: " also starts with " Drive "
// but fails at the number, which leaves it to ParseIdeDrive.
bool ParsePartitionLine(const SectionLine& line, json& drive) {
  LineCursor cursor(line.text);
  if (cursor.Skip(" Drive ")) {
    std::optional<std::uint64_t> number = cursor.Number();
    if (!number || !cursor.Skip(" partitions:") || !cursor.Done() || drive.contains("partitions"))
      return false;
    drive["partitions"] = {{"drive", *number}, {"entries", json::array()}, {"none_found", false}};
    return true;
  }
  if (!drive.contains("partitions")) return false;
  json& partitions = drive["partitions"];
  if (line.text == " No partitions found") {
    partitions["none_found"] = true;
    return true;
  }
  if (!cursor.Skip("  ")) return false;
  std::optional<std::uint64_t> mb = cursor.Number();
  if (!mb || !cursor.Skip("Mb = ")) return false;
  // SkipBack shortens the cursor while the entry is built, so the rest must be read after this
  // statement. "  2047Mb = FAT16 (Active)" gives size_mb 2047, active true and type "FAT16".
  json entry = {{"line", line.number}, {"size_mb", *mb}, {"active", cursor.SkipBack(" (Active)")}};
  // " Status XX?" for a boot indicator other than 0x00 and 0x80.
  const std::string_view rest = cursor.rest();
  constexpr std::string_view kStatus = " Status ";
  // The status would start 11 characters from the end: 8 for " Status " and 3 for "XX?". "FAT16
  // Status 12?" has 16 characters, so it starts at 5, giving type "FAT16" and status "12". The
  // length check keeps the unsigned subtraction from wrapping around on shorter texts.
  const std::size_t status =
      rest.size() >= kStatus.size() + 3 ? rest.size() - kStatus.size() - 3 : std::string_view::npos;
  if (!entry["active"] && status != std::string_view::npos &&
      rest.substr(status, kStatus.size()) == kStatus && rest.ends_with('?') &&
      IsUpperHex(rest.substr(status + kStatus.size(), 2))) {
    entry["status"] = std::string(rest.substr(status + kStatus.size(), 2));
    entry["type"] = std::string(rest.substr(0, status));
  } else {
    entry["type"] = std::string(rest);
  }
  partitions["entries"].push_back(std::move(entry));
  return true;
}

// Handles a heading such as "IDE Drive 0: 4103 Mb" and its detail lines. If the heading does not
// fit, it is kept as a line, yet "number" is still set: to the number when one was read, otherwise
// to 0.
void ParseIdeDrive(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& drive = out.section();
  LineCursor cursor(lines.front().text);
  cursor.Skip("IDE Drive ");
  std::optional<std::uint64_t> number = cursor.Number();
  std::optional<std::uint64_t> mb;
  if (number && cursor.Skip(": ") && (mb = cursor.Number()) && cursor.Skip(" Mb") &&
      cursor.Done()) {
    drive["number"] = *number;
    drive["size_mb"] = *mb;
  } else {
    drive["number"] = number.value_or(0);
    out.Keep(lines.front());
  }
  for (const SectionLine& line : lines.subspan(1)) {
    LineCursor detail(line.text);
    json bios;
    if (ParseInfoLine(line.text, drive) || ParsePartitionLine(line, drive)) continue;
    // A line that has this label but a bad geometry has already moved the cursor, so the BIOS form
    // below cannot match and the line is kept. The drive's own geometry goes straight into the
    // drive, while the BIOS one is collected in a separate object and nested under "bios_params".
    if (detail.Skip(" Drive Params: ") && ParseGeometry(detail.rest(), drive)) continue;
    if (detail.Skip(" BIOS  Params: ") && ParseGeometry(detail.rest(), bios)) {
      drive["bios_params"] = std::move(bios);
      continue;
    }
    out.Keep(line);
  }
}

void ParseScsiDrive(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& drive = out.section();
  LineCursor cursor(lines.front().text);
  cursor.Skip("SCSI Drive ");
  std::optional<std::uint64_t> number = cursor.Number();
  drive["number"] = number.value_or(0);
  if (number && cursor.Skip(": ") && cursor.SkipBack(" Mb")) {
    // The ASPI tool's capacity with its last digits cut: "4,550".
    std::string size(cursor.rest());
    // The text is stored before its commas are erased: "4,550" stays as size_text and yields
    // size_mb 4550. A size that is no whole number even without commas has only size_text.
    drive["size_text"] = size;
    std::erase(size, ',');
    if (std::optional<std::uint64_t> mb = WholeNumber(size)) drive["size_mb"] = *mb;
  } else {
    drive["size_text"] = "";
    out.Keep(lines.front());
  }
  for (const SectionLine& line : lines.subspan(1)) {
    if (!ParseInfoLine(line.text, drive) && !ParsePartitionLine(line, drive)) out.Keep(line);
  }
}

// The heading alone decides the status, and any start other than "ASPI-ID" counts as "no_driver".
// The lines after it carry no fields and are all kept.
void ParseScsiStatus(std::span<const SectionLine> lines, SectionBuilder& out) {
  out.section()["status"] = lines.front().text.starts_with("ASPI-ID") ? "no_tool" : "no_driver";
  for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
}

namespace {

// " MODEL, Port: Secondary Master, Firmware: REV, Other: TEXT", or its first
// part to the comma after the firmware when the whole would pass 78
// characters (the " Other: " part then follows on a line of its own).
bool AtapiDevice(const SectionLine& line, json& devices) {
  LineCursor cursor(line.text);
  std::optional<std::string_view> model;
  if (!cursor.Skip(" ") || !(model = cursor.Before(", Port:"))) return false;
  // Built apart from the list and appended only at the end, so a line refused for lack of a
  // firmware part adds no half-filled device.
  json device = {{"line", line.number}, {"model", std::string(*model)}};
  std::optional<std::string_view> port = cursor.Before(", Firmware: ");
  if (!port) return false;
  // The delimiter above stops at the colon, so a port text normally still has its leading blank.
  if (port->starts_with(' ')) port->remove_prefix(1);
  device["port"] = std::string(*port);
  if (std::optional<std::string_view> firmware = cursor.Before(", Other: ")) {
    device["firmware"] = std::string(*firmware);
    device["other"] = std::string(cursor.rest());
  } else if (cursor.SkipBack(", Other:")) {
    device["firmware"] = std::string(cursor.rest());
    // An empty "other" is stored here, whereas the form below leaves the member out. ParseAtapi
    // relies on that difference: it gives a following "  Other: " line only to a device that has
    // no such member yet.
    device["other"] = "";
  } else {
    cursor.SkipBack(",");
    device["firmware"] = std::string(cursor.rest());
  }
  devices.push_back(std::move(device));
  return true;
}

}  // namespace

void ParseAtapi(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& atapi = out.section();
  // This reference stays valid while more members are added to the section, because nlohmann::json
  // keeps objects in a std::map by default.
  json& devices = atapi["devices"] = json::array();
  atapi["none_identified"] = false;
  // The CD-ROM extension's lines: " CDROM Drive: G:", then with more than
  // one drive letter " (3 drives in total)".
  auto cdrom = [&](std::string_view text) {
    LineCursor cursor(text);
    // The size is tested before the colon is dropped, so exactly one character remains as the
    // letter.
    if (!cursor.Skip(" CDROM Drive: ") || cursor.rest().size() != 2 || !cursor.SkipBack(":"))
      return false;
    atapi["cdrom"] = {{"letter", std::string(cursor.rest())}, {"count", 1}};
    return true;
  };
  auto total = [&](std::string_view text) {
    LineCursor cursor(text);
    std::optional<std::uint64_t> count;
    // The total is accepted only after a drive letter line, whose preset count of 1 it replaces.
    if (!atapi.contains("cdrom") || !cursor.Skip(" (") || !(count = cursor.Number()) ||
        !cursor.Skip(" drives in total)") || !cursor.Done())
      return false;
    atapi["cdrom"]["count"] = *count;
    return true;
  };
  // Completes the device added last, and only once.
  auto other = [&](std::string_view text) {
    LineCursor cursor(text);
    if (!cursor.SkipLabel("  Other: ") || devices.empty() || devices.back().contains("other"))
      return false;
    devices.back()["other"] = std::string(cursor.rest());
    return true;
  };
  for (const SectionLine& line : lines.subspan(1)) {
    if (line.text == " none ID'ed") {
      // The device form comes last because it needs just one leading blank: an "  Other: " line
      // whose text held ", Port:" and ", Firmware: " would otherwise be taken for a device.
      atapi["none_identified"] = true;
    } else if (!cdrom(line.text) && !total(line.text) && !other(line.text) &&
               !AtapiDevice(line, devices)) {
      out.Keep(line);
    }
  }
}

}  // namespace fleet
