#include "base/random.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/process.h"

namespace {

TEST(Random, GlobalEngineStartsWithTheDefaultMt19937Sequence) {
  // Nothing else in this program draws from it before this test.
  EXPECT_EQ(gRandomEngine(), 3499211612u);
  std::mt19937 reseeded(5489);
  reseeded.discard(9999);
  EXPECT_EQ(reseeded(), 4123659995u);  // the 10000th value for seed 5489
}

// The largest value, 15816 / 15817 in single precision.
constexpr float kLargestUnit = 0x1.fff7b6p-1f;  // 0.999936759

TEST(Random, UnitFloatStaysBelowOne) {
  platform::cSrand(12345);
  std::set<float> seen;
  float largest = 0;
  for (int i = 0; i < 200000; ++i) {
    float v = randomUnitFloat();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    largest = std::max(largest, v);
    seen.insert(v);
  }
  EXPECT_EQ(largest, kLargestUnit);
  EXPECT_LE(seen.size(), 15817u);
}

// Golden draws worked out by hand from the generator's definition,
// s = s * 214013 + 2531011 (mod 2^32), draw = (s >> 16) & 0x7FFF:
//   seed 7:          61, 17422, 15215, 7040
//   seed 0xFFFFFFFF: 35, 29739, 3374, 11141
// and a unit float is (draw mod 15817) / 15817 in single precision.
TEST(Random, HelpersDrawTheProgramGeneratorsSequence) {
  const struct {
    uint32_t seed;
    int32_t range1;    // randomInt of the first draw
    float unit;        // randomUnitFloat of the second draw
    int32_t range3;    // randomInt(32768) of the third draw: the draw itself
    int32_t range4;
  } cases[] = {
      {7u, /*61 % 1000*/ 61, /*1605 / 15817*/ 0x1.9fa242p-4f, 15215, /*7040 % 7*/ 5},
      {0xFFFFFFFFu, /*35 % 1000*/ 35, /*13922 / 15817*/ 0x1.c2a88ep-1f, 3374, /*11141 % 7*/ 4},
  };
  for (const auto& c : cases) {
    platform::cSrand(c.seed);
    EXPECT_EQ(randomInt(1000), c.range1) << c.seed;
    EXPECT_EQ(randomUnitFloat(), c.unit) << c.seed;
    EXPECT_EQ(randomInt(32768), c.range3) << c.seed;
    EXPECT_EQ(randomInt(7), c.range4) << c.seed;
  }
  EXPECT_EQ(randomInt(1), 0);
  EXPECT_EQ(randomInt(0), 0);
}

// A run draws the same values as randomUnitFloat one by one (seed 7's draws
// above: 61, 17422, 15215, 7040) and hands the generator on where it
// stopped: the draw after the run is the one after its last.
TEST(Random, ARunDrawsTheSequenceAndWritesTheStateBack) {
  platform::cSrand(7u);
  {
    RandomRun run;
    EXPECT_EQ(run.unitFloat(), 61.0f / 15817.0f);
    EXPECT_EQ(run.unitFloat(), 0x1.9fa242p-4f);  // 17422 mod 15817 = 1605
    // Nothing is written back before the run ends.
    EXPECT_EQ(platform::cRandState(), 7u);
  }
  EXPECT_EQ(platform::cRand(), 15215);
  {
    RandomRun run;
    EXPECT_EQ(run.unitFloat(), 7040.0f / 15817.0f);
  }
  platform::cSrand(7u);
  for (int k = 0; k < 4; ++k) platform::cRand();
  const uint32_t afterFour = platform::cRandState();
  platform::cSrand(7u);
  {
    RandomRun run;
    for (int k = 0; k < 4; ++k) run.unitFloat();
  }
  EXPECT_EQ(platform::cRandState(), afterFour);
}

// Four draws at once are the four one-by-one draws, and leave the state
// where they would: from seeds whose states wrap around 2^32 in between.
TEST(Random, FourDrawsAtOnceMatchFourDrawsOneByOne) {
  for (const uint32_t seed : {0u, 1u, 7u, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u}) {
    uint32_t state = seed;
    float expected[4];
    for (float& v : expected) v = static_cast<float>(platform::cRandStep(state) % 15817) / 15817.0f;
    platform::cSrand(seed);
    float got[4] = {};
    {
      RandomRun run;
      run.fourUnitFloats(got);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], expected[k]) << "seed " << seed << " draw " << k;
    EXPECT_EQ(platform::cRandState(), state) << "seed " << seed;
  }
}

}  // namespace
