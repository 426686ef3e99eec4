// The console's terminal: whether standard input is a terminal, its raw
// key mode for the line editor and the way back to the mode it had, and the
// screen clear of the Esc key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

bool isTerminal(int fd);

// Puts the terminal on fd into key mode: no line buffering, no echo, Enter
// arriving as CR, no flow-control keys, Ctrl+Z and Ctrl+\ without a signal;
// Ctrl+C still raises SIGINT. Output processing stays on, so "\n" still
// starts a new line. The previous mode is remembered and brought back by
// restoreTerminalMode, which also runs at exit. False when fd is no terminal
// or its mode cannot be changed.
bool enterTerminalKeyMode(int fd);

// Brings the remembered mode back; nothing when key mode is not on. Uses
// only async-signal-safe calls, so signal handlers may call it.
void restoreTerminalMode();

bool terminalKeyModeActive();

// Reads the bytes waiting on fd without blocking (at most size). Returns the
// count, 0 when nothing waits, -1 at the end of the input or on an error.
int64_t readAvailable(int fd, char* buffer, size_t size);

// Clears the terminal window and its scroll-back and puts the cursor at the
// top left.
inline constexpr const char kClearScreenSequence[] = "\x1b[H\x1b[2J\x1b[3J";

}  // namespace platform
