// Time services: the application timer (real seconds from the monotonic
// clock) and the five game clocks, 64-bit tick counters at 100000 ticks to
// the clock second that the server advances itself:
//   clock 0: server time, advanced by every frame step (and by the network
//            manager's final wait at shutdown);
//   clock 1: campaign time, one clock second per game hour;
//   clock 2: mission time, which nothing advances.
#pragma once

#include <cstdint>

constexpr int32_t kGameClockCount = 5;
constexpr int32_t kServerClock = 0;
constexpr int32_t kCampaignClock = 1;
constexpr int32_t kMissionClock = 2;
constexpr double kTicksPerSecond = 100000.0;

extern int64_t gGameClocks[kGameClockCount];
// The last frame time given to each clock (0.01 at start).
extern float gGameClockLastDt[kGameClockCount];

// seconds * 100000 in single precision, truncated toward zero.
int64_t secondsToTicks(float seconds);

// The clock's tick count; 0 for an id outside 0..4.
int64_t gameClockNow(int32_t clockId);

// Records dt as the clock's last frame time and adds ticks(dt) (a negative
// dt moves the clock back). Ids outside 0..4 are ignored. The clocks belong
// to the main thread, which alone advances them; an advance of clock 0 also
// publishes its new value for the other threads.
void advanceGameClock(int32_t clockId, float dt);

// Clock 0 for threads other than the main thread (the network thread opens
// slots for new connections): its value as the last advance published it,
// at most one frame behind gGameClocks[kServerClock]. The second form is
// (that value - stamp) / 100000 in single precision, the elapsed time of a
// GameTimer on clock 0 with that stamp.
int64_t publishedServerClock();
float publishedServerClockSecondsSince(int64_t stamp);

// Clock 0 in seconds (its precision coarsens as the server runs).
float gameTimeSeconds();

// The application timer. initAppTimer is called once during start-up (and
// by tests, for a fresh timer): not started, every reference 0; it selects
// the monotonic counter (nanoseconds) when it is available.
void initAppTimer();

enum AppTimerMode : int32_t {
  kAppTimerStart = 1,     // marks the timer started; returns 0
  kAppTimerAppTime = 5,   // seconds since the first start
  kAppTimerElapsed = 6,   // seconds since the previous mode-6 query or start
};

// Any other mode returns -1 and changes nothing. Mode 5 may be used from
// any thread; modes 1 and 6 belong to the main thread.
double queryAppTimer(int32_t mode);
