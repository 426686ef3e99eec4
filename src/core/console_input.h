// The whole-line input of a console whose standard input is not a terminal
// (a service, a pipe). The key-by-key line editor of a terminal is in
// core/console.h; the console output is in platform/console_output.h.
#pragma once

#include <string>

#include "base/engine_string.h"

class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0) : fd_(fd) {}

  // Takes the next complete line (without its line end) when one is waiting;
  // never blocks. False when no complete line is there. A line is cut to its
  // first 64 KiB. With mayRead false only the lines already taken in are
  // handed out: the caller knows that nothing waits on the descriptor.
  bool readLine(EngineString& line, bool mayRead = true);

  // Whether the end of the input has been read.
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool closed_ = false;
  bool overlong_ = false;
  std::string pending_;
};
