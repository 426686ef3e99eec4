// Console input of the main loop. For now whole lines are read from standard
// input without blocking (a terminal in its normal line mode, a pipe or a
// service's input); the console line editor with its keys and history takes
// this place later. Output goes to standard output.
#pragma once

#include <string>

#include "base/engine_string.h"

class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0) : fd_(fd) {}

  // Takes the next complete line (without its line end) when one is waiting;
  // never blocks. False when no complete line is there.
  bool readLine(EngineString& line);

 private:
  int fd_;
  bool closed_ = false;
  std::string pending_;
};

// Brings the terminal back to the state it had at start (before the process
// ends or replaces itself). Safe to call from a signal handler.
void restoreTerminal();

// Writes text to the console as it is.
void consolePrint(const char* text);
