#include "base/clocks.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

int64_t gFakeNanos = 0;
int64_t fakeClock() { return gFakeNanos; }

class AppTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeNanos = 5'000'000'000;  // the counter's own origin lies 5 s back
    platform::setMonotonicSource(&fakeClock);
    initAppTimer();
  }
  void TearDown() override { platform::setMonotonicSource(nullptr); }
};

TEST_F(AppTimerTest, StartAppTimeAndElapsedTime) {
  // Before the first start the application time is the counter's own time.
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerAppTime), 5.0);

  EXPECT_EQ(queryAppTimer(kAppTimerStart), 0.0);
  gFakeNanos += 250'000'000;
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerElapsed), 0.25);  // since the start
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerElapsed), 0.0);   // twice in a row
  gFakeNanos += 1'000'000;
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerElapsed), 0.001);
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerAppTime), 0.251);

  // A second start resets only the elapsed reference.
  gFakeNanos += 2'000'000'000;
  EXPECT_EQ(queryAppTimer(kAppTimerStart), 0.0);
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerAppTime), 2.251);
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerElapsed), 0.0);
}

TEST_F(AppTimerTest, OtherModesReturnMinusOneAndChangeNothing) {
  queryAppTimer(kAppTimerStart);
  gFakeNanos += 500'000'000;
  for (int32_t mode : {0, 2, 3, 4, 7, -1, 100}) EXPECT_EQ(queryAppTimer(mode), -1.0) << mode;
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerElapsed), 0.5);
  EXPECT_DOUBLE_EQ(queryAppTimer(kAppTimerAppTime), 0.5);
}

TEST(GameClocks, AdvanceTruncatesTicksAndRecordsTheFrameTime) {
  EXPECT_EQ(gGameClockLastDt[kMissionClock], 0.01f);
  int64_t before = gGameClocks[kServerClock];
  advanceGameClock(kServerClock, 0.1f);
  EXPECT_EQ(gGameClocks[kServerClock] - before, 10000);
  advanceGameClock(kServerClock, 0.0000099f);
  EXPECT_EQ(gGameClocks[kServerClock] - before, 10000);  // 0.99 ticks: none
  EXPECT_EQ(gGameClockLastDt[kServerClock], 0.0000099f);

  int64_t campaign = gGameClocks[kCampaignClock];
  advanceGameClock(kCampaignClock, -0.000015f);  // -1.5 ticks truncates to -1
  EXPECT_EQ(gGameClocks[kCampaignClock] - campaign, -1);

  // Ids outside the five clocks are ignored.
  advanceGameClock(5, 1.0f);
  advanceGameClock(-1, 1.0f);
  EXPECT_EQ(gameClockNow(5), 0);
  EXPECT_EQ(gameClockNow(-1), 0);
}

TEST(GameClocks, AnAdvanceOfClockZeroPublishesItForOtherThreads) {
  advanceGameClock(kServerClock, 0.5f);
  EXPECT_EQ(publishedServerClock(), gGameClocks[kServerClock]);
  const int64_t stamp = gGameClocks[kServerClock];
  advanceGameClock(kServerClock, 0.25f);
  EXPECT_EQ(publishedServerClockSecondsSince(stamp), 0.25f);
  EXPECT_EQ(publishedServerClockSecondsSince(stamp + 75000), -0.5f);
  // The other clocks publish nothing.
  const int64_t published = publishedServerClock();
  advanceGameClock(kCampaignClock, 1.0f);
  EXPECT_EQ(publishedServerClock(), published);
}

TEST(GameClocks, GameTimeSecondsIsClockZeroInSinglePrecision) {
  gGameClocks[kServerClock] = 250000;
  EXPECT_EQ(gameTimeSeconds(), 2.5f);
  // Past 2^24 ticks the float no longer holds every tick.
  gGameClocks[kServerClock] = (1 << 24) + 1;
  EXPECT_EQ(gameTimeSeconds(), static_cast<float>(1 << 24) / 100000.0f);
  gGameClocks[kServerClock] = 0;
}

}  // namespace
