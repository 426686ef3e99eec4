#include "base/clocks.h"

#include <atomic>

#include "base/math_utils.h"
#include "platform/clock.h"

int64_t gGameClocks[kGameClockCount] = {0, 0, 0, 0, 0};
float gGameClockLastDt[kGameClockCount] = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f};

namespace {

bool validClock(int32_t id) { return id >= 0 && id < kGameClockCount; }

// Clock 0 as the main thread last advanced it. The value stands alone (no
// other data is published with it), so relaxed order is enough: a reader
// gets this frame's value or the one before.
std::atomic<int64_t> gPublishedServerClock{0};

int64_t wrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The timer's state. The counter values are atomics because network threads
// read the application time without a lock while the main thread queries
// elapsed time.
struct AppTimer {
  bool counterAvailable = false;
  int64_t counterFrequency = 0;
  bool started = false;
  std::atomic<int64_t> baseCount{0};
  std::atomic<int64_t> lastElapsedCount{0};
  std::atomic<double> baseSeconds{0.0};
  std::atomic<double> lastElapsedSeconds{0.0};
};

AppTimer gAppTimer;

// The millisecond fall-back, used until the counter is set up.
double fallbackSeconds() {
  return static_cast<double>(platform::monotonicNanos() / 1000000) * 0.001;
}

}  // namespace

int64_t secondsToTicks(float seconds) { return truncToInt64(seconds * 100000.0f); }

int64_t gameClockNow(int32_t clockId) { return validClock(clockId) ? gGameClocks[clockId] : 0; }

void advanceGameClock(int32_t clockId, float dt) {
  if (!validClock(clockId)) return;
  gGameClockLastDt[clockId] = dt;
  // Wrapping addition: a clock is never expected to get near the limits, but
  // a damaged stamp or tick value must not be undefined behaviour.
  const int64_t now = static_cast<int64_t>(static_cast<uint64_t>(gGameClocks[clockId]) +
                                          static_cast<uint64_t>(secondsToTicks(dt)));
  gGameClocks[clockId] = now;
  if (clockId == kServerClock) gPublishedServerClock.store(now, std::memory_order_relaxed);
}

int64_t publishedServerClock() { return gPublishedServerClock.load(std::memory_order_relaxed); }

float publishedServerClockSecondsSince(int64_t stamp) {
  return static_cast<float>(wrappingSub(publishedServerClock(), stamp)) / 100000.0f;
}

float gameTimeSeconds() {
  return static_cast<float>(static_cast<uint64_t>(gGameClocks[kServerClock])) / 100000.0f;
}

void initAppTimer() {
  // Not started: the application time is the counter's own time again.
  gAppTimer.started = false;
  gAppTimer.baseCount = 0;
  gAppTimer.lastElapsedCount = 0;
  gAppTimer.baseSeconds = 0.0;
  gAppTimer.lastElapsedSeconds = 0.0;
  // The monotonic clock always works here; it counts nanoseconds.
  gAppTimer.counterAvailable = true;
  gAppTimer.counterFrequency = 1000000000;
}

double queryAppTimer(int32_t mode) {
  if (mode != kAppTimerStart && mode != kAppTimerAppTime && mode != kAppTimerElapsed) return -1.0;
  AppTimer& t = gAppTimer;
  if (t.counterAvailable) {
    int64_t now = platform::monotonicNanos();
    double frequency = static_cast<double>(t.counterFrequency);
    if (mode == kAppTimerElapsed) {
      int64_t last = t.lastElapsedCount.exchange(now, std::memory_order_relaxed);
      return static_cast<double>(now - last) / frequency;
    }
    if (mode == kAppTimerAppTime) {
      return static_cast<double>(now - t.baseCount.load(std::memory_order_relaxed)) / frequency;
    }
    if (!t.started) t.baseCount.store(now, std::memory_order_relaxed);
    t.lastElapsedCount.store(now, std::memory_order_relaxed);
    t.started = true;
    return 0.0;
  }
  double now = fallbackSeconds();
  if (mode == kAppTimerElapsed) {
    double last = t.lastElapsedSeconds.exchange(now, std::memory_order_relaxed);
    return now - last;
  }
  if (mode == kAppTimerAppTime) return now - t.baseSeconds.load(std::memory_order_relaxed);
  if (!t.started) t.baseSeconds.store(now, std::memory_order_relaxed);
  t.lastElapsedSeconds.store(now, std::memory_order_relaxed);
  t.started = true;
  return 0.0;
}
