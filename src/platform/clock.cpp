/*
 * Reads the monotonic and wall clocks and sleeps against them. monotonicNanos and systemMillis
 * load an atomic function pointer on each call, so a replaced source takes effect at the next
 * reading; unixTimeSeconds and sleepMillis ignore both pointers. The deadline sleeps check the
 * monotonic pointer as well: with a replacement set they do not wait, since the real clock need
 * not reach a deadline on that other scale.
 */
#include "platform/clock.h"

#include <poll.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace platform {
namespace {
std::atomic<ClockSource> gSource{nullptr};

int64_t realMonotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

int64_t monotonicNanos() {
  ClockSource s = gSource.load(std::memory_order_relaxed);
  return s ? s() : realMonotonic();
}

namespace {
std::atomic<int64_t (*)()> gMillisSource{nullptr};
}  // namespace

void setSystemMillisSource(int64_t (*source)()) { gMillisSource.store(source); }

int64_t systemMillis() {
  if (auto* source = gMillisSource.load()) return source();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000LL + ts.tv_nsec / 1000000;
}

void setMonotonicSource(ClockSource source) { gSource.store(source); }

void sleepMillis(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // An interrupted nanosleep leaves the unslept rest in ts, so the loop goes on with what remains
  // rather than the full time.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

namespace {

// The default slack of 50 us would make every frame of a 500 frames a second
// limit 2.5 % late.
void cutTimerSlack() {
  // Timer slack belongs to a thread, so the flag does too; each thread makes the system call once.
  thread_local bool slackCut = false;
  if (!slackCut) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    slackCut = true;
  }
}

}  // namespace

void sleepUntilMonotonic(int64_t deadlineNanos) {
  if (gSource.load(std::memory_order_relaxed) != nullptr) return;
  cutTimerSlack();
  if (deadlineNanos <= 0) return;
  timespec ts{static_cast<time_t>(deadlineNanos / 1000000000LL), static_cast<long>(deadlineNanos % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void sleepUntilMonotonicWatching(int64_t deadlineNanos, WatchedInput* inputs, size_t count) {
  constexpr size_t kMostWatched = 8;
  pollfd fds[kMostWatched];
  size_t index[kMostWatched];
  const bool replaced = gSource.load(std::memory_order_relaxed) != nullptr;
  if (!replaced) cutTimerSlack();
  // Past the few that one wait takes, a descriptor counts as readable: its
  // reader looks, as it would without the watch.
  for (size_t i = kMostWatched; i < count; ++i) inputs[i].readable = inputs[i].fd >= 0;
  // Each pass rebuilds the watch from the inputs not yet marked, index[k] leading from a poll slot
  // back to its input. An input already marked on entry is not watched, so a caller that reuses
  // the array must clear readable first.
  for (;;) {
    size_t watched = 0;
    for (size_t i = 0; i < count && i < kMostWatched; ++i) {
      if (inputs[i].fd < 0 || inputs[i].readable) continue;
      fds[watched] = pollfd{inputs[i].fd, POLLIN, 0};
      index[watched++] = i;
    }
    const int64_t left = replaced ? 0 : deadlineNanos - realMonotonic();
    if (watched == 0) {
      if (left > 0) sleepUntilMonotonic(deadlineNanos);
      return;
    }
    const timespec timeout{static_cast<time_t>(left > 0 ? left / 1000000000LL : 0),
                           static_cast<long>(left > 0 ? left % 1000000000LL : 0)};
    const int ready = ::ppoll(fds, watched, &timeout, nullptr);
    if (ready > 0) {
      for (size_t k = 0; k < watched; ++k) {
        if (fds[k].revents != 0) inputs[index[k]].readable = true;
      }
    }
    // A wait that timed out, or a look, is over; an interrupted or woken
    // one goes on to the deadline.
    if (left <= 0 || (ready == 0 && realMonotonic() >= deadlineNanos)) return;
    // A wait that fails for another reason than a signal gives up the watch but still keeps the
    // deadline.
    if (ready < 0 && errno != EINTR) {
      sleepUntilMonotonic(deadlineNanos);
      return;
    }
  }
}

int64_t unixTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// In a zone two hours ahead of UTC, instant 0 breaks down to 02:00 and composes to 7200.
bool localTimeAsUtcSeconds(int64_t utcSeconds, int64_t& out) {
  const std::time_t instant = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return false;
  const std::time_t composed = timegm(&local);
  if (composed == static_cast<std::time_t>(-1)) return false;
  out = static_cast<int64_t>(composed);
  return true;
}

}  // namespace platform
