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
