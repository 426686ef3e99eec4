// The signals of a running server: the stop signals of a closed console and
// Ctrl+C.
#pragma once

namespace platform {

// A handler that runs inside a signal handler: it may only do
// async-signal-safe work (set a flag).
using StopHandler = void (*)();

// Catches SIGTERM and SIGHUP from the very start of the program, before
// installConsoleSignalHandlers: one that comes meanwhile is kept, and
// installConsoleSignalHandlers calls its onStop for it. Safe to run before
// any static initializer (it touches only constant-initialized state).
void catchStopSignalsEarly();

// SIGTERM and SIGHUP call onStop (the graceful stop). SIGINT ends the
// process at once, as Ctrl+C does, after the terminal is put back in order.
// Once the handlers are in place, the stop signals are unblocked: a stop
// signal that came while this process image was being started (it keeps the
// mask a relaunch left, see keepStopSignalsBlockedForExec) is delivered to
// onStop then, instead of ending the new image by the default action.
void installConsoleSignalHandlers(StopHandler onStop);

// For a process about to replace itself (exec): every signal is unblocked
// but the stop signals (SIGTERM, SIGHUP, SIGINT), which stay blocked through
// the exec and so wait, pending, until the new image has installed its
// handlers. Safe in a signal handler.
void keepStopSignalsBlockedForExec();

}  // namespace platform
