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
  EXPECT_EQ(largest, 15816.0f / 15817.0f);
  EXPECT_LE(seen.size(), 15817u);
}

TEST(Random, HelpersFollowTheProgramGenerator) {
  platform::cSrand(7);
  int first = platform::cRand();
  int second = platform::cRand();
  platform::cSrand(7);
  EXPECT_EQ(randomInt(1000), first % 1000);
  EXPECT_EQ(randomUnitFloat(), static_cast<float>(second % 15817) / 15817.0f);
  EXPECT_EQ(randomInt(1), 0);
  EXPECT_EQ(randomInt(0), 0);
}

}  // namespace
