/*
 * Checks the 2D, 3D and padded vector types with small inputs whose results can be worked out by
 * hand. Normalising gets the closest look, because a vector too short to have a direction becomes
 * unit Y, and the 2D and 3D versions draw that line at different lengths. The padded tests follow
 * the fourth float, which most operations must carry along without using it.
 */
#include "base/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265f;

struct Normalize3Case {
  Vector3 in;
  Vector3 out;
};

TEST(Vector3Normalize, FallsBackToUnitYBelowThresholdOrOnNaN) {
  // The cases of 1e-11 and 2e-10 enclose the threshold. NaN compares false with everything, so the
  // length test has to be written such that a failed comparison also leads to the fallback.
  const Normalize3Case cases[] = {
      {{0, 0, 0}, {0, 1, 0}},
      {{1e-11f, 0, 0}, {0, 1, 0}},
      {{kNaN, 1, 0}, {0, 1, 0}},
      {{0, 0, 2e-10f}, {0, 0, 1}},  // just above the threshold: normalised
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -5, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    Vector3 v = c.in;
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, c.out.x) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_FLOAT_EQ(v.y, c.out.y) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_FLOAT_EQ(v.z, c.out.z) << c.in.x << "," << c.in.y << "," << c.in.z;
  }
}

TEST(Vector3Normalize, ReturnsTheLengthBeforeEvenOnFallBack) {
  Vector3 v{3, 0, 4};
  EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
  Vector3 tiny{1e-11f, 0, 0};
  // The vector has become unit Y by now, but the result still tells the caller how short it was.
  EXPECT_FLOAT_EQ(tiny.normalize(), 1e-11f);
  Vector3 bad{kNaN, 0, 0};
  EXPECT_TRUE(std::isnan(bad.normalize()));
}

TEST(Vector3Padded, PaddedCopiesHandleTheFourthFloat) {
  PaddedVector3 slot{{0, 3, 4}, 7.5f};
  PaddedVector3 n = Vector3::normalizedPadded(slot);
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_EQ(n.w, 7.5f);
  EXPECT_EQ(slot.y, 3.0f);  // the source is untouched

  // The fallback replaces the three coordinates only; w stays 2.
  PaddedVector3 zero = Vector3::normalizedPadded(PaddedVector3{{0, 0, 0}, 2.0f});
  EXPECT_EQ(zero.y, 1.0f);
  EXPECT_EQ(zero.w, 2.0f);

  PaddedVector3 p = Vector3{1, 2, 3}.toPadded();
  EXPECT_EQ(p.w, 0.0f);
  EXPECT_EQ(p.z, 3.0f);

  // Assigning a plain vector to a slot leaves the fourth float alone.
  slot = Vector3{9, 8, 7};
  EXPECT_EQ(slot.x, 9.0f);
  EXPECT_EQ(slot.w, 7.5f);
}

TEST(Vector3Arithmetic, BasicOperations) {
  Vector3 a{1, 2, 3};
  Vector3 b{4, -5, 6};
  Vector3 c = a.cross(b);  // (2*6 - 3*-5, 3*4 - 1*6, 1*-5 - 2*4)
  EXPECT_EQ(c.x, 27.0f);
  EXPECT_EQ(c.y, 6.0f);
  EXPECT_EQ(c.z, -13.0f);
  EXPECT_EQ(a.dot(b), 12.0f);
  // A cross product is perpendicular to its inputs: 27 + 12 - 39 = 0.
  EXPECT_EQ(a.dot(c), 0.0f);
  EXPECT_EQ(a.lengthSquared(), 14.0f);
  EXPECT_FLOAT_EQ((Vector3{2, 3, 6}.length()), 7.0f);
  // Adding and subtracting a leaves b, so the result is b times -2. Each step returns a new
  // vector, and a is still unchanged for addInPlace below.
  Vector3 d = a.add(b).subtract(a).scale(2).negate();
  EXPECT_EQ(d.x, -8.0f);
  EXPECT_EQ(d.y, 10.0f);
  EXPECT_EQ(d.z, -12.0f);
  a.addInPlace(b);
  EXPECT_EQ(a.y, -3.0f);
  Vector3 e = Vector3::fromVector2(Vector2{5, 6}, 7);
  EXPECT_EQ(e.x, 5.0f);
  EXPECT_EQ(e.y, 6.0f);
  EXPECT_EQ(e.z, 7.0f);
  e.fill(2);
  EXPECT_EQ(e.x + e.y + e.z, 6.0f);
}

TEST(Vector2, NormaliseUsesAThresholdOfZero) {
  Vector2 zero{0, 0};
  zero.normalize();
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 1.0f);

  // This length would fall back to unit Y in 3D, but here only a length of zero does.
  Vector2 tiny{1e-11f, 0};
  Vector2 n = tiny.normalized();
  EXPECT_FLOAT_EQ(n.x, 1.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(tiny.x, 1e-11f);  // normalized() leaves the source alone

  Vector2 v{-3, 4};
  EXPECT_FLOAT_EQ(v.length(), 5.0f);
  v.normalize();
  EXPECT_FLOAT_EQ(v.x, -0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
}

TEST(Vector2, HeadingIsMeasuredFromPlusYCounterClockwise) {
  EXPECT_EQ((Vector2{0, 1}.heading()), 0.0f);
  // The angle is atan2(-x, y), so a left turn from +Y is positive: atan2(1, 0) is a quarter turn.
  EXPECT_FLOAT_EQ((Vector2{-1, 0}.heading()), kPi / 2);
  EXPECT_FLOAT_EQ((Vector2{1, 0}.heading()), -kPi / 2);
  // atan2(-0, -1) is -pi: straight back is half a turn either way.
  EXPECT_FLOAT_EQ(std::fabs(Vector2{0, -1}.heading()), kPi);
}

TEST(Vector3, ZeroVectorIsAllZeros) {
  EXPECT_EQ(gZeroVector.x, 0.0f);
  EXPECT_EQ(gZeroVector.y, 0.0f);
  EXPECT_EQ(gZeroVector.z, 0.0f);
  EXPECT_EQ(gZeroVector.w, 0.0f);
}

}  // namespace
