#include "platform/clock.h"

#include <atomic>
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

int64_t systemMillis() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000LL + ts.tv_nsec / 1000000;
}

void setMonotonicSource(ClockSource source) { gSource.store(source); }

void sleepMillis(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace platform
