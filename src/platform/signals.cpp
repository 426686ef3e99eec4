/*
 * Turns the signals that ask a server to stop into a call of one handler. The handler and a
 * pending flag are lock-free state shared with signal context: a stop signal that finds no handler
 * sets the flag, and the later install consumes it. So catchStopSignalsEarly is meant to run first
 * and installConsoleSignalHandlers once the server can stop.
 */
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "platform/terminal.h"

namespace platform {
namespace {

std::atomic<StopHandler> gOnStop{nullptr};
// A stop signal that came before there was a handler to call.
std::atomic<bool> gStopPending{false};

void onStopSignal(int) {
  if (StopHandler stop = gOnStop.load()) {
    stop();
  } else {
    gStopPending.store(true);
  }
}

void catchStopSignal(int signalNumber) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopSignal;
  ::sigaction(signalNumber, &action, nullptr);
}

// The signal is blocked while its own handler runs, so the raise takes effect on return, with the
// default action, and the exit status shows death by SIGINT.
void onInterruptSignal(int signalNumber) {
  restoreTerminalMode();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// The signals a console or a service manager sends to stop the server.
void fillStopSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
}

}  // namespace

void catchStopSignalsEarly() {
  catchStopSignal(SIGTERM);
  catchStopSignal(SIGHUP);
}

void installConsoleSignalHandlers(StopHandler onStop) {
  gOnStop.store(onStop);
  catchStopSignal(SIGTERM);
  catchStopSignal(SIGHUP);
  if (gStopPending.exchange(false)) onStop();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onInterruptSignal;
  ::sigaction(SIGINT, &action, nullptr);
  sigset_t stops;
  fillStopSignals(stops);
  ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void keepStopSignalsBlockedForExec() {
  sigset_t stops;
  fillStopSignals(stops);
  ::pthread_sigmask(SIG_SETMASK, &stops, nullptr);
}

}  // namespace platform
