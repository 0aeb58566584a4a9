/*
 * Turns machine events into lines of a trace file and, while recording_ is set, also keeps them in
 * memory. Events reach the file through Write, which counts an event that would print the same
 * line as the last one instead of writing it again. That count stays pending until a different
 * line, Flush or CloseFile makes FlushRepeat print it. The first error is held in error_ until the
 * next OpenFile, so a late caller still learns of it.
 */
#include "virtualpc/core/trace.h"

#include <cerrno>
#include <cinttypes>
#include <utility>

namespace vpc {
namespace {

// `value` in upper-case hexadecimal, at least `digits` digits (as "%0*X").
// A run with a trace writes some hundred thousand of these.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  // Eight digits of four bits hold any 32-bit value. They come out lowest first, hence the
  // reversed buffer, and the do loop gives zero its one digit.
  char reversed[8];
  int count = 0;
  do {
    reversed[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // Padding never cuts: with four digits asked for, 0x1F gives 001F and 0x12345 keeps all five.
  if (digits > count) out.append(static_cast<std::size_t>(digits - count), '0');
  while (count > 0) out += reversed[--count];
}

void AppendRegisters(std::string& out, const Registers& r) {
  const std::pair<const char*, std::uint32_t> fields[] = {{"eax=", r.eax},  {" ebx=", r.ebx},
                                                          {" ecx=", r.ecx}, {" edx=", r.edx},
                                                          {" esi=", r.esi}, {" edi=", r.edi}};
  for (const auto& [name, value] : fields) {
    out += name;
    AppendHex(out, value, 8);
  }
  out += r.carry ? " cy" : " nc";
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

std::string FormatTraceEvent(const TraceEvent& e) {
  using Kind = TraceEvent::Kind;
  std::string line;
  switch (e.kind) {
    case Kind::kPortIn:
    case Kind::kPortOut:
      line = e.kind == Kind::kPortIn ? "in  " : "out ";
      AppendHex(line, e.port, 4);
      line += ' ';
      line += WidthLetter(e.width);
      line += ' ';
      // Two digits per byte: writing the word 0x12 to port 0x3F8 gives "out 03F8 w 0012".
      AppendHex(line, e.value, e.width * 2);
      return line;
    case Kind::kPause:
      return "pause " + std::to_string(e.value);
    case Kind::kInterrupt:
      line.reserve(160);
      line = "int ";
      AppendHex(line, e.port, 2);
      line += ' ';
      AppendRegisters(line, e.in);
      line += " -> ";
      AppendRegisters(line, e.out);
      return line;
    case Kind::kNote:
      return "# " + e.text;
  }
  return line;
}

Trace::~Trace() { CloseFile(); }

bool Trace::OpenFile(const std::string& path, bool append) {
  CloseFile();
  // Always written in append mode, so that what a child process adds lands
  // after what this process flushed before starting it, never under it.
  error_ = 0;
  // This open only empties or creates the file; the handle that does the writing is opened below.
  if (!append) {
    std::FILE* start = std::fopen(path.c_str(), "w");
    if (start == nullptr) {
      error_ = errno;
      return false;
    }
    std::fclose(start);
  }
  file_ = std::fopen(path.c_str(), "a");
  if (file_ == nullptr) error_ = errno;
  return file_ != nullptr;
}

bool Trace::CloseFile() {
  // With no file open, the result still tells of an earlier failure, such as an open that did not
  // succeed.
  if (file_ == nullptr) return error_ == 0;
  // The pending count has to be printed before the flush that looks for errors, and both need the
  // file still open.
  FlushRepeat();
  NoteWriteError();
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
  return error_ == 0;
}

void Trace::Record(TraceEvent event) {
  // Written before the move below, which may empty the event's text.
  if (file_ != nullptr) Write(event);
  if (recording_) events_.push_back(std::move(event));
}

// Stands for `count` equal events, `step` apart in time. For 1000 events after a different line,
// the file gets one line and a note of 999 more, while memory gets all 1000 with their own times.
void Trace::RecordRun(const TraceEvent& first, std::uint64_t count, std::uint64_t step) {
  if (count == 0) return;
  if (file_ != nullptr) {
    Write(first);
    // Also right when `first` repeats the last line: Write then counts it as one, and the rest are
    // added here.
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
  const std::string line = FormatTraceEvent(event);
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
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
  // Another process may append before our next event. Forgetting the last line makes that event
  // print in full, since "the line above" could by then be someone else's.
  haveLast_ = false;
  NoteWriteError();
  return error_ == 0;
}

void Trace::NoteWriteError() {
  // Flushing brings out errors that buffering would hide. EIO stands in when errno is zero,
  // because a zero error_ would read as success.
  if ((std::fflush(file_) != 0 || std::ferror(file_)) && error_ == 0) error_ = errno ? errno : EIO;
}

}  // namespace vpc
