// The signals a child of the command interpreter starts with at their
// default action: an ignored signal stays ignored in the child, a handled
// one does not reach it. Each case runs in a fresh copy of the test program
// (the set is taken once per process).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "virtualpc/core/signals.h"

namespace {

void Handler(int) {}

// Exits 0 when the set holds exactly what it should for a process that
// ignores SIGUSR1 and SIGQUIT and handles SIGUSR2 and SIGINT.
void CheckSetAndExit() {
  ::signal(SIGUSR1, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGUSR2, Handler);
  ::signal(SIGINT, Handler);
  const sigset_t& set = vpc::SignalsForChildDefault();
  // Ignored ones, SIGPIPE (which a run ignores later) and those that
  // cannot be set.
  for (int signal : {SIGUSR1, SIGQUIT, SIGPIPE, SIGKILL, SIGSTOP})
    if (sigismember(&set, signal)) std::exit(10 + signal);
  // Handled ones and those at their default already.
  for (int signal : {SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGRTMIN, SIGRTMAX})
    if (!sigismember(&set, signal)) std::exit(100 + signal);
  std::exit(0);
}

TEST(ChildSignals, IgnoredSignalsStayIgnoredHandledOnesAreReset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckSetAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
