#include "base/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "base/position.h"

namespace {

constexpr float kPi = 3.14159265f;

Rotation makeRotation(Vector3 s, Vector3 f, Vector3 u) {
  Rotation r{};
  r.s = s;
  r.f = f;
  r.u = u;
  return r;
}

void expectNear(const Vector3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-6f) << what;
  EXPECT_NEAR(v.y, y, 1e-6f) << what;
  EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

// A rotation with no zero entries, so that every row takes part.
Rotation skewed() {
  Rotation r = makeRotation({0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f});
  r.s.w = 11;
  r.f.w = 12;
  r.u.w = 13;
  return r;
}

bool sameRows(const Rotation& a, const Rotation& b) {
  return a.s.x == b.s.x && a.s.y == b.s.y && a.s.z == b.s.z && a.f.x == b.f.x &&
         a.f.y == b.f.y && a.f.z == b.f.z && a.u.x == b.u.x && a.u.y == b.u.y && a.u.z == b.u.z;
}

TEST(Rotation, TurnsByZeroKeepRowsExactly) {
  using Turn = void (Rotation::*)(float);
  const Turn turns[] = {&Rotation::rotateX,      &Rotation::rotateY,      &Rotation::rotateZ,
                        &Rotation::rotateWorldX, &Rotation::rotateWorldY, &Rotation::rotateWorldZ};
  for (Turn turn : turns) {
    Rotation r = skewed();
    (r.*turn)(0.0f);
    EXPECT_TRUE(sameRows(r, skewed()));
  }
}

TEST(Rotation, LocalTurnsByQuarterTurnMoveTheRightRows) {
  // rotateX: f <- f c + u n, u <- u c - f n.
  Rotation x = gIdentityFrame.rot;
  x.rotateX(kPi / 2);
  expectNear(x.s, 1, 0, 0, "x.s");
  expectNear(x.f, 0, 0, 1, "x.f");
  expectNear(x.u, 0, -1, 0, "x.u");

  // rotateY: s <- s c - u n, u <- s n + u c.
  Rotation y = gIdentityFrame.rot;
  y.rotateY(kPi / 2);
  expectNear(y.s, 0, 0, -1, "y.s");
  expectNear(y.f, 0, 1, 0, "y.f");
  expectNear(y.u, 1, 0, 0, "y.u");

  // rotateZ: s <- s c + f n, f <- f c - s n.
  Rotation z = gIdentityFrame.rot;
  z.rotateZ(kPi / 2);
  expectNear(z.s, 0, 1, 0, "z.s");
  expectNear(z.f, -1, 0, 0, "z.f");
  expectNear(z.u, 0, 0, 1, "z.u");
}

TEST(Rotation, LocalTurnsFollowTheFrameWorldTurnsDoNot) {
  // Tilt the frame first so that its own z axis differs from the world's.
  Rotation base = gIdentityFrame.rot;
  base.rotateX(kPi / 2);  // u now points to world -y

  Rotation local = base;
  local.rotateZ(kPi / 2);  // about u: s and f turn, u stays (0, -1, 0)
  expectNear(local.u, 0, -1, 0, "local.u");
  expectNear(local.s, 0, 0, 1, "local.s");

  Rotation world = base;
  world.rotateWorldZ(kPi / 2);  // about world z: every row turns
  expectNear(world.s, 0, 1, 0, "world.s");
  expectNear(world.f, 0, 0, 1, "world.f");
  expectNear(world.u, 1, 0, 0, "world.u");

  Rotation wx = gIdentityFrame.rot;
  wx.rotateWorldX(kPi / 2);
  expectNear(wx.f, 0, 0, 1, "wx.f");
  expectNear(wx.u, 0, -1, 0, "wx.u");

  Rotation wy = gIdentityFrame.rot;
  wy.rotateWorldY(kPi / 2);
  expectNear(wy.s, 0, 0, -1, "wy.s");
  expectNear(wy.u, 1, 0, 0, "wy.u");
}

TEST(Rotation, OrthonormalizeKeepsForwardAndFallsBackOnDegenerateRows) {
  Rotation r = makeRotation({0, 0, 0}, {0, 0, 0}, {0, 0, 1});
  r.orthonormalize();
  expectNear(r.f, 0, 1, 0, "f");
  expectNear(r.s, 1, 0, 0, "s");
  expectNear(r.u, 0, 0, 1, "u");

  // A u parallel to f makes s fall back to (0, 1, 0); u = s x f is then 0.
  Rotation p = makeRotation({1, 0, 0}, {0, 2, 0}, {0, 5, 0});
  p.orthonormalize();
  expectNear(p.f, 0, 1, 0, "p.f");
  expectNear(p.s, 0, 1, 0, "p.s");
  expectNear(p.u, 0, 0, 0, "p.u");

  // A skewed frame: f keeps its direction, the rows become orthonormal.
  Rotation k = makeRotation({3, 1, 0}, {0, 2, 0}, {0, 1, 1});
  k.orthonormalize();
  expectNear(k.f, 0, 1, 0, "k.f");
  expectNear(k.s, 1, 0, 0, "k.s");
  expectNear(k.u, 0, 0, 1, "k.u");
}

TEST(Rotation, RecomputeRowsAndNormalizeAxes) {
  Rotation r = makeRotation({9, 9, 9}, {0, 3, 0}, {0, 0, 2});
  r.recomputeS();
  expectNear(r.s, 1, 0, 0, "s");
  r.f = Vector3{5, 5, 5};
  r.recomputeF();
  expectNear(r.f, 0, 1, 0, "f");
  r.u = Vector3{0, 0, 0};
  r.recomputeU();
  expectNear(r.u, 0, 0, 1, "u");

  Rotation degenerate = makeRotation({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
  degenerate.recomputeS();
  expectNear(degenerate.s, 0, 1, 0, "parallel rows give the fall-back");

  Rotation n = makeRotation({2, 0, 0}, {0, 0, 0}, {0, 0, -3});
  n.normalizeAxes();
  expectNear(n.s, 1, 0, 0, "n.s");
  expectNear(n.f, 0, 1, 0, "n.f");
  expectNear(n.u, 0, 0, -1, "n.u");
}

TEST(Rotation, MultiplyComposesAndAlwaysZeroesTheOrigin) {
  Rotation a = gIdentityFrame.rot;
  a.rotateZ(kPi / 2);
  Rotation b = gIdentityFrame.rot;
  b.rotateX(kPi / 2);
  Position p = a.multiply(b);
  // Each row r of b becomes r.x a.s + r.y a.f + r.z a.u.
  expectNear(p.rot.s, 0, 1, 0, "s");
  expectNear(p.rot.f, 0, 0, 1, "f");
  expectNear(p.rot.u, 1, 0, 0, "u");
  EXPECT_EQ(p.o.x, 0.0f);
  EXPECT_EQ(p.o.y, 0.0f);
  EXPECT_EQ(p.o.z, 0.0f);

  Rotation id;
  id.setIdentity();
  EXPECT_TRUE(sameRows(id, gIdentityFrame.rot));
  Rotation copy{};
  copy.assign(skewed());
  EXPECT_TRUE(sameRows(copy, skewed()));
}

TEST(Rotation, ToQuaternionTakesEachCase) {
  struct Case {
    const char* name;
    Rotation rot;
    Quaternion q;  // (w, x, y, z)
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"identity", gIdentityFrame.rot, {1, 0, 0, 0}},
      // Half turn about z: trace -1, s.x < u.z, f.y < u.z: case 4.
      {"half turn z", makeRotation({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), {0, 0, 0, 1}},
      // Half turn about x: case 2.
      {"half turn x", makeRotation({1, 0, 0}, {0, -1, 0}, {0, 0, -1}), {0, 1, 0, 0}},
      // Half turn about y: case 3.
      {"half turn y", makeRotation({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, 0, 1, 0}},
      // Quarter turn about z (s = (0,1,0), f = (-1,0,0)): case 1.
      {"quarter turn z", makeRotation({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {h, 0, 0, h}},
      // All diagonals equal and the trace not positive: ties go to case 2
      // (r = sqrt(2), so x = sqrt(0.5)).
      {"tie", makeRotation({-1, 0, 0}, {0, -1, 0}, {0, 0, -1}), {0, h, 0, 0}},
      // A zero matrix: r = 1 in case 2, nothing divides by zero.
      {"zero", makeRotation({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), {0, 0.5f, 0, 0}},
  };
  for (const auto& c : cases) {
    Quaternion q = c.rot.toQuaternion();
    EXPECT_NEAR(q.w, c.q.w, 1e-6f) << c.name;
    EXPECT_NEAR(q.x, c.q.x, 1e-6f) << c.name;
    EXPECT_NEAR(q.y, c.q.y, 1e-6f) << c.name;
    EXPECT_NEAR(q.z, c.q.z, 1e-6f) << c.name;
  }
}

// The rows of a rotation are the images of the local axes, so the
// quaternion must rebuild them: row s = R e_x, f = R e_y, u = R e_z.
TEST(Rotation, ToQuaternionRebuildsWellFormedRotationsInEveryCase) {
  struct Turn {
    float x, y, z;  // applied as rotateX, rotateY, rotateZ in this order
  };
  const Turn turns[] = {
      {0.3f, 0.2f, 0.1f}, {3.0f, 0.1f, 0.0f}, {0.1f, 3.0f, 0.0f}, {0.0f, 0.1f, 3.0f},
      {2.5f, 2.0f, 1.0f}, {-2.9f, 0.2f, -0.3f}, {0.0f, -3.1f, 0.1f}, {1.0f, -1.0f, 2.9f},
  };
  for (const Turn& t : turns) {
    Rotation r = gIdentityFrame.rot;
    r.rotateX(t.x);
    r.rotateY(t.y);
    r.rotateZ(t.z);
    Quaternion q = r.toQuaternion();
    float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    EXPECT_NEAR(norm, 1.0f, 1e-5f);
    float w = q.w, x = q.x, y = q.y, z = q.z;
    // Columns of the standard rotation matrix of q.
    Vector3 s{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    Vector3 f{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    Vector3 u{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    for (auto [got, want] : {std::pair{s, Vector3(r.s)}, std::pair{f, Vector3(r.f)},
                             std::pair{u, Vector3(r.u)}}) {
      EXPECT_NEAR(got.x, want.x, 1e-5f) << t.x << " " << t.y << " " << t.z;
      EXPECT_NEAR(got.y, want.y, 1e-5f) << t.x << " " << t.y << " " << t.z;
      EXPECT_NEAR(got.z, want.z, 1e-5f) << t.x << " " << t.y << " " << t.z;
    }
  }
}

}  // namespace
