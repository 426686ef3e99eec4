/*
 * Passes a command to the main thread as a pointer to a request on the waiting caller's stack, and
 * brings the reply back in the same request. handOver queues the request and sleeps; runPending,
 * or close, fills in the reply, sets done and wakes the callers. One mutex guards the state, the
 * queue and the done flags.
 */
#include "core/command_relay.h"

CommandRelay gCommandRelay;

void CommandRelay::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  mainThread_ = std::this_thread::get_id();
  state_ = State::kOpen;
}

void CommandRelay::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kClosed;
  // Only requests still queued are answered here; one that runPending has already taken out gets
  // its reply there.
  for (Request* request : queue_) {
    request->reply.clear();
    request->done = true;
  }
  queue_.clear();
  answered_.notify_all();
}

bool CommandRelay::mustHandOver() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ != State::kDirect && std::this_thread::get_id() != mainThread_;
}

void CommandRelay::handOver(EngineString& reply, const EngineString& line, bool rcon) {
  Request request;
  request.line.assign(line);
  request.rcon = rcon;
  std::unique_lock<std::mutex> lock(mutex_);
  // The state is tested under the same lock as the push, so close cannot slip in between and leave
  // a request that nobody answers.
  if (state_ != State::kOpen) {
    reply.clear();
    return;
  }
  queue_.push_back(&request);
  answered_.wait(lock, [&request] { return request.done; });
  reply.assign(request.reply);
}

int32_t CommandRelay::runPending(const Runner& runner) {
  int32_t count = 0;
  for (;;) {
    Request* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return count;
      request = queue_.front();
      queue_.pop_front();
    }
    // The request lives on its caller's stack until done is set.
    EngineString reply;
    // The lock is not held while the command runs: other threads can go on queueing, and a call
    // back into the relay would otherwise block on its own mutex.
    runner(reply, request->line, request->rcon);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request->reply.assign(reply);
      request->done = true;
    }
    // From here on the request must not be touched, since its caller may already have returned.
    answered_.notify_all();
    ++count;
  }
}
