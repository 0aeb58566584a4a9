/*
 * Turns a first stop signal into an orderly end of the run and a second into an immediate one.
 * OnStopSignal stores the first in stopSignal, CheckForStopSignal throws it as ProgramExit while
 * armed, and EndByEndingSignal later ends the process through EndNow. A second signal reaches
 * EndNow straight from the handler, so the registered cleanups run either way. The handler state
 * is file-wide and serves one StopSignalScope at a time.
 */
#include "virtualpc/core/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "virtualpc/core/program.h"

namespace vpc {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t readerGone = 0;
// Read and written by ordinary code only, not by the handler, so a plain bool will do.
bool armed = false;

std::array<void (*)(), 8> cleanups{};
volatile sig_atomic_t cleanupCount = 0;

struct sigaction previous[std::size(kStopSignals)];
bool caught[std::size(kStopSignals)] = {};

void EndNow(int signal) {
  // The last registered first: a running child goes before the folder it
  // writes in.
  for (sig_atomic_t i = cleanupCount; i > 0; --i) cleanups[static_cast<std::size_t>(i - 1)]();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // A signal is blocked while its own handler runs; without unblocking it, raise would leave it
  // pending and _exit would end the process instead.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnStopSignal(int signal) {
  if (stopSignal == 0) {
    stopSignal = signal;
    return;
  }
  int saved = errno;
  EndNow(signal);
  errno = saved;
}

}  // namespace

StopSignalScope::StopSignalScope() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    // Asks for the old action first, so that an ignored signal stays ignored and caught[i] stays
    // false for the destructor.
    if (::sigaction(kStopSignals[i], nullptr, &previous[i]) != 0 ||
        previous[i].sa_handler == SIG_IGN)
      continue;
    caught[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

StopSignalScope::~StopSignalScope() {
  armed = false;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    if (caught[i]) ::sigaction(kStopSignals[i], &previous[i], nullptr);
  std::fill(std::begin(caught), std::end(caught), false);
}

HeldStopSignals::HeldStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  ::sigprocmask(SIG_BLOCK, &stops, &previous_);
}

HeldStopSignals::~HeldStopSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void ArmStopSignals(bool on) { armed = on; }

void CheckForStopSignal() {
  if (int signal = stopSignal; armed && signal != 0) {
    // Disarmed before the throw, so that checks made while the program unwinds do not throw again.
    // SIGINT (2) gives code 130.
    armed = false;
    throw ProgramExit{128 + signal};
  }
}

int StopSignal() { return stopSignal; }

int EndingSignal() { return stopSignal != 0 ? stopSignal : readerGone != 0 ? SIGPIPE : 0; }

void NoteReaderGone() { readerGone = 1; }

void EndByEndingSignal() {
  if (int signal = EndingSignal()) {
    // Buffered output must go out here, as death by a signal does not flush stdio.
    std::fflush(nullptr);
    EndNow(signal);
  }
}

const sigset_t& SignalsForChildDefault() {
  static const sigset_t set = [] {
    sigset_t signals;
    sigemptyset(&signals);
    // Below SIGRTMIN and above the classic ones lie the C library's own.
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal == SIGKILL || signal == SIGSTOP || signal == SIGPIPE ||
          (signal > SIGSYS && signal < SIGRTMIN))
        continue;
      struct sigaction now {};
      if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
        sigaddset(&signals, signal);
    }
    return signals;
  }();
  return set;
}

void AddSignalCleanup(void (*cleanup)()) {
  for (sig_atomic_t i = 0; i < cleanupCount; ++i)
    if (cleanups[static_cast<std::size_t>(i)] == cleanup) return;
  if (static_cast<std::size_t>(cleanupCount) < cleanups.size()) {
    cleanups[static_cast<std::size_t>(cleanupCount)] = cleanup;
    // Raised only after the slot is filled, so that a signal in between finds no empty entry to
    // call.
    cleanupCount = cleanupCount + 1;
  }
}

}  // namespace vpc
