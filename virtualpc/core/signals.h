// How a run ends on SIGINT, SIGTERM and SIGHUP: as DOS's Ctrl-Break ends a
// program. The handler only notes the signal; the program stops at its next
// screen, keyboard or stream access (or wait), the run then ends through
// its normal end (the terminal restored, unfinished files dropped, the run
// folder removed) and the process ends by the same signal, so that a shell
// sees 130, 143 or 129. A second signal while that happens ends the process
// at once, after the cleanups registered for it.
//
// A reader that went away (SIGPIPE ignored, EPIPE seen) ends the process by
// SIGPIPE in the same way once the run is over: 141.
#pragma once

#include <signal.h>

namespace vpc {

// Catches the stop signals (except those ignored when the process started,
// as a background job's SIGINT) from construction to destruction, without
// SA_RESTART, so that a wait for a key or for input ends early.
class StopSignalScope {
 public:
  StopSignalScope();
  ~StopSignalScope();
  StopSignalScope(const StopSignalScope&) = delete;
  StopSignalScope& operator=(const StopSignalScope&) = delete;
};

// Holds the stop signals back from construction to destruction (they are
// delivered then), so that a handler never sees a half-made state.
class HeldStopSignals {
 public:
  HeldStopSignals();
  ~HeldStopSignals();
  HeldStopSignals(const HeldStopSignals&) = delete;
  HeldStopSignals& operator=(const HeldStopSignals&) = delete;
  // The signal mask as it was before (for a child process to start with).
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

// While the DOS program runs, CheckForStopSignal ends it (throws
// ProgramExit with 128 + the signal) once a stop signal has come.
void ArmStopSignals(bool armed);
void CheckForStopSignal();

// The stop signal that came, 0 if none.
int StopSignal();

// The signal the process is to end by (a stop signal, or SIGPIPE noted by
// NoteReaderGone), 0 if none.
int EndingSignal();
void NoteReaderGone();

// Ends the process by EndingSignal() with its default action, if there is
// one; else returns.
void EndByEndingSignal();

// The signals a child may start with at their default action
// (posix_spawnattr_setsigdefault), so that the C library sets each one once
// instead of asking for it and then setting it: every signal but those
// ignored here (a child keeps ignoring them), SIGPIPE (which a run comes to
// ignore) and the C library's own. Asked once, at the first call.
const sigset_t& SignalsForChildDefault();

// A cleanup for the second signal: must use only async-signal-safe calls.
// At most a few, run in the reverse order of their registration;
// registering the same one again does nothing.
void AddSignalCleanup(void (*cleanup)());

}  // namespace vpc
