// A start stamp on one of the game clocks, from which elapsed seconds are
// measured. Triggers, agents, parties, map events and mission objects keep
// their timers this way.
#pragma once

#include <cstdint>

#include "base/clocks.h"

// The arithmetic of both timer kinds below, on a clock given by id.
int64_t timerStampNow(int32_t clockId);
int64_t timerStampWithDelay(int32_t clockId, float seconds);
int64_t timerStampWithElapsed(int32_t clockId, float seconds);
float timerElapsedSeconds(int32_t clockId, int64_t stamp);

struct GameTimer {
  int32_t clock;
  int64_t stamp;

  // Stamped with the clock's current value.
  explicit GameTimer(int32_t clockId = kServerClock);

  void reset();
  // The elapsed time starts at -seconds and reaches 0 after that time.
  void resetWithDelay(float seconds);
  // The elapsed time starts at +seconds.
  void resetWithElapsed(float seconds);
  // (clock now - stamp) / 100000 in single precision; negative while the
  // clock is behind the stamp.
  float elapsedSeconds() const;
};

// A timer whose clock is fixed by its type: the stamp alone, 8 bytes where a
// GameTimer takes 16, for records that keep several timers among the fields
// every frame reads. Same stamps and elapsed times as a GameTimer on the
// same clock.
template <int32_t Clock>
struct ClockTimer {
  int64_t stamp = timerStampNow(Clock);

  void reset() { stamp = timerStampNow(Clock); }
  void resetWithDelay(float seconds) { stamp = timerStampWithDelay(Clock, seconds); }
  void resetWithElapsed(float seconds) { stamp = timerStampWithElapsed(Clock, seconds); }
  float elapsedSeconds() const { return timerElapsedSeconds(Clock, stamp); }
};
