// The server's console as the main loop sees it: the line editor on a
// terminal (keys decoded from the terminal's bytes), or whole lines when
// standard input is no terminal (a service, a pipe); each finished line goes
// to ServerApp::executeCommand and its reply is printed. The console step
// also runs the commands that other threads (RCON) hand to the main thread.
#pragma once

#include <cstdint>
#include <deque>

#include "core/console_input.h"
#include "core/line_editor.h"
#include "platform/terminal_keys.h"

class ServerApp;

class Console {
 public:
  // An ESC byte with nothing after it for this long is the Esc key.
  static constexpr int64_t kEscapeWaitNanos = 30'000'000;

  // Takes over the input on fd: key mode when it is a terminal, else whole
  // lines. The calling thread becomes the main thread of the command
  // hand-over.
  void open(int fd = 0);
  // Ends the hand-over (waiting callers get the empty reply) and brings the
  // terminal back to its mode.
  void close();

  // The main loop's console step: runs the commands handed over by other
  // threads, then, while the server neither exits, stops nor waits for a
  // mission start, every key or line that is waiting. With inputMayWait
  // false the caller knows that nothing waits on the input (its wait watched
  // watchedDescriptor): only what was read before is handled, and the input
  // is not asked.
  void step(ServerApp& app, bool inputMayWait = true);

  // The input descriptor for the frame limiter's wait to watch; -1 once the
  // input has ended.
  int watchedDescriptor() const;

  bool keyMode() const { return keyMode_; }
  const LineEditor& editor() const { return editor_; }

 private:
  bool mayTakeInput(const ServerApp& app) const;
  void readKeys(bool mayRead);
  void handleKey(ServerApp& app, const platform::ConsoleKey& key);
  void runLine(ServerApp& app, const EngineString& line);

  int fd_ = 0;
  bool keyMode_ = false;
  bool inputClosed_ = false;
  platform::KeyDecoder decoder_;
  std::deque<platform::ConsoleKey> keys_;
  int64_t escapeSince_ = 0;
  LineEditor editor_;
  ConsoleInput lines_{0};
};

extern Console gConsole;
