#include "virtualpc/core/trace.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <utility>

namespace vpc {
namespace {

// Room for the longest line of an event other than a note: "int XX " and
// two sets of six registers ("eax=XXXXXXXX ...") with their carry flags,
// " -> " between (171 characters).
constexpr std::size_t kLineCapacity = 192;
// A traced run writes megabytes; the file is flushed before each child.
constexpr std::size_t kFileBuffer = std::size_t{64} * 1024;

// The eight upper-case hexadecimal digits of `value` at `out`, computed on
// all eight at once: each nibble spread into a byte of its own, then moved
// to '0'-'9' or 'A'-'F'. A run with a trace writes some million of these.
[[gnu::always_inline]] inline void PutDigits8(char* out, std::uint32_t value) {
  std::uint64_t x = value;
  x = (x & 0xFFFF0000u) << 16 | (x & 0xFFFFu);
  x = (x & 0x0000FF000000FF00u) << 8 | (x & 0x000000FF000000FFu);
  x = (x & 0x00F000F000F000F0u) << 4 | (x & 0x000F000F000F000Fu);
  const std::uint64_t letters = (x + 0x0606060606060606u) >> 4 & 0x0101010101010101u;
  x += 0x3030303030303030u + letters * ('A' - '0' - 10);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  std::memcpy(out, &x, 8);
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
  // Always written in append mode, so that what a child process adds lands
  // after what this process flushed before starting it, never under it.
  error_ = 0;
  if (!append) {
    std::FILE* start = std::fopen(path.c_str(), "w");
    if (start == nullptr) {
      error_ = errno;
      return false;
    }
    std::fclose(start);
  }
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr)
    error_ = errno;
  else
    std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
  return file_ != nullptr;
}

bool Trace::CloseFile() {
  if (file_ == nullptr) return error_ == 0;
  FlushRepeat();
  NoteWriteError();
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
  return error_ == 0;
}

void Trace::Record(TraceEvent event) {
  if (file_ != nullptr) Write(event);
  if (recording_) events_.push_back(std::move(event));
}

void Trace::RecordRun(const TraceEvent& first, std::uint64_t count, std::uint64_t step) {
  if (count == 0) return;
  if (file_ != nullptr) {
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
  Record(std::move(e));
}

void Trace::Write(const TraceEvent& event) {
  if (haveLast_ && SameLine(event, last_)) {
    ++repeats_;
    return;
  }
  FlushRepeat();
  if (event.kind == TraceEvent::Kind::kNote) {
    std::fputs("# ", file_);
    std::fputs(event.text.c_str(), file_);
    std::fputc('\n', file_);
  } else {
    char line[kLineCapacity + 1];
    char* end = PutEventLine(line, event);
    *end++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), file_);
  }
  last_ = event;
  haveLast_ = true;
}

void Trace::FlushRepeat() {
  if (repeats_ > 0 && file_ != nullptr)
    std::fprintf(file_, "  (the line above %" PRIu64 " more time%s)\n", repeats_,
                 repeats_ == 1 ? "" : "s");
  repeats_ = 0;
}

bool Trace::Flush() {
  if (file_ == nullptr) return error_ == 0;
  FlushRepeat();
  haveLast_ = false;
  NoteWriteError();
  return error_ == 0;
}

void Trace::NoteWriteError() {
  if ((std::fflush(file_) != 0 || std::ferror(file_)) && error_ == 0) error_ = errno ? errno : EIO;
}

}  // namespace vpc
