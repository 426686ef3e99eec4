#include "platform/signals.h"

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
}

}  // namespace platform
