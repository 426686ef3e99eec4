// Scene prop kinds: hit points, the body name rules with their one warning
// per missing name, the bounding sphere and the triggers on the mission
// clock.
#include <gtest/gtest.h>

#include <cmath>

#include "base/clocks.h"
#include "module/record_fixture.h"
#include "module/scene_prop_kind.h"
#include "scene/resource.h"

namespace {

using record_test::RecordTest;

class ScenePropKindTest : public RecordTest {};

TEST_F(ScenePropKindTest, HitPointsBodiesAndTriggers) {
  // Each trigger or sphere expectation below goes back to these numbers. bo_box has two unit
  // spheres at x 0 and x 4, so its box spans x -1 to 5 and y and z -1 to 1.
  record_test::registerBodies(
      "body bo_ball sphere 0.5 1 2 3 0\n"
      "body bo_box composite 2\n"
      "part sphere 1 0 0 0 0\n"
      "part sphere 1 4 0 0 0\n");
  // Set before the load because the load stamps each trigger timer with the mission clock's
  // present value; line order matters for the 777 expected below.
  gGameClocks[kMissionClock] = 777;
  module_.write("scene_props.txt",
                "scene_propsfile version 1\n6\n"
                "spr_a 7 0 mesh bo_ball 0\n"
                "spr_b 0 250 mesh bo_box 1\n -40.0 1 2133 2 5 0\n"
                "spr_none 0 1 mesh none 0\n"
                "spr_zero 0 1 mesh 0 0\n"
                "spr_x 0 1 mesh x 0\n"
                "spr_last 18446744073709551615 -3 mesh bo_ball 0\n");
  loadScenePropKinds();
  ASSERT_EQ(gScenePropKinds.size(), 6u);
  const ScenePropKind& a = gScenePropKinds[0];
  EXPECT_EQ(a.id, "spr_a");
  EXPECT_EQ(a.flags, 7u);
  // The record gives 0 hit points, which loads as 100. Other values are kept as written, 250 and
  // even -3.
  EXPECT_EQ(a.hitPoints, 100);
  EXPECT_EQ(a.body, gResourceManager.findBody(EngineString("bo_ball")));
  EXPECT_FLOAT_EQ(a.centre[0], 1.0f);
  EXPECT_FLOAT_EQ(a.centre[1], 2.0f);
  EXPECT_FLOAT_EQ(a.centre[2], 3.0f);
  // From the centre to the box corner (0.5, 0.5, 0.5).
  EXPECT_NEAR(a.radius, 0.8660254f, 1e-5f);

  const ScenePropKind& b = gScenePropKinds[1];
  EXPECT_EQ(b.hitPoints, 250);
  // The centre is the middle of the box, (-1 + 5) / 2 = 2, and the radius reaches its corner: half
  // sizes 3, 1 and 1 give the root of 11.
  EXPECT_FLOAT_EQ(b.centre[0], 2.0f);
  EXPECT_NEAR(b.radius, std::sqrt(9.0f + 1.0f + 1.0f), 1e-5f);
  ASSERT_EQ(b.triggers.count(), 1);
  EXPECT_EQ(b.triggers.clock(), kMissionClock);
  EXPECT_EQ(b.triggers.at(0).timer.clock, kMissionClock);
  EXPECT_EQ(b.triggers.at(0).timer.stamp, 777);
  EXPECT_EQ(b.triggers.at(0).body.name, "Scene Prop [1] spr_b Trigger [0]");
  EXPECT_EQ(b.triggers.at(0).interval, -40.0f);

  // The names none, 0 and x all mean no body: the pointer stays null, the radius falls back to 0.1
  // and no warning is logged.
  for (size_t i : {2u, 3u, 4u}) {
    EXPECT_EQ(gScenePropKinds[i].body, nullptr) << i;
    EXPECT_FLOAT_EQ(gScenePropKinds[i].radius, 0.1f) << i;
    EXPECT_EQ(gScenePropKinds[i].triggers.clock(), kMissionClock);
  }
  // The largest 64-bit value survives, so flags must be read as unsigned 64-bit.
  EXPECT_EQ(gScenePropKinds[5].flags, UINT64_MAX);
  EXPECT_EQ(gScenePropKinds[5].hitPoints, -3);
  EXPECT_EQ(log_.count("Failed to get body"), 0);
  // The clock is global, so it is put back for the tests that follow.
  gGameClocks[kMissionClock] = 0;
}

// Three records share one missing name. Each falls back to the first body registered, not the
// second, yet the warning is logged once.
TEST_F(ScenePropKindTest, MissingBodyWarnsOnceAndTakesTheFirstBody) {
  record_test::registerBodies("body bo_first sphere 2 0 0 0 0\nbody bo_second sphere 1 0 0 0 0\n");
  module_.write("scene_props.txt",
                "scene_propsfile version 1\n3\n"
                "spr_a 0 0 m bo_gone_for_props 0\n"
                "spr_b 0 0 m bo_gone_for_props 0\n"
                "spr_c 0 0 m bo_gone_for_props 0\n");
  loadScenePropKinds();
  ASSERT_EQ(gScenePropKinds.size(), 3u);
  for (const ScenePropKind& kind : gScenePropKinds) {
    EXPECT_EQ(kind.body, gResourceManager.findBody(EngineString("bo_first")));
    // A sphere of radius 2 has a box with half sizes 2, so the corner lies at the root of 4 + 4 +
    // 4 = 12.
    EXPECT_FLOAT_EQ(kind.radius, std::sqrt(12.0f));
  }
  EXPECT_EQ(log_.count("WARNING: Failed to get body bo_gone_for_props\n"), 1) << log_.text();
}

// With nothing registered there is no first body to fall back on, so the kind ends like one named
// none, but the warning is still logged.
TEST_F(ScenePropKindTest, MissingBodyWithNoBodyRegisteredHasNoBody) {
  module_.write("scene_props.txt", "scene_propsfile version 1\n1\nspr_a 0 0 m bo_nowhere_at_all 0\n");
  loadScenePropKinds();
  ASSERT_EQ(gScenePropKinds.size(), 1u);
  EXPECT_EQ(gScenePropKinds[0].body, nullptr);
  EXPECT_FLOAT_EQ(gScenePropKinds[0].radius, 0.1f);
  EXPECT_EQ(log_.count("WARNING: Failed to get body bo_nowhere_at_all\n"), 1);
}

}  // namespace
