// A start stamp on one of the game clocks, from which elapsed seconds are
// measured. Triggers, agents, parties, map events and mission objects keep
// their timers this way.
#pragma once

#include <cstdint>

#include "base/clocks.h"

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
