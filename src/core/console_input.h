// Console output, and the whole-line input of a console whose standard input
// is not a terminal (a service, a pipe). The key-by-key line editor of a
// terminal is in core/console.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/engine_string.h"

class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0) : fd_(fd) {}

  // Takes the next complete line (without its line end) when one is waiting;
  // never blocks. False when no complete line is there. A line is cut to its
  // first 64 KiB.
  bool readLine(EngineString& line);

 private:
  int fd_;
  bool closed_ = false;
  bool overlong_ = false;
  std::string pending_;
};

// Brings the terminal back to the state it had at start (before the process
// ends or replaces itself). Safe to call from a signal handler.
void restoreTerminal();

// Writes text to the console as it is.
void consolePrint(const char* text);
void consoleWrite(std::string_view text);

// Sends all console output to the sink instead of standard output (tests);
// an empty function restores standard output.
void setConsoleSink(std::function<void(std::string_view)> sink);
