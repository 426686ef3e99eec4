// Hands console commands from other threads (RCON) to the main thread.
//
// Module scripts, the game and the registers belong to the main thread,
// which runs them without the network lock; a command run on another thread
// would touch them at the same time. So while the main loop runs, a command
// from another thread is queued here, the main loop's console step runs it,
// and the calling thread waits for the reply.
//
// A calling thread must not hold gNetworkLock while it waits: the main
// thread takes that lock in its frame step and in the commands themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/engine_string.h"

class CommandRelay {
 public:
  using Runner = std::function<void(EngineString& reply, const EngineString& line, bool rcon)>;

  // The calling thread becomes the main thread; commands from other
  // threads are queued from now on.
  void open();
  // Ends the hand-over: queued and later commands from other threads get
  // the empty reply at once (the main loop is gone and runs nothing more).
  void close();

  // True when a command from the calling thread must be handed over: the
  // relay is open or closed and the caller is not the main thread.
  bool mustHandOver() const;

  // Queues the command and waits until the main thread has run it; the
  // empty reply when the relay is closed before that.
  void handOver(EngineString& reply, const EngineString& line, bool rcon);

  // Main thread: runs every queued command with the runner and wakes its
  // caller. Returns the number of commands run.
  int32_t runPending(const Runner& runner);

 private:
  enum class State : uint8_t { kDirect, kOpen, kClosed };

  struct Request {
    EngineString line;
    bool rcon = false;
    EngineString reply;
    bool done = false;
  };

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<Request*> queue_;
  State state_ = State::kDirect;
  std::thread::id mainThread_;
};

extern CommandRelay gCommandRelay;
