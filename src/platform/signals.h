// The signals of a running server: the stop signals of a closed console and
// Ctrl+C.
#pragma once

namespace platform {

// A handler that runs inside a signal handler: it may only do
// async-signal-safe work (set a flag).
using StopHandler = void (*)();

// SIGTERM and SIGHUP call onStop (the graceful stop). SIGINT ends the
// process at once, as Ctrl+C does, after the terminal is put back in order.
void installConsoleSignalHandlers(StopHandler onStop);

}  // namespace platform
