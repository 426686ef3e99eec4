// Position origins as vectors: the look-at frame and its distance, ground
// alignment in the empty world (level ground, no face, height kept), length,
// dot and cross products.
#include <gtest/gtest.h>

#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Installs the operations and fixes the multiplier at 100, so a length of 1 reads as 100 in an
// integer register. The expected numbers in these tests depend on that.
struct VectorHarness : ScriptHarness {
  VectorHarness() {
    installMissionOperationFamilies();
    gFixedPointMultiplier = 100;
  }
};

void expectVector(const Vector3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-6f) << what;
  EXPECT_NEAR(v.y, y, 1e-6f) << what;
  EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

// The offset from register 2 to register 3 is (3, 4, 0), of length 5, stored as 500. Divided by 5
// it gives f = (0.6, 0.8, 0), and with u straight up, s = f x u = (0.8, -0.6, 0). The frame stands
// at the origin of register 2.
TEST(PositionVectorOps, LookAt) {
  VectorHarness h;
  gPositionRegisters[2] = frameAt(0, 0, 0);
  gPositionRegisters[3] = frameAt(3, 4, 0);
  EXPECT_TRUE(h.runText(H::text({{op::position_look_at, H::reg(0), 1, 2, 3}})));
  EXPECT_EQ(gRegisters[0], 500);
  const Position& p = gPositionRegisters[1];
  expectVector(p.rot.f, 0.6f, 0.8f, 0.0f, "f");
  expectVector(p.rot.s, 0.8f, -0.6f, 0.0f, "s");
  expectVector(p.rot.u, 0.0f, 0.0f, 1.0f, "u");
  expectVector(p.o, 0, 0, 0, "o");

  // Upwards: f follows d into the vertical.
  gPositionRegisters[3] = frameAt(1, 2, 5);
  gPositionRegisters[2] = frameAt(1, 2, 3);
  // The offset is now (0, 0, 2), hence 200. For this vertical case the test fixes f and the origin
  // and leaves s and u open.
  EXPECT_TRUE(h.runText(H::text({{op::position_look_at, H::reg(0), 1, 2, 3}})));
  EXPECT_EQ(gRegisters[0], 200);
  expectVector(gPositionRegisters[1].rot.f, 0, 0, 1, "f up");
  expectVector(gPositionRegisters[1].o, 1, 2, 3, "o up");

  // Equal origins: the identity frame at o(b), distance 0.
  gPositionRegisters[1] = frameAt(9, 9, 9);
  // The old rotation and the 77 in register 0 are there to be overwritten: leaving either in place
  // would fail the checks below.
  gPositionRegisters[1].rot.rotateZ(1.0f);
  gPositionRegisters[2] = frameAt(5, 6, 7);
  gPositionRegisters[3] = frameAt(5, 6, 7);
  gRegisters[0] = 77;
  EXPECT_TRUE(h.runText(H::text({{op::position_look_at, H::reg(0), 1, 2, 3}})));
  EXPECT_EQ(gRegisters[0], 0);
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(5, 6, 7)));
  EXPECT_EQ(h.console(), "");
}

TEST(PositionVectorOps, AlignToLevelGroundInTheEmptyWorld) {
  Mission mission;
  Mission* const saved = gMission;
  for (Mission* m : {static_cast<Mission*>(nullptr), &mission}) {
    // A new harness for each pass, so the empty console at the end speaks for this mission alone.
    VectorHarness h;
    gMission = m;
    // Up along the ground normal, right-handed: f = u x s.
    gPositionRegisters[1] = frameAt(1, 2, 3);
    gPositionRegisters[1].rot.rotateZ(0.7f);
    gPositionRegisters[1].rot.rotateX(0.3f);
    // The last two operands choose the axis laid along the normal: 0, 1 takes u and 1, 0 takes f.
    // With s = (1, 0, 0) and u = (0, 0, 1), u x s is (0, 1, 0), so the turn made above is gone and
    // the identity rotation remains.
    EXPECT_TRUE(h.runText(H::text({{op::position_align_to_ground, 1, 0, 1}})));
    EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(1, 2, 3)));
    // Forward along the normal.
    EXPECT_TRUE(h.runText(H::text({{op::position_align_to_ground, 1, 1, 0}})));
    const Rotation& r = gPositionRegisters[1].rot;
    expectVector(r.f, 0, 0, 1, "f");
    expectVector(r.s, 0, 1, 0, "s");
    expectVector(r.u, 1, 0, 0, "u");
    expectVector(r.f.cross(r.u), r.s.x, r.s.y, r.s.z, "right-handed");
    expectVector(gPositionRegisters[1].o, 1, 2, 3, "o");
    EXPECT_EQ(h.console(), "");
  }
  gMission = saved;
}

TEST(PositionVectorOps, LengthDotCross) {
  VectorHarness h;
  gPositionRegisters[1] = frameAt(0, 3, 4);
  gPositionRegisters[2] = frameAt(1, 2, 3);
  gPositionRegisters[3] = frameAt(4, 5, 6);
  gPositionRegisters[4] = frameAt(1, 0, 0);
  gPositionRegisters[5] = frameAt(0, 1, 0);
  gPositionRegisters[6] = frameAt(7, 7, 7);
  gPositionRegisters[6].rot.rotateZ(0.5f);
  // A copy, not a reference, because the register itself is written before the comparison.
  const Rotation kept = gPositionRegisters[6].rot;
  EXPECT_TRUE(h.runText(H::text({{op::position_origin_length, H::reg(0), 1},
                                 {op::position_origin_dot, H::reg(1), 2, 3},
                                 {op::position_origin_cross, 6, 4, 5}})));
  // The length of (0, 3, 4) is 5, and the dot product is 4 + 10 + 18 = 32. Both are multiplied by
  // 100 once, which makes 500 and 3200.
  EXPECT_EQ(gRegisters[0], 500);
  EXPECT_EQ(gRegisters[1], 3200);
  expectVector(gPositionRegisters[6].o, 0, 0, 1, "cross");
  expectVector(gPositionRegisters[6].rot.f, kept.f.x, kept.f.y, kept.f.z, "rotation kept");
  // The register may be one of its own operands.
  gPositionRegisters[7] = frameAt(1, 0, 0);
  // Both operands must be read before the result is written. z is 1 * 1 - 0 * 0 = 1; if the new x
  // of 0 were stored first, z would come out as 0.
  EXPECT_TRUE(h.runText(H::text({{op::position_origin_cross, 7, 7, 5}})));
  expectVector(gPositionRegisters[7].o, 0, 0, 1, "aliased cross");
}

// The bad register is the last operand, yet neither the distance nor the target frame is written:
// the registers are checked before the first store.
TEST(PositionVectorOps, RefusedRegistersChangeNothing) {
  VectorHarness h;
  gRegisters[0] = 9;
  gPositionRegisters[1] = frameAt(1, 2, 3);
  EXPECT_TRUE(h.runText(H::text({{op::position_look_at, H::reg(0), 1, 2, 128}})));
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(gRegisters[0], 9);
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(1, 2, 3)));
}

TEST(PositionVectorOps, Sweep) {
  VectorHarness h;
  EXPECT_EQ(ScriptHarness::sweepFamily("position vectors"), 5);
}

}  // namespace
