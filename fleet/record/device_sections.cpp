// The line forms of the device sections: the PCI lists by category (with
// the video BIOS lines under "Video:") and the Plug and Play cards.
#include <array>

#include "fleet/record/line_cursor.h"
#include "fleet/record/sections.h"

namespace fleet {

namespace {

using nlohmann::json;

// The names the report gives a PCI function's class: the base class's name
// and, for the subclasses it knows, the subclass's ("System Bridge" and
// "PCI/ISA" make "System Bridge - PCI/ISA"). Base classes beyond the table
// read "Class XX".
struct ClassEntry {
  std::string_view name;
  std::array<std::string_view, 6> subclasses;  // in subclass order, the first six
};
constexpr ClassEntry kClasses[] = {
    {"Reserved", {}},
    {"Disk", {"SCSI", "IDE", "floppy", "IPI", "RAID"}},
    {"Network", {"Ethernet", "TokenRing", "FDDI", "ATM"}},
    {"Display", {"VGA", "SuperVGA", "XGA"}},
    {"Multimedia", {"video", "audio"}},
    {"Memory", {"RAM", "Flash memory"}},
    {"System Bridge", {"CPU/PCI", "PCI/ISA", "PCI/EISA", "PCI/MCA", "PCI/PCI", "PCI/PCMCIA"}},
    {"Communications", {"serial", "parallel"}},
    {"Peripheral", {"PIC", "DMAC", "timer", "RTC"}},
    {"Input", {"keyboard", "digitiser", "mouse"}},
    {"Docking", {"generic"}},
    {"CPU", {"386", "486", "Pentium", "PentiumP6"}},
    {"Serial bus", {"Firewire", "ACCESS.bus", "SSA", "USB", "Fiber Channel"}},
    {"PnP", {}},
};
// The subclass names beyond those six places (CardBus bridges, Alpha
// processors, coprocessors).
constexpr std::string_view kMoreSubclasses[][2] = {{"System Bridge", "PCI/NuBus"},
                                                   {"System Bridge", "PCI/CardBus"},
                                                   {"CPU", "Alpha"},
                                                   {"CPU", "coproc"}};

bool KnownSubclass(std::string_view className, std::string_view subclass) {
  for (const ClassEntry& entry : kClasses) {
    if (entry.name != className) continue;
    for (std::string_view name : entry.subclasses)
      if (!name.empty() && name == subclass) return true;
  }
  for (const auto& [owner, name] : kMoreSubclasses)
    if (owner == className && name == subclass) return true;
  return false;
}

// The class name a text starts with, followed by the end or " - ".
std::optional<std::string_view> LeadingClass(std::string_view text) {
  auto fits = [&](std::string_view name) {
    return text.starts_with(name) &&
           (text.size() == name.size() || text.substr(name.size()).starts_with(" - "));
  };
  for (const ClassEntry& entry : kClasses)
    if (fits(entry.name)) return entry.name;
  LineCursor cursor(text);
  if (cursor.Skip("Class ") && cursor.rest().size() >= 2 && IsUpperHex(cursor.rest().substr(0, 2)))
    if (fits(text.substr(0, 8))) return text.substr(0, 8);
  return std::nullopt;
}

// Takes the description ("Disk - IDE") from the front of `text` into the
// device; false when the text does not start with one.
bool TakeDescription(std::string_view& text, json& device) {
  std::optional<std::string_view> className = LeadingClass(text);
  if (!className) return false;
  std::size_t length = className->size();
  device["class_name"] = std::string(*className);
  if (text.substr(length).starts_with(" - ")) {
    std::string_view after = text.substr(length + 3);
    std::string_view subclass = after.substr(0, after.find(" - "));
    if (KnownSubclass(*className, subclass)) {
      device["subclass_name"] = std::string(subclass);
      length += 3 + subclass.size();
    }
  }
  device["description"] = std::string(text.substr(0, length));
  text.remove_prefix(length);
  return true;
}

// ": VVVVDDDD" at the end of an unnamed device's text: the device key, the
// vendor and device IDs (without a vendor line only the device ID).
void TakeDeviceKey(std::string_view key, json& device) {
  if (!IsUpperHex(key)) return;
  if (key.size() == 8) {
    device["vendor_id"] = std::string(key.substr(0, 4));
    device["device_id"] = std::string(key.substr(4));
  } else if (key.size() == 4) {
    device["device_id"] = std::string(key);
  }
}

// One display text of a category whose devices are named from the INI.
void NamedCategoryDevice(std::string_view text, json& device) {
  const std::size_t keyAt = text.rfind(": ");
  if (keyAt != std::string_view::npos) {
    std::string_view described = text.substr(0, keyAt);
    std::string_view key = text.substr(keyAt + 2);
    json unnamed = device;
    LineCursor front(described);
    std::string_view vendor;
    bool matches = front.Skip("Unknown ");
    if (!matches) {
      std::optional<std::string_view> name = front.Before(" - unknown device - ");
      matches = name.has_value();
      if (name) vendor = *name;
    }
    std::string_view description = front.rest();
    if (matches && TakeDescription(description, unnamed) && description.empty()) {
      if (!vendor.empty()) unnamed["vendor_name"] = std::string(vendor);
      TakeDeviceKey(key, unnamed);
      device = std::move(unnamed);
      return;
    }
  }
  device["names"] = SplitText(text, " - ");
}

// One display text of the other devices: the description, then the names.
void OtherDevice(std::string_view text, json& device) {
  if (!TakeDescription(text, device)) {
    device["names"] = SplitText(text, " - ");
  } else if (text.starts_with(" - ")) {
    device["names"] = SplitText(text.substr(3), " - ");
  }
}

struct Category {
  std::string_view heading;
  const char* name;
  std::string_view indent;  // in front of each device's display text
};
constexpr Category kCategories[] = {
    {"Drive Controllers:", "drive_controllers", "  "},
    {"Communications:", "communications", " "},
    {"Video:", "video", " "},
    {"Sound & Multimedia:", "sound", " "},
    {kLastHeading, "other", " "},
};

}  // namespace

void ParsePci(std::span<const SectionLine> lines, SectionBuilder& out) {
  const Category* category = &kCategories[0];
  for (const Category& each : kCategories)
    if (lines.front().text == each.heading) category = &each;
  json& section = out.section();
  section["category"] = category->name;
  json& devices = section["devices"] = json::array();
  section["none"] = false;
  const bool video = category->heading == "Video:";
  if (video) section["video_bios"] = json::array();
  bool biosSeen = false;
  for (const SectionLine& line : lines.subspan(1)) {
    LineCursor cursor(line.text);
    if (line.text == " none" && devices.empty()) {
      section["none"] = true;
    } else if (video && cursor.Skip(" BIOS:")) {
      cursor.Skip(" ");
      section["video_bios"].push_back(std::string(cursor.rest()));
      biosSeen = true;
    } else if (!biosSeen && !section["none"] && cursor.Skip(category->indent) && !cursor.Done()) {
      json device = {{"line", line.number},
                     {"category", category->name},
                     {"text", std::string(cursor.rest())}};
      if (category->heading == kLastHeading)
        OtherDevice(cursor.rest(), device);
      else
        NamedCategoryDevice(cursor.rest(), device);
      devices.push_back(std::move(device));
    } else {
      out.Keep(line);
    }
  }
}

void ParsePnp(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& section = out.section();
  section["pnp_bios"] = true;
  json& cards = section["cards"] = json::array();
  section["none"] = false;
  LineCursor heading(lines.front().text);
  if (!heading.SkipLabel("PnP Cards: ") || !heading.Done()) out.Keep(lines.front());
  for (const SectionLine& line : lines.subspan(1)) {
    LineCursor cursor(line.text);
    if (line.text == " PnP BIOS not found" && cards.empty()) {
      section["pnp_bios"] = false;
    } else if (line.text == " none" && cards.empty()) {
      section["none"] = true;
    } else if (cursor.Skip("  Inbuilt devices:") && !cards.empty() &&
               cards.back()["devices"].empty() && (cursor.Done() || cursor.Skip("  "))) {
      cards.back()["devices"] = SplitText(cursor.rest(), ", ");
    } else if (cursor.Skip(" ") && cursor.rest().find("version ") != std::string_view::npos) {
      // " NAMEversion V, revision R": no blank between the name and
      // "version"; the last "version " begins the version part.
      const std::string_view text = cursor.rest();
      const std::size_t at = text.rfind("version ");
      LineCursor version(text.substr(at + 8));
      std::optional<std::string_view> number = version.Before(", revision ");
      if (!number) {
        out.Keep(line);
        continue;
      }
      cards.push_back({{"line", line.number},
                       {"name", std::string(text.substr(0, at))},
                       {"version", std::string(*number)},
                       {"revision", std::string(version.rest())},
                       {"devices", json::array()}});
    } else {
      out.Keep(line);
    }
  }
}

}  // namespace fleet
