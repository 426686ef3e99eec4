// Position register operations: scales (multiplier, the factor 100, whole
// degrees), rounding (an exact half goes down), rotations, angle readers,
// distances, and register refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Three scales are at work. Reads multiply by the multiplier: 0.125 * 100 = 12.5 gives 12, and
// -12.5 gives -13. Sets divide by it: 250 at multiplier 1000 is 0.25. Moves divide by 100 in any
// case: 250 at multiplier 1000 still adds 2.5 to 1.0. These frames have unrotated axes, so the
// last operand of a move, which picks own or world axes, makes no difference to the results.
TEST(PositionOps, ComponentsCrossWithTheirScales) {
  struct Case {
    int32_t multiplier;
    float ox;
    std::vector<int64_t> statement;  // on P[1]; reads go to r0
    const char* state;
  };
  const Case cases[] = {
      // round: an exact half goes down.
      {100, 0.125f, {op::position_get_x, H::reg(0), 1}, "r0=12"},
      {100, -0.125f, {op::position_get_x, H::reg(0), 1}, "r0=-13"},
      {1000, 1.5f, {op::position_get_x, H::reg(0), 1}, "r0=1500"},
      // Moves are in hundredths whatever the multiplier.
      {1000, 1.0f, {op::position_move_x, 1, 250, 1}, "p1=o(3.5,0,0) s(1,0,0) f(0,1,0) u(0,0,1)"},
      {100, 1.0f, {op::position_move_y, 1, -50, 0}, "p1=o(1,-0.5,0) s(1,0,0) f(0,1,0) u(0,0,1)"},
      {100, 1.0f, {op::position_move_z, 1, 300, 0}, "p1=o(1,0,3) s(1,0,0) f(0,1,0) u(0,0,1)"},
      // Sets use the multiplier.
      {1000, 1.0f, {op::position_set_x, 1, 250}, "p1=o(0.25,0,0) s(1,0,0) f(0,1,0) u(0,0,1)"},
      {100, 1.0f, {op::position_set_z, 1, -150}, "p1=o(1,0,-1.5) s(1,0,0) f(0,1,0) u(0,0,1)"},
      {100, 1.0f, {op::position_set_scale_y, 1, 250}, "p1=o(1,0,0) s(1,0,0) f(0,2.5,0) u(0,0,1)"},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    gFixedPointMultiplier = c.multiplier;
    gPositionRegisters[1] = frameAt(c.ox, 0.0f, 0.0f);
    EXPECT_TRUE(h.runText(H::text({c.statement})));
    const std::string state = H::state();
    // Reads leave P[1] as it was; show only what the case names.
    const std::string shown =
        state.rfind("r0=", 0) == 0 ? state.substr(0, state.find(' ')) : state;
    EXPECT_EQ(shown, c.state) << opcodeName(static_cast<int32_t>(c.statement[0])) << " " << c.ox;
  }
}

TEST(PositionOps, ScaleReadersReadTheDiagonal) {
  ScriptHarness h;
  Position& p = gPositionRegisters[4];
  p = gIdentityFrame;
  p.rot.s.x = 0.5f;
  // The reader returns the signed diagonal entry, -200, where the length of the axis would give
  // 200.
  p.rot.f.y = -2.0f;
  p.rot.u.z = 0.125f;
  EXPECT_TRUE(h.runText(H::text({{op::position_get_scale_x, H::reg(0), 4},
                                 {op::position_get_scale_y, H::reg(1), 4},
                                 {op::position_get_scale_z, H::reg(2), 4}})));
  EXPECT_EQ(gRegisters[0], 50);
  EXPECT_EQ(gRegisters[1], -200);
  EXPECT_EQ(gRegisters[2], 12);
}

// Readers answer in whole degrees whatever the multiplier, so a quarter turn reads 90 and not
// 9000. Negative turns come back as positive angles: -90 reads 270. The plain rotations take whole
// degrees, while the fixed-point ones divide by the multiplier first, so 4500 at 100 turns by 45
// degrees.
TEST(PositionOps, AngleReaders) {
  struct Case {
    std::vector<std::vector<int64_t>> before;  // statements on P[1] (an identity frame)
    int32_t reader;
    int64_t degrees;
  };
  const Case cases[] = {
      {{}, op::position_get_rotation_around_z, 0},
      {{{op::position_rotate_z, 1, 90, 0}}, op::position_get_rotation_around_z, 90},
      {{{op::position_rotate_z, 1, -90, 0}}, op::position_get_rotation_around_z, 270},
      {{{op::position_rotate_z, 1, 45, 1}}, op::position_get_rotation_around_z, 45},
      {{}, op::position_get_rotation_around_x, 0},
      {{{op::position_rotate_x, 1, 90, 0}}, op::position_get_rotation_around_x, 90},
      {{{op::position_rotate_x, 1, 30, 0}}, op::position_get_rotation_around_x, 30},
      {{}, op::position_get_rotation_around_y, 0},
      {{{op::position_rotate_y, 1, 20, 0}}, op::position_get_rotation_around_y, 20},
      // 0.9 degrees at multiplier 100 reads as 1 whole degree.
      {{{op::position_rotate_z_fixed_point, 1, 90, 0}}, op::position_get_rotation_around_z, 1},
      {{{op::position_rotate_z_fixed_point, 1, 9000, 0}}, op::position_get_rotation_around_z, 90},
      {{{op::position_rotate_x_fixed_point, 1, 4500, 0}}, op::position_get_rotation_around_x, 45},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    gPositionRegisters[1] = gIdentityFrame;
    // Each statement is a run of its own; the turned frame reaches the reader because position
    // registers keep their contents between runs.
    for (const std::vector<int64_t>& s : c.before) EXPECT_TRUE(h.runText(H::text({s})));
    EXPECT_TRUE(h.runText(H::text({{c.reader, H::reg(0), 1}})));
    EXPECT_EQ(gRegisters[0], c.degrees) << opcodeName(c.reader) << " after " << c.before.size();
  }
}

TEST(PositionOps, RotationsTurnTheAxes) {
  ScriptHarness h;
  // 90 degrees about the own u axis: s turns to where f was, f to -s.
  gPositionRegisters[2] = frameAt(1.0f, 2.0f, 3.0f);
  EXPECT_TRUE(h.runText(H::text({{op::position_rotate_z, 2, 90, 0}})));
  const Position& p = gPositionRegisters[2];
  // The axes are compared with a tolerance because the sine and cosine of 90 degrees are not exact
  // in float. The origin can be compared exactly, since a rotation leaves it untouched.
  EXPECT_NEAR(p.rot.s.y, 1.0f, 1e-6f);
  EXPECT_NEAR(p.rot.f.x, -1.0f, 1e-6f);
  EXPECT_NEAR(p.rot.u.z, 1.0f, 1e-6f);
  EXPECT_EQ(p.o.x, 1.0f);  // the origin does not move
  EXPECT_EQ(p.o.z, 3.0f);
  // About the world X axis by 90 degrees: f (0,1,0) turns to (0,0,1).
  gPositionRegisters[3] = gIdentityFrame;
  // The last operand 1 turns about the world axis instead of the frame's own. The u axis follows f
  // round, from (0,0,1) to (0,-1,0).
  EXPECT_TRUE(h.runText(H::text({{op::position_rotate_x, 3, 90, 1}})));
  EXPECT_NEAR(gPositionRegisters[3].rot.f.z, 1.0f, 1e-6f);
  EXPECT_NEAR(gPositionRegisters[3].rot.u.y, -1.0f, 1e-6f);
}

TEST(PositionOps, LocalMovesFollowTheAxesAsStored) {
  ScriptHarness h;
  Position& p = gPositionRegisters[5];
  p = gIdentityFrame;
  p.rot.f.x = 2.0f;  // not normalised: the move uses it as it is
  p.rot.f.y = 0.0f;
  EXPECT_TRUE(h.runText(H::text({{op::position_move_y, 5, 150, 0}})));
  // The move is 150 / 100 = 1.5 along f = (2,0,0), which gives 3.0; a normalised axis would give
  // 1.5.
  EXPECT_EQ(p.o.x, 3.0f);
  EXPECT_EQ(p.o.y, 0.0f);
}

TEST(PositionOps, DistancesAndNormalising) {
  struct Case {
    int32_t opcode;
    Vector3 a;
    Vector3 b;
    int64_t result;
  };
  // Distances are cut off, not rounded: 1.239 * 100 = 123.9 gives 123. Squared distances are
  // multiplied by the multiplier once, not squared with it: 3 and 4 give 25, then 2500. The height
  // version ignores x and y, so 1.5 and -0.5 give 2 squared, 4, then 400.
  const Case cases[] = {
      {op::get_distance_between_positions, {1.239f, 0, 0}, {0, 0, 0}, 123},
      {op::get_distance_between_positions_in_units, {1.239f, 0, 0}, {0, 0, 0}, 1},
      {op::get_distance_between_positions, {0, 3, 0}, {0, 0, 4}, 500},
      {op::get_sq_distance_between_positions, {0, 3, 0}, {0, 0, 4}, 2500},
      {op::get_sq_distance_between_positions_in_units, {0, 3, 0}, {0, 0, 4}, 25},
      {op::get_sq_distance_between_position_heights, {9, 9, 1.5f}, {0, 0, -0.5f}, 400},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    gPositionRegisters[1] = frameAt(c.a.x, c.a.y, c.a.z);
    gPositionRegisters[2] = frameAt(c.b.x, c.b.y, c.b.z);
    EXPECT_TRUE(h.runText(H::text({{c.opcode, H::reg(0), 1, 2}})));
    EXPECT_EQ(gRegisters[0], c.result) << opcodeName(c.opcode);
  }

  ScriptHarness h;
  gPositionRegisters[1] = frameAt(3, 4, 0);
  // A zero origin has no direction to keep. The result is length 0, and the origin is set to
  // (0,1,0) instead of being divided by zero.
  gPositionRegisters[2] = Position();
  EXPECT_TRUE(h.runText(H::text({{op::position_normalize_origin, H::reg(0), 1},
                                 {op::position_normalize_origin, H::reg(1), 2}})));
  // The register receives the length from before the origin was normalised: 5.0 at multiplier 100.
  EXPECT_EQ(gRegisters[0], 500);
  EXPECT_EQ(gRegisters[1], 0);
  EXPECT_FLOAT_EQ(gPositionRegisters[1].o.x, 0.6f);
  EXPECT_FLOAT_EQ(gPositionRegisters[1].o.y, 0.8f);
  EXPECT_EQ(gPositionRegisters[1].o.z, 0.0f);
  EXPECT_EQ(gPositionRegisters[2].o.y, 1.0f);
  EXPECT_EQ(gPositionRegisters[2].o.x, 0.0f);
}

TEST(PositionOps, BehindAndHeading) {
  struct Case {
    Vector3 a;  // P[1]'s origin; P[2] is the identity frame (forward +y)
    bool behind;
  };
  // Behind means strictly on the negative side of the forward axis, so a point straight to the
  // side or at the same place does not count.
  const Case cases[] = {{{0, -1, 0}, true}, {{0, 1, 0}, false}, {{5, 0, 0}, false}, {{0, 0, 0}, false}};
  for (const Case& c : cases) {
    ScriptHarness h;
    gPositionRegisters[1] = frameAt(c.a.x, c.a.y, c.a.z);
    gPositionRegisters[2] = gIdentityFrame;
    // The condition takes no result register; its answer is what the run returns.
    EXPECT_EQ(h.runText(H::text({{op::position_is_behind_position, 1, 2}})), c.behind) << c.a.y;
  }
  // The heading of P[3]'s forward axis seen from P[2], in degrees times the
  // multiplier: P[3] turned 90 degrees to the left gives 9000.
  ScriptHarness h;
  gPositionRegisters[2] = gIdentityFrame;
  // The offset (4,4,0) lies 45 degrees to the right of P[2]'s forward axis, so 9000 can only come
  // from the direction P[3] faces and not from where it stands.
  gPositionRegisters[3] = frameAt(4, 4, 0);
  EXPECT_TRUE(h.runText(H::text({{op::position_rotate_z, 3, 90, 0},
                                 {op::position_get_heading_to, H::reg(0), 2, 3}})));
  EXPECT_EQ(gRegisters[0], 9000);
}

TEST(PositionOps, CopiesAndFrames) {
  ScriptHarness h;
  gPositionRegisters[1] = frameAt(1, 2, 3);
  // Without a rotation, going to local coordinates and back would be a plain subtraction and
  // addition, and a mistake in handling the axes would not show.
  gPositionRegisters[1].rot.rotateZ(0.5f);
  gPositionRegisters[2] = frameAt(7, 8, 9);
  // Order matters here: P[4] is initialised before it receives an origin, which gives it unrotated
  // axes, and P[6] must hold the local position before the last statement converts it back.
  EXPECT_TRUE(h.runText(H::text({{op::copy_position, 3, 1},
                                 {op::init_position, 4},
                                 {op::position_copy_origin, 4, 2},
                                 {op::position_copy_rotation, 5, 1},
                                 {op::position_transform_position_to_local, 6, 1, 2},
                                 {op::position_transform_position_to_parent, 7, 1, 6}})));
  EXPECT_TRUE(gPositionRegisters[3].equals(gPositionRegisters[1]));
  EXPECT_TRUE(gPositionRegisters[4].equals(frameAt(7, 8, 9)));
  EXPECT_EQ(gPositionRegisters[5].o.x, 0.0f);  // the origin stays
  EXPECT_EQ(gPositionRegisters[5].rot.s.y, gPositionRegisters[1].rot.s.y);
  // Into P[1]'s local coordinates and back gives P[2] again.
  for (float Vector3::*axis : {&Vector3::x, &Vector3::y, &Vector3::z}) {
    // The tolerance covers the float rounding gathered over the two transforms.
    EXPECT_NEAR(gPositionRegisters[7].o.*axis, gPositionRegisters[2].o.*axis, 1e-5f);
  }
}

TEST(PositionOps, RefusedRegisters) {
  struct Case {
    std::vector<int64_t> statement;
    bool result;
    const char* state;  // r0 starts at 5
  };
  // Valid registers end at 127. A refused copy, set or read still lets the run succeed, but a
  // refused condition makes it false. Results differ too: the height distance stores 0, which
  // empties the state text, while the other distance and position_get_x leave r0 at 5.
  const Case cases[] = {
      {{op::copy_position, 128, 1}, true, "r0=5"},
      {{op::copy_position, 1, -1}, true, "r0=5"},
      {{op::position_is_behind_position, 128, 1}, false, "r0=5"},
      {{op::position_is_behind_position, 1, 128}, false, "r0=5"},
      {{op::get_sq_distance_between_position_heights, H::reg(0), 128, 1}, true, ""},
      {{op::get_sq_distance_between_position_heights, H::reg(0), 1, 128}, true, ""},
      {{op::get_distance_between_positions, H::reg(0), 1, 128}, true, "r0=5"},
      {{op::position_get_x, H::reg(0), 200}, true, "r0=5"},
      {{op::position_set_x, 128, 5}, true, "r0=5"},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    gRegisters[0] = 5;
    EXPECT_EQ(h.runText(H::text({c.statement})), c.result) << c.statement[0];
    EXPECT_EQ(H::state(), c.state) << c.statement[0];
    // Searching backwards from position 0 matches only at the start, so the register error has to
    // be the first thing printed.
    EXPECT_EQ(h.console().rfind("SCRIPT ERROR: Invalid Register ID: ", 0), 0u) << c.statement[0];
  }
  ScriptHarness h;
  EXPECT_TRUE(h.runText(H::text({{op::copy_position, 128, 1}})));
  // Only the text up to the first line break is compared, because more output may follow the
  // message.
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')), "SCRIPT ERROR: Invalid Register ID: 128");
}

TEST(PositionOps, StatementsThatDoNothing) {
  for (int32_t opcode : {op::no_effect_750, op::no_effect_751}) {
    ScriptHarness h;
    // The operands 1 and 2 are accepted, and the run has to succeed without changing any register.
    EXPECT_TRUE(h.runText(H::text({{opcode, 1, 2}})));
    EXPECT_EQ(H::state(), "");
  }
}

TEST(PositionOps, SweepOfTheFamily) {
  ScriptHarness h;
  EXPECT_EQ(H::sweepFamily("position registers"), 40);
}

}  // namespace
