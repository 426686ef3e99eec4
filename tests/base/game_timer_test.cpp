#include "base/game_timer.h"

#include <gtest/gtest.h>

#include "base/clocks.h"

namespace {

TEST(GameTimer, DelayElapsedAndClockTwoNeverMoves) {
  gGameClocks[kServerClock] = 123456;
  GameTimer pending(kServerClock);
  pending.resetWithDelay(0.2f);
  EXPECT_FLOAT_EQ(pending.elapsedSeconds(), -0.2f);
  advanceGameClock(kServerClock, 0.1f);
  advanceGameClock(kServerClock, 0.1f);
  EXPECT_EQ(pending.elapsedSeconds(), 0.0f);

  GameTimer t(kServerClock);
  t.resetWithElapsed(1.5f);
  EXPECT_FLOAT_EQ(t.elapsedSeconds(), 1.5f);
  t.reset();
  EXPECT_EQ(t.elapsedSeconds(), 0.0f);

  GameTimer mission(kMissionClock);
  advanceGameClock(kServerClock, 3.0f);
  advanceGameClock(kCampaignClock, 3.0f);
  EXPECT_EQ(mission.elapsedSeconds(), 0.0f);
}

TEST(GameTimer, NegativeWhenTheClockMovesBehindTheStamp) {
  gGameClocks[kCampaignClock] = 600000;  // a new game: 6 game hours
  GameTimer t(kCampaignClock);
  EXPECT_EQ(t.clock, kCampaignClock);
  EXPECT_EQ(t.stamp, 600000);
  gGameClocks[kCampaignClock] = 400000;  // a savegame load moved it back
  EXPECT_FLOAT_EQ(t.elapsedSeconds(), -2.0f);

  // A stamp from a damaged savegame, or an unknown clock, stays defined.
  GameTimer odd(kCampaignClock);
  odd.stamp = INT64_MIN;
  EXPECT_LT(odd.elapsedSeconds(), 0.0f);
  GameTimer unknown(17);
  EXPECT_EQ(unknown.elapsedSeconds(), 0.0f);
}

}  // namespace

// The stamp-only timer keeps the same stamps and elapsed times as a GameTimer
// on its clock, through every kind of reset, a clock moved back and a stamp
// at the edge of the range; and it reads its own clock only.
TEST(ClockTimer, MatchesAGameTimerOnItsClock) {
  gGameClocks[kCampaignClock] = 600000;
  gGameClocks[kServerClock] = 5;
  GameTimer full(kCampaignClock);
  ClockTimer<kCampaignClock> bare;
  static_assert(sizeof(bare) == 8);
  EXPECT_EQ(bare.stamp, full.stamp);
  struct ClockTimerStep {
    int kind;  // 0 reset, 1 with delay, 2 with elapsed, 3 clock moved, 4 stamp set
    float value;
  };
  const ClockTimerStep steps[] = {{3, 0.37f},     {1, 0.25f},  {3, 0.1f},  {2, 1.5f},   {3, -2.0f}, {0, 0.0f},
                                  {3, 1e-5f},     {2, -0.3f},  {1, 1e6f},  {4, 0.0f},   {3, 0.01f}, {1, -0.125f}};
  for (const ClockTimerStep& s : steps) {
    switch (s.kind) {
      case 0: full.reset(); bare.reset(); break;
      case 1: full.resetWithDelay(s.value); bare.resetWithDelay(s.value); break;
      case 2: full.resetWithElapsed(s.value); bare.resetWithElapsed(s.value); break;
      case 3: advanceGameClock(kCampaignClock, s.value); break;
      default: full.stamp = bare.stamp = INT64_MIN; break;
    }
    EXPECT_EQ(bare.stamp, full.stamp) << s.kind << " " << s.value;
    EXPECT_EQ(bare.elapsedSeconds(), full.elapsedSeconds()) << s.kind << " " << s.value;
    // Another clock's move changes nothing.
    advanceGameClock(kServerClock, 7.0f);
    EXPECT_EQ(bare.elapsedSeconds(), full.elapsedSeconds());
  }
}
