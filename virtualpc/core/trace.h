// The record of every platform access: ports with width and value, pauses,
// interrupts with their registers in and out, and notes of the virtual PC.
// Tests read it in process; HMPC_TRACE names a file that receives it as text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interrupts.h"
#include "virtualpc/core/trace_file.h"

namespace vpc {

struct TraceEvent {
  enum class Kind : std::uint8_t { kPortIn, kPortOut, kPause, kInterrupt, kNote };
  Kind kind = Kind::kNote;
  std::uint8_t width = 0;   // port accesses: 1, 2 or 4 bytes
  std::uint16_t port = 0;   // port number or interrupt vector
  std::uint32_t value = 0;  // value moved, or pause in ms
  std::uint64_t time = 0;   // virtual time in ns at the access
  Registers in{}, out{};    // interrupts
  std::string text;         // notes
};

// Text form of one event: "in  01F7 b 50", "out 0CF8 d 80000000",
// "pause 2", "int 13 eax=00000800 ebx=... ecx=... edx=... esi=... edi=...
// nc -> eax=... cy" (every register in eight digits, then the carry flag),
// "# note". In the file a run of equal lines is one line followed by
// "  (the line above N more times)".
std::string FormatTraceEvent(const TraceEvent& event);

class Trace {
 public:
  ~Trace();

  // Recording in memory, for tests.
  void SetRecording(bool on) { recording_ = on; }
  bool Recording() const { return recording_; }
  const std::vector<TraceEvent>& Events() const { return events_; }
  void Clear() { events_.clear(); }

  // Text output to a file; consecutive identical lines are folded into one
  // line with a repeat count. OpenFile, Flush and CloseFile return false
  // once the file could not be opened or written; Error() is the errno.
  bool OpenFile(const std::string& path, bool append);
  bool CloseFile();
  int Error() const { return file_.Error(); }

  bool Active() const { return recording_ || file_.IsOpen(); }
  void Record(const TraceEvent& event);
  // `count` events like `first`, each `step` ns after the one before: a
  // device answering a run of identical reads at once.
  void RecordRun(const TraceEvent& first, std::uint64_t count, std::uint64_t step);
  void Note(std::uint64_t time, std::string text);
  bool Flush();
  // The same, and the file ends there, for a child process to append to.
  bool HandOff();

 private:
  void Write(const TraceEvent& event);
  void FlushRepeat();

  bool recording_ = false;
  std::vector<TraceEvent> events_;
  TraceFile file_;
  // The event of the last line written (folding compares events, not their
  // text, so that a folded event is never formatted).
  TraceEvent last_;
  bool haveLast_ = false;
  std::uint64_t repeats_ = 0;
};

}  // namespace vpc
