// The line forms of the sections about the machine itself: board and BIOS,
// processor, memory, Windows, applications, floppies, hard-drive count and
// ports.
#include <array>
#include <utility>

#include "fleet/record/line_cursor.h"
#include "fleet/record/sections.h"

namespace fleet {

namespace {

using nlohmann::json;

// A heading line "LABEL VALUE" whose value the whole rest is; false when the
// line is another one.
bool LabelValue(const SectionLine& line, std::string_view label, json& target, const char* member) {
  LineCursor cursor(line.text);
  if (!cursor.SkipLabel(label)) return false;
  target[member] = std::string(cursor.rest());
  return true;
}

// A "COUNT (1:03F8h, 2:02F8h)" list of ports.
std::optional<json> PortList(std::string_view text) {
  LineCursor cursor(text);
  std::optional<std::uint64_t> count = cursor.Number();
  if (!count) return std::nullopt;
  json list = {{"count", *count}, {"ports", json::array()}};
  if (cursor.Done()) return list;
  if (!cursor.Skip(" (")) return std::nullopt;
  for (;;) {
    std::optional<std::uint64_t> number = cursor.Number();
    std::optional<std::string_view> address;
    if (!number || !cursor.Skip(":") || !(address = cursor.Before("h")) || address->size() != 4 ||
        !IsUpperHex(*address))
      return std::nullopt;
    list["ports"].push_back({{"number", *number}, {"address", std::string(*address)}});
    if (cursor.Skip(")")) return cursor.Done() ? std::optional<json>(list) : std::nullopt;
    if (!cursor.Skip(", ")) return std::nullopt;
  }
}

}  // namespace

void ParseSystem(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& board = out.section()["board"] = json::object();
  json& bios = out.section()["bios"] = json::array();
  // The board lines come first; a bare "  BIOS:" says no BIOS key of the
  // INI was found, and the lines after it are the built-in keys' hits.
  constexpr std::array<std::pair<std::string_view, const char*>, 4> kBoard = {{
      {" Type: ", "type"},
      {" Serial: ", "serial"},
      {" Motherboard: ", "motherboard"},
      {"  Ver & sn: ", "version_serial"},
  }};
  bool biosSeen = false, builtin = false;
  for (const SectionLine& line : lines.subspan(1)) {
    bool taken = false;
    for (const auto& [label, member] : kBoard)
      if (!biosSeen && !taken) taken = LabelValue(line, label, board, member);
    if (taken) continue;
    LineCursor cursor(line.text);
    auto add = [&](const char* form) {
      bios.push_back({{"form", form}, {"text", std::string(cursor.rest())}, {"line", line.number}});
      biosSeen = true;
    };
    if (line.text == "  BIOS:") {
      biosSeen = builtin = true;
    } else if (builtin && cursor.Skip(" ")) {
      add("builtin");
    } else if (cursor.Skip("  BIOS: ")) {
      add("table");
    } else if (cursor.Skip(" ") && !cursor.Done()) {
      add("pair");
    } else {
      out.Keep(line);
    }
  }
}

void ParseCpu(std::span<const SectionLine> lines, SectionBuilder& out) {
  // The program keeps 78 characters of a line; a longer processor line
  // loses its end.
  constexpr std::size_t kLineWidth = 78;
  json& cpu = out.section();
  const SectionLine& heading = lines.front();
  LineCursor cursor(heading.text);
  cursor.Skip("CPU:");
  cursor.Skip(" ");
  std::string_view head = cursor.rest();
  // The tail " (Model M, Stepping S, "VENDOR")"; a number counts only with
  // the text that follows it, so a cut line gives no half a number.
  json tail = json::object();
  bool whole = false;
  if (const std::size_t at = head.rfind(" (Model "); at != std::string_view::npos) {
    LineCursor details(head.substr(at + 8));
    head = head.substr(0, at);
    std::optional<std::uint64_t> model = details.Number(), stepping;
    if (model && details.Skip(", Stepping ")) {
      tail["model"] = *model;
      if ((stepping = details.Number()) && details.Skip(", \"")) {
        tail["stepping"] = *stepping;
        whole = details.SkipBack("\")");
        if (whole) tail["vendor"] = std::string(details.rest());
      }
    }
  }
  const bool cut = !whole && heading.text.size() >= kLineWidth;
  cpu["cut"] = cut;
  if (!whole && !cut) {
    if (!cursor.Done()) out.Keep(heading);
    for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
    return;
  }
  cpu.update(tail);
  // The head from its end: cache, processor type, clock; the name is the
  // rest. A cut line keeps only what ends before the cut.
  LineCursor parts(head);
  if (parts.SkipBack("b cache")) {
    const std::size_t blank = parts.rest().rfind(' ');
    if (blank != std::string_view::npos) {
      cpu["cache"] = std::string(parts.rest().substr(blank + 1));
      parts = LineCursor(parts.rest().substr(0, blank));
    }
  }
  if (parts.SkipBack(" Overdrive"))
    cpu["processor_type"] = "overdrive";
  else if (parts.SkipBack(" 2nd CPU"))
    cpu["processor_type"] = "second";
  std::string_view name = parts.rest();
  const std::size_t clock = name.rfind(" ~");
  if (clock != std::string_view::npos) {
    LineCursor mhz(name.substr(clock + 2));
    std::optional<std::uint64_t> value = mhz.Number();
    if (value && mhz.Skip("MHz") && (mhz.Done() || cut)) {
      cpu["mhz"] = *value;
      name = name.substr(0, clock);
    }
  }
  if (!name.empty()) cpu["name"] = std::string(name);
  for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
}

void ParseMemory(std::span<const SectionLine> lines, SectionBuilder& out) {
  LineCursor cursor(lines.front().text);
  cursor.Skip("Memory Size: ");
  const bool error = cursor.Skip("Error, ");
  std::optional<std::uint64_t> mb = cursor.Number();
  if (mb && cursor.Skip(" Mb") && cursor.Done()) {
    out.section()["mb"] = *mb;
    out.section()["error"] = error;
  } else {
    out.Keep(lines.front());
  }
  for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
}

void ParseWindows(std::span<const SectionLine> lines, SectionBuilder& out) {
  json& windows = out.section();
  for (const SectionLine& line : lines) {
    if (LabelValue(line, "Windows Directory: ", windows, "directory")) {
      if (windows["directory"] == "Not found") windows["directory"] = nullptr;
    } else if (!LabelValue(line, "Windows Version: ", windows, "version")) {
      out.Keep(line);
    }
  }
}

void ParseApplications(std::span<const SectionLine> lines, SectionBuilder& out) {
  // One list over several lines: each full line ends in ", " (in "," when
  // an editor stripped its trailing blank) and the next goes on after a
  // blank.
  LineCursor heading(lines.front().text);
  heading.SkipLabel("Applications: ");
  std::string list(heading.rest());
  for (const SectionLine& line : lines.subspan(1)) {
    if (!line.text.starts_with(' ')) {
      out.Keep(line);
      continue;
    }
    if (list.ends_with(',')) list += ' ';
    list += line.text.substr(1);
  }
  out.section()["applications"] = SplitText(list, ", ");
}

void ParseFloppies(std::span<const SectionLine> lines, SectionBuilder& out) {
  constexpr std::string_view kTypes[] = {"360k", "1.2M", "720k", "1.44M", "2.88M"};
  auto known = [&](std::string_view type) {
    for (std::string_view each : kTypes)
      if (type == each) return true;
    return false;
  };
  LineCursor cursor(lines.front().text);
  cursor.Skip("Floppy Drives: ");
  std::string_view a = cursor.rest(), b;
  if (std::optional<std::string_view> first = cursor.Before(" & ")) {
    a = *first;
    b = cursor.rest();
  }
  const bool aKnown = a.empty() || a == "None" || known(a);
  if (aKnown && (b.empty() || known(b))) {
    out.section()["a"] = a.empty() ? json(nullptr) : json(std::string(a));
    out.section()["b"] = b.empty() ? json(nullptr) : json(std::string(b));
  } else {
    out.Keep(lines.front());
  }
  for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
}

void ParseHardDrives(std::span<const SectionLine> lines, SectionBuilder& out) {
  LineCursor cursor(lines.front().text);
  cursor.Skip("Hard Drives: ");
  if (std::optional<std::uint64_t> count = WholeNumber(cursor.rest())) {
    out.section()["count"] = *count;
  } else {
    out.Keep(lines.front());
  }
  for (const SectionLine& line : lines.subspan(1)) out.Keep(line);
}

void ParsePorts(std::span<const SectionLine> lines, SectionBuilder& out) {
  constexpr std::pair<std::string_view, const char*> kKinds[] = {{"Serial Ports: ", "serial"},
                                                                 {"Parallel Ports: ", "parallel"}};
  for (const SectionLine& line : lines) {
    bool taken = false;
    for (const auto& [label, member] : kKinds) {
      LineCursor cursor(line.text);
      if (taken || !cursor.Skip(label)) continue;
      if (std::optional<json> list = PortList(cursor.rest())) {
        out.section()[member] = std::move(*list);
        taken = true;
      }
    }
    if (!taken) out.Keep(line);
  }
}

}  // namespace fleet
