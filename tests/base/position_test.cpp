/*
 * Checks Position, a rotation of rows s, f and u plus an origin o, where each of the four carries
 * a spare fourth float w. Frames are built by turning gIdentityFrame and compared with a tolerance
 * that skips w. The cases cover the identity's exact bytes, conversion to and from a frame,
 * equality, copying, blending and reading from a binary stream.
 */
#include "base/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "base/stream.h"
#include "support/temp_dir.h"

namespace {

// Each turn is about the frame's own, already turned axes, so the X, Y, Z order matters.
Position makeFrame(float ax, float ay, float az, Vector3 origin) {
  Position p = gIdentityFrame;
  p.rot.rotateX(ax);
  p.rot.rotateY(ay);
  p.rot.rotateZ(az);
  p.o = origin;
  return p;
}

// Walks both frames as 16 consecutive floats from rot.s.x, which relies on s, f, u and o lying in
// that order without gaps.
void expectNearFrame(const Position& a, const Position& b, float tol) {
  const float* fa = &a.rot.s.x;
  const float* fb = &b.rot.s.x;
  for (int i = 0; i < 16; ++i) {
    if (i % 4 == 3) continue;  // the fourth floats belong to no result
    EXPECT_NEAR(fa[i], fb[i], tol) << "float " << i;
  }
}

TEST(Position, IdentityFrameValues) {
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&gIdentityFrame, want, sizeof want), 0);
}

TEST(Position, ToLocalAndToGlobalAreInverse) {
  const Position frames[] = {
      makeFrame(0.3f, -1.2f, 2.0f, {10, -4, 3}),
      makeFrame(3.0f, 0.5f, -0.7f, {-100, 250, 0.5f}),
      gIdentityFrame,
  };
  for (const Position& frame : frames) {
    // Seen from itself, a frame has unit axes and a zero origin.
    Position self = frame.toLocal(frame);
    expectNearFrame(self, gIdentityFrame, 1e-5f);

    Position p = makeFrame(-0.4f, 2.2f, 1.1f, {7, 8, -9});
    Position local = frame.toLocal(p);
    // Both orders are tried, so each conversion must undo the other.
    expectNearFrame(frame.toGlobal(local), p, 1e-4f);
    expectNearFrame(frame.toLocal(frame.toGlobal(p)), p, 1e-4f);
  }
}

TEST(Position, ToLocalOfAPointInATranslatedTurnedFrame) {
  // A frame at (10, 0, 0) turned a quarter about z: its forward axis is -x.
  Position frame = gIdentityFrame;
  frame.rot.rotateZ(3.14159265f / 2);
  frame.o = Vector3{10, 0, 0};
  Position p = gIdentityFrame;
  p.o = Vector3{7, 0, 1};  // 3 units along the frame's forward axis, 1 up
  // The offset (-3, 0, 1) dotted with s = (0, 1, 0), f = (-1, 0, 0) and u = (0, 0, 1) gives (0, 3,
  // 1).
  Position local = frame.toLocal(p);
  EXPECT_NEAR(local.o.x, 0, 1e-5f);
  EXPECT_NEAR(local.o.y, 3, 1e-5f);
  EXPECT_NEAR(local.o.z, 1, 1e-5f);
  Position back = frame.toGlobal(local);
  EXPECT_NEAR(back.o.x, 7, 1e-5f);
  EXPECT_NEAR(back.o.z, 1, 1e-5f);
}

TEST(Position, EqualsComparesTwelveFloatsAndNaNNeverEquals) {
  Position a = makeFrame(0.1f, 0.2f, 0.3f, {1, 2, 3});
  Position b = a;
  // Differing w values must not affect equality.
  b.rot.s.w = 42;
  b.o.w = -1;
  EXPECT_TRUE(a.equals(b));
  EXPECT_FALSE(a.notEquals(b));
  b.rot.u.z += 1e-3f;
  EXPECT_FALSE(a.equals(b));
  EXPECT_TRUE(a.notEquals(b));

  // NaN differs even from itself, so comparing one object with itself must still fail.
  Position n = a;
  n.o.y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(n.equals(n));
  EXPECT_TRUE(n.notEquals(n));
}

TEST(Position, CopyWithUnitWSetsEveryFourthFloat) {
  Position src = makeFrame(0.5f, 0, 0, {4, 5, 6});
  src.rot.f.w = 9;
  Position dst{};
  dst.copyWithUnitW(src);
  EXPECT_TRUE(dst.equals(src));
  EXPECT_EQ(dst.rot.s.w, 1.0f);
  EXPECT_EQ(dst.rot.f.w, 1.0f);
  EXPECT_EQ(dst.rot.u.w, 1.0f);
  EXPECT_EQ(dst.o.w, 1.0f);
}

TEST(Position, LerpBlendsEveryFloatWithoutRenormalising) {
  Position a = gIdentityFrame;
  a.o = Vector3{0, 0, 0};
  Position b = gIdentityFrame;
  b.rot.rotateZ(3.14159265f / 2);  // s = (0, 1, 0), f = (-1, 0, 0)
  b.o = Vector3{10, -20, 4};
  Position m = Position::lerp(a, b, 0.5f);
  EXPECT_FLOAT_EQ(m.o.x, 5);
  EXPECT_FLOAT_EQ(m.o.y, -10);
  EXPECT_FLOAT_EQ(m.o.z, 2);
  EXPECT_NEAR(m.rot.s.x, 0.5f, 1e-6f);
  EXPECT_NEAR(m.rot.s.y, 0.5f, 1e-6f);
  EXPECT_NEAR(m.rot.s.length(), std::sqrt(0.5f), 1e-6f);  // not unit
  Position end = Position::lerp(a, b, 1.0f);
  // With tolerance 0, every compared float must match b exactly.
  expectNearFrame(end, b, 0);
}

TEST(Position, ReadTakesTwelveFloatsAndKeepsTheFourth) {
  TempDir dir;
  const std::string path = dir.path() + "/frame.bin";
  float values[12];
  // Multiples of a half, 0.5 to 6.0, are exact in a float, so the checks below can use EXPECT_EQ.
  for (int i = 0; i < 12; ++i) values[i] = static_cast<float>(i + 1) * 0.5f;
  // The temporary stream closes at the end of this statement, so the bytes are written before the
  // reader opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values), sizeof values);

  BinaryReader reader;
  ASSERT_TRUE(reader.open(EngineString(path.c_str())));
  Position p{};
  // Marker values that show whether read touches w.
  p.rot.s.w = 7;
  p.o.w = 8;
  p.read(reader);
  EXPECT_TRUE(reader.isOk());
  EXPECT_EQ(p.rot.s.x, 0.5f);
  EXPECT_EQ(p.rot.s.z, 1.5f);
  // The fourth float in the file goes to f.x, not s.w.
  EXPECT_EQ(p.rot.f.x, 2.0f);
  EXPECT_EQ(p.rot.u.z, 4.5f);
  EXPECT_EQ(p.o.x, 5.0f);
  EXPECT_EQ(p.o.z, 6.0f);
  EXPECT_EQ(p.rot.s.w, 7.0f);
  EXPECT_EQ(p.o.w, 8.0f);
}

}  // namespace
