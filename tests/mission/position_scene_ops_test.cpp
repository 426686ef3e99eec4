// The position operations on the game's spawn frame and the mission's
// scene, in the empty world: no game, or a mission without a scene
// collision.
#include <gtest/gtest.h>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Without a game the operation succeeds and leaves the register as it was, so the register is
// preset to a frame that an unwanted write would change.
TEST(PositionSceneOps, SpawnFrameOnlyWithAGame) {
  ScriptHarness h;
  installMissionOperationFamilies();
  gPositionRegisters[1] = frameAt(1, 2, 3);
  Game* const saved = gGame;
  gGame = nullptr;
  EXPECT_TRUE(h.runText(H::text({{op::get_spawn_position, 1}})));
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(1, 2, 3)));

  Game game;
  game.setSceneFrame(frameAt(10, 20, 30));
  gGame = &game;
  EXPECT_TRUE(h.runText(H::text({{op::get_spawn_position, 1}})));
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(10, 20, 30)));
  EXPECT_TRUE(h.runText(H::text({{op::get_spawn_position, 128}})));
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')), "SCRIPT ERROR: Invalid Register ID: 128");
  // game is a local object, so gGame must be put back before it goes out of scope.
  gGame = saved;
}

TEST(PositionSceneOps, EmptyWorldScene) {
  // With and without a mission object: neither has a scene collision.
  Mission mission;
  Mission* const saved = gMission;
  for (Mission* m : {static_cast<Mission*>(nullptr), &mission}) {
    ScriptHarness h;
    installMissionOperationFamilies();
    gMission = m;
    gFixedPointMultiplier = 100;
    // The ground of the empty world lies at z 0 and distances are signed: 2.5 * 100 gives 250 for
    // register 1, and -1.25 * 100 gives -125 for register 2.
    gPositionRegisters[1] = frameAt(5, 5, 2.5f);
    gPositionRegisters[2] = frameAt(-5, 5, -1.25f);
    // The line-of-sight test leads the block. The true result shows that it passes with nothing in
    // the way.
    EXPECT_TRUE(h.runText(H::text({{op::position_has_line_of_sight_to, 1, 2},
                                   {op::position_set_z_to_ground_level, 1},
                                   {op::position_get_distance_to_terrain, H::reg(0), 1},
                                   {op::position_get_distance_to_ground_level, H::reg(1), 2}})));
    EXPECT_EQ(gPositionRegisters[1].o.z, 2.5f);  // 791 changes nothing
    EXPECT_EQ(gRegisters[0], 250);
    EXPECT_EQ(gRegisters[1], -125);
    EXPECT_EQ(h.console(), "");
  }
  gMission = saved;
}

TEST(PositionSceneOps, SweepOfTheFamily) {
  ScriptHarness h;
  installMissionOperationFamilies();
  Game game;
  Game* const savedGame = gGame;
  gGame = &game;
  // Five is also the number of different operations the two tests above run, so a change to the
  // family is likely to need a new number here.
  EXPECT_EQ(H::sweepFamily("position registers and the scene"), 5);
  gGame = savedGame;
}

}  // namespace
