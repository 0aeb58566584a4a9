#include "virtualpc/core/trace.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace vpc {
namespace {

// Room for the longest line of an event other than a note: "int XX " and
// two sets of six registers ("eax=XXXXXXXX ...") with their carry flags,
// " -> " between (171 characters).
constexpr std::size_t kLineCapacity = 192;

// The two upper-case hexadecimal digits of each byte value, in the order
// they are written.
constexpr auto kHexPairs = [] {
  std::array<std::array<char, 2>, 256> pairs{};
  for (unsigned byte = 0; byte < 256; ++byte)
    pairs[byte] = {"0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 0xF]};
  return pairs;
}();

// The eight upper-case hexadecimal digits of `value` at `out`, a byte's two
// at a time. A run with a trace writes some million of these.
void PutDigits8(char* out, std::uint32_t value) {
  std::memcpy(out, kHexPairs[value >> 24].data(), 2);
  std::memcpy(out + 2, kHexPairs[value >> 16 & 0xFF].data(), 2);
  std::memcpy(out + 4, kHexPairs[value >> 8 & 0xFF].data(), 2);
  std::memcpy(out + 6, kHexPairs[value & 0xFF].data(), 2);
}

// `value` in exactly eight digits: a register.
char* PutHex8(char* out, std::uint32_t value) {
  PutDigits8(out, value);
  return out + 8;
}

// `value` in upper-case hexadecimal, at least `digits` digits (as "%0*X").
char* PutHex(char* out, std::uint32_t value, int digits) {
  int count = digits;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  char all[8];
  PutDigits8(all, value);
  std::memcpy(out, all + 8 - count, static_cast<std::size_t>(count));
  return out + count;
}

// A literal's characters (its size known here, so the copy is inlined).
template <std::size_t N>
char* PutText(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* PutRegisters(char* out, const Registers& r) {
  out = PutHex8(PutText(out, "eax="), r.eax);
  out = PutHex8(PutText(out, " ebx="), r.ebx);
  out = PutHex8(PutText(out, " ecx="), r.ecx);
  out = PutHex8(PutText(out, " edx="), r.edx);
  out = PutHex8(PutText(out, " esi="), r.esi);
  out = PutHex8(PutText(out, " edi="), r.edi);
  return r.carry ? PutText(out, " cy") : PutText(out, " nc");
}

char WidthLetter(std::uint8_t width) { return width == 1 ? 'b' : width == 2 ? 'w' : 'd'; }

// Must compare everything AppendRegisters prints. A register added there but not here would let
// differing lines be folded into one.
bool SamePrintedRegisters(const Registers& a, const Registers& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx && a.esi == b.esi &&
         a.edi == b.edi && a.carry == b.carry;
}

// True when the two events give the same line: the fields FormatTraceEvent
// prints for their kind are equal (the time is never printed).
bool SameLine(const TraceEvent& a, const TraceEvent& b) {
  using Kind = TraceEvent::Kind;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::kPortIn:
    case Kind::kPortOut:
      return a.port == b.port && a.width == b.width && a.value == b.value;
    case Kind::kPause:
      return a.value == b.value;
    case Kind::kInterrupt:
      return a.port == b.port && SamePrintedRegisters(a.in, b.in) &&
             SamePrintedRegisters(a.out, b.out);
    case Kind::kNote:
      return a.text == b.text;
  }
  // Reached only for a kind outside the cases above; false means the event is written, not folded.
  return false;
}

}  // namespace

namespace {

// The line of a port access, pause or interrupt into `line` (kLineCapacity
// bytes); returns its end.
char* PutEventLine(char* line, const TraceEvent& e) {
  using Kind = TraceEvent::Kind;
  char* out = line;
  switch (e.kind) {
    case Kind::kPortIn:
    case Kind::kPortOut:
      out =
          PutHex(e.kind == Kind::kPortIn ? PutText(out, "in  ") : PutText(out, "out "), e.port, 4);
      *out++ = ' ';
      *out++ = WidthLetter(e.width);
      *out++ = ' ';
      return PutHex(out, e.value, e.width * 2);
    case Kind::kPause:
      return std::to_chars(PutText(out, "pause "), line + kLineCapacity, e.value).ptr;
    case Kind::kInterrupt:
      out = PutRegisters(PutText(PutHex(PutText(out, "int "), e.port, 2), " "), e.in);
      return PutRegisters(PutText(out, " -> "), e.out);
    case Kind::kNote:
      break;
  }
  return out;
}

}  // namespace

std::string FormatTraceEvent(const TraceEvent& e) {
  if (e.kind == TraceEvent::Kind::kNote) return "# " + e.text;
  char line[kLineCapacity];
  return std::string(line, PutEventLine(line, e));
}

Trace::~Trace() { CloseFile(); }

bool Trace::OpenFile(const std::string& path, bool append) {
  CloseFile();
  return file_.Open(path, append);
}

bool Trace::CloseFile() {
  if (file_.IsOpen()) FlushRepeat();
  return file_.Close();
}

void Trace::Record(const TraceEvent& event) {
  if (file_.IsOpen()) Write(event);
  if (recording_) events_.push_back(event);
}

void Trace::RecordRun(const TraceEvent& first, std::uint64_t count, std::uint64_t step) {
  if (count == 0) return;
  if (file_.IsOpen()) {
    Write(first);
    repeats_ += count - 1;
  }
  if (recording_) {
    TraceEvent event = first;
    for (std::uint64_t i = 0; i < count; ++i, event.time += step) events_.push_back(event);
  }
}

void Trace::Note(std::uint64_t time, std::string text) {
  TraceEvent e;
  e.kind = TraceEvent::Kind::kNote;
  e.time = time;
  e.text = std::move(text);
  Record(e);
}

void Trace::Write(const TraceEvent& event) {
  if (haveLast_ && SameLine(event, last_)) {
    ++repeats_;
    return;
  }
  FlushRepeat();
  haveLast_ = true;
  if (event.kind == TraceEvent::Kind::kNote) {
    // The text up to a NUL, as the C string it is.
    file_.Put("# ");
    file_.Put(std::string_view(event.text.c_str()));
    file_.Put("\n");
    last_ = event;
    return;
  }
  static_assert(kLineCapacity + 1 <= TraceFile::kRoom);
  char* line = file_.Room();
  char* end = PutEventLine(line, event);
  *end++ = '\n';
  file_.Advance(static_cast<std::size_t>(end - line));
  // The fields its line shows: a copy of the whole event, text and all,
  // would cost more than the line.
  last_.kind = event.kind;
  last_.width = event.width;
  last_.port = event.port;
  last_.value = event.value;
  last_.in = event.in;
  last_.out = event.out;
}

void Trace::FlushRepeat() {
  if (repeats_ > 0 && file_.IsOpen()) {
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "  (the line above %" PRIu64 " more time%s)\n", repeats_,
                      repeats_ == 1 ? "" : "s");
    file_.Put(std::string_view(line, static_cast<std::size_t>(length)));
  }
  repeats_ = 0;
}

bool Trace::Flush() {
  if (!file_.IsOpen()) return file_.Error() == 0;
  FlushRepeat();
  haveLast_ = false;
  return file_.Flush();
}

bool Trace::HandOff() { return Flush() && file_.HandOff(); }

}  // namespace vpc
