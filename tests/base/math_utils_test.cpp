/*
 * Pins down the edge cases of the math helpers: which way exact halves round, what NaN and
 * out-of-range conversions return, how ties, NaN and reversed bounds resolve, and how packed
 * colours blend. EXPECT_EQ compares floats exactly, so a result one float step off fails. The
 * tests share no state and can run in any order.
 */
#include "base/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MathUtils, RoundToIntSendsExactHalvesDown) {
  const struct {
    float in;
    int32_t out;
  } cases[] = {
      {2.5f, 2},  {2.6f, 3},   {-2.5f, -3}, {-2.4f, -2}, {0.5f, 0},         {1.5f, 1},
      {-0.5f, -1}, {0.50001f, 1}, {0.0f, 0},  {-0.0f, 0},  {1e9f, 1000000000}, {-7.0f, -7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundToInt(c.in), c.out) << c.in;
    EXPECT_EQ(roundToInt64(c.in), c.out) << c.in;
  }
  // Floats near 1e12 lie 65536 apart, so the literal itself is already 999999995904 and the
  // rounding adds no error.
  EXPECT_EQ(roundToInt64(1e12f), 999999995904LL);  // beyond 32 bits
}

TEST(MathUtils, ConversionsOutOfRangeGiveTheIndefiniteValue) {
  EXPECT_EQ(roundToInt(kNaN), INT32_MIN);
  EXPECT_EQ(roundToInt(3e9f), INT32_MIN);
  EXPECT_EQ(roundToInt64(kNaN), INT64_MIN);
  EXPECT_EQ(truncToInt32(-2147483648.0f), INT32_MIN);
  // 2147483520 is the largest float below 2^31, as floats there lie 128 apart; the next one,
  // 2147483648, no longer fits and gives INT32_MIN.
  EXPECT_EQ(truncToInt32(2147483520.0f), 2147483520);
  EXPECT_EQ(truncToInt32(2147483648.0f), INT32_MIN);
  // The fraction goes before the range counts: -2147483648.9 becomes -2147483648, which fits, so
  // here INT32_MIN is the true result.
  EXPECT_EQ(truncToInt32(-2147483648.9), INT32_MIN);
  EXPECT_EQ(truncToInt32(2147483647.9), INT32_MAX);
  EXPECT_EQ(truncToInt32(-1.9f), -1);
  EXPECT_EQ(truncToInt64(1e19), INT64_MIN);
  EXPECT_EQ(truncToInt64(-9.2e18f), static_cast<int64_t>(-9.2e18f));
  EXPECT_EQ(truncToInt64(std::numeric_limits<double>::infinity()), INT64_MIN);
}

TEST(MathUtils, ComparisonsAndClamps) {
  EXPECT_EQ(minFloat(1, 2), 1);
  EXPECT_EQ(minFloat(2, 1), 1);
  EXPECT_TRUE(std::signbit(minFloat(-0.0f, 0.0f)));  // a tie gives a
  EXPECT_EQ(minFloat(kNaN, 3), 3);
  EXPECT_TRUE(std::isnan(minFloat(3, kNaN)));  // NaN in either gives b
  EXPECT_EQ(minInt(-3, 2), -3);
  EXPECT_EQ(maxInt(-3, 2), 2);

  EXPECT_EQ(clampFloat(7, 0, 5), 5);
  EXPECT_EQ(clampFloat(-1, 0, 5), 0);
  EXPECT_EQ(clampFloat(3, 0, 5), 3);
  // NaN is neither below lo nor above hi, so it passes through: a clamped value is not certain to
  // lie within the bounds.
  EXPECT_TRUE(std::isnan(clampFloat(kNaN, 0, 5)));
  // lo > hi: below lo gives lo, everything else hi.
  EXPECT_EQ(clampFloat(1, 5, 0), 5);
  EXPECT_EQ(clampFloat(5, 5, 0), 0);
  EXPECT_EQ(clampFloat(9, 5, 0), 0);

  // The range is half open: lo belongs to it, hi does not.
  EXPECT_FALSE(isInRange(5, 0, 5));
  EXPECT_TRUE(isInRange(0, 0, 5));
  EXPECT_FALSE(isInRange(-1, 0, 5));
  EXPECT_TRUE(lessOrEqual(3, 3));
  EXPECT_FALSE(lessOrEqual(4, 3));
}

TEST(MathUtils, SinglePrecisionWrappers) {
  EXPECT_EQ(degToRad(180), 180 * 0.0174532924f);
  EXPECT_EQ(radToDeg(1), 57.29578f);
  // The expected value is computed in double and narrowed once; a single-precision tan could
  // differ in the last bit and fail the exact comparison.
  EXPECT_EQ(tanFloat(0.7f), static_cast<float>(std::tan(static_cast<double>(0.7f))));
  EXPECT_EQ(atanFloat(2.0f), static_cast<float>(std::atan(2.0)));
  EXPECT_EQ(sqrtFloat(2.25f), 1.5f);
  EXPECT_EQ(squareFloat(-3), 9);
  EXPECT_EQ(absFloat(-2.5f), 2.5f);
  EXPECT_FALSE(std::signbit(absFloat(-0.0f)));
  EXPECT_FALSE(std::signbit(absFloat(-kNaN)));
}

TEST(MathUtils, LerpColorBlendsEachChannelTruncatesAndWraps) {
  // Opaque black to opaque blue at 0.5: blue 127.5 truncates to 127.
  EXPECT_EQ(lerpColor(0xFF000000u, 0xFF0000FFu, 0.5f), 0xFF00007Fu);
  // t = 2: blue 16 * -1 + 255 * 2 = 494, which wraps to 238.
  EXPECT_EQ(lerpColor(0x00000010u, 0x000000FFu, 2.0f), 0x000000EEu);
  // Each channel on its own.
  EXPECT_EQ(lerpColor(0x10203040u, 0x30405060u, 0.5f), 0x20304050u);
  EXPECT_EQ(lerpColor(0x12345678u, 0x9ABCDEF0u, 0.0f), 0x12345678u);
  EXPECT_EQ(lerpColor(0x12345678u, 0x9ABCDEF0u, 1.0f), 0x9ABCDEF0u);
  // t = -1 on red 0 -> 255: -255 keeps its low 8 bits, 0x01.
  EXPECT_EQ(lerpColor(0x00000000u, 0x00FF0000u, -1.0f), 0x00010000u);
}

}  // namespace
