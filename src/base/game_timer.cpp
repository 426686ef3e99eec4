/*
 * Turns a game clock's tick count into start stamps and measures elapsed seconds back from them;
 * the GameTimer methods only pass their own clock and stamp to the free functions.
 */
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

int64_t timerStampNow(int32_t clockId) { return gameClockNow(clockId); }

int64_t timerStampWithDelay(int32_t clockId, float seconds) {
  // A stamp ahead of the clock makes the elapsed time negative: 2.5 seconds of delay first reads
  // as -2.5.
  return wrapAdd(gameClockNow(clockId), secondsToTicks(seconds));
}

int64_t timerStampWithElapsed(int32_t clockId, float seconds) {
  return wrapSub(gameClockNow(clockId), secondsToTicks(seconds));
}

float timerElapsedSeconds(int32_t clockId, int64_t stamp) {
  // Subtract as integers first: a float keeps 24 significant bits, so converting large clock
  // values before subtracting would lose ticks.
  return static_cast<float>(wrapSub(gameClockNow(clockId), stamp)) / 100000.0f;
}

GameTimer::GameTimer(int32_t clockId) : clock(clockId), stamp(timerStampNow(clockId)) {}

void GameTimer::reset() { stamp = timerStampNow(clock); }

void GameTimer::resetWithDelay(float seconds) { stamp = timerStampWithDelay(clock, seconds); }

void GameTimer::resetWithElapsed(float seconds) { stamp = timerStampWithElapsed(clock, seconds); }

float GameTimer::elapsedSeconds() const { return timerElapsedSeconds(clock, stamp); }
