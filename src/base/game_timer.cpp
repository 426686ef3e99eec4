#include "base/game_timer.h"

#include "base/clocks.h"

namespace {

// Wrapping arithmetic: stamps come from savegames too, and a damaged one
// must not make the subtraction undefined.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

GameTimer::GameTimer(int32_t clockId) : clock(clockId), stamp(gameClockNow(clockId)) {}

void GameTimer::reset() { stamp = gameClockNow(clock); }

void GameTimer::resetWithDelay(float seconds) {
  stamp = wrapAdd(gameClockNow(clock), secondsToTicks(seconds));
}

void GameTimer::resetWithElapsed(float seconds) {
  stamp = wrapSub(gameClockNow(clock), secondsToTicks(seconds));
}

float GameTimer::elapsedSeconds() const {
  return static_cast<float>(wrapSub(gameClockNow(clock), stamp)) / 100000.0f;
}
