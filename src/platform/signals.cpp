#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "platform/terminal.h"

namespace platform {
namespace {

std::atomic<StopHandler> gOnStop{nullptr};

void onStopSignal(int) {
  if (StopHandler stop = gOnStop.load()) stop();
}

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

void installConsoleSignalHandlers(StopHandler onStop) {
  gOnStop.store(onStop);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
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
