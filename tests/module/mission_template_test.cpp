// Mission templates: spawn groups with their clamped entry points and item
// overrides, the restore of the file's values, and added triggers.
#include <gtest/gtest.h>

#include "base/clocks.h"
#include "module/mission_template.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

class MissionTemplateTest : public RecordTest {};

TEST_F(MissionTemplateTest, SpawnGroupsRestoreAndTriggers) {
  // Each group line holds the entry point, spawn flags, alter flags, AI flags, troop count and
  // override count, then that many item ids. After the three groups come the trigger count and one
  // trigger with three intervals and two empty operation lists.
  module_.write("mission_templates.txt",
                "missionsfile version 1\n1\n"
                "mt_walk Walk 6 99 A_walk 3\n"
                "-5 1 16 2 4 10 1 2 3 4 5 6 7 8 9 10\n"
                "300 0 0 0 1 0\n"
                "12 0 32 0 1 2 -1 44\n"
                "1\n-11.0 0.0 0.0 0 0\n");
  loadMissionTemplates();
  ASSERT_EQ(gMissionTemplates.size(), 1u);
  MissionTemplate& walk = gMissionTemplates[0];
  EXPECT_EQ(walk.name, "Walk");
  EXPECT_EQ(walk.flags, 6u);
  EXPECT_EQ(walk.description, "A walk");
  ASSERT_EQ(walk.spawnGroupCount, 3);
  // Entry points are clamped to 0..127, so the file's -5 becomes 0 and 300 becomes 127.
  EXPECT_EQ(walk.spawnGroups[0].entryPoint, 0);
  EXPECT_EQ(walk.spawnGroups[1].entryPoint, 127);
  EXPECT_EQ(walk.spawnGroups[2].entryPoint, 12);
  EXPECT_EQ(walk.spawnGroups[0].alterFlags, 16u);
  EXPECT_EQ(walk.spawnGroups[0].aiFlags, 2u);
  EXPECT_EQ(walk.spawnGroups[0].troopCount, 4);
  EXPECT_EQ(walk.spawnGroups[0].overrideCount, 10);
  EXPECT_EQ(walk.spawnGroups[0].overrides[9], 10);
  // Unused places are filled with -1, but the file may also list -1 as an override, as here. Only
  // overrideCount, 2, tells the two apart.
  const std::array<int32_t, 10> third = {-1, 44, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(walk.spawnGroups[2].overrides, third);

  // These writes stand for changes made after loading. The restore must bring back the flags, the
  // count and all ten override places.
  walk.spawnGroups[2].alterFlags = 0;
  walk.spawnGroups[2].overrideCount = 4;
  walk.spawnGroups[2].overrides.fill(7);
  walk.restoreSpawnGroups();
  EXPECT_EQ(walk.spawnGroups[2].alterFlags, 32u);
  EXPECT_EQ(walk.spawnGroups[2].overrideCount, 2);
  EXPECT_EQ(walk.spawnGroups[2].overrides, third);

  ASSERT_EQ(walk.triggers.count(), 1);
  EXPECT_EQ(walk.triggers.at(0).checkTimer.clock, kMissionClock);
  EXPECT_EQ(walk.triggers.at(0).conditions.name, "Mission Template [0] mt_walk Trigger [0] Conditions");
  Trigger extra;
  extra.checkInterval = -20.0f;
  // The call returns the new trigger's index, and the suffix goes at the end of both block names.
  EXPECT_EQ(walk.addTrigger(0, extra, EngineString(" (lua)")), 1);
  EXPECT_EQ(walk.triggers.at(1).conditions.name, "Mission Template [0] mt_walk Trigger [1] Conditions (lua)");
  EXPECT_EQ(walk.triggers.at(1).consequences.name, "Mission Template [0] mt_walk Trigger [1] Consequences (lua)");
  EXPECT_FLOAT_EQ(walk.triggers.at(1).checkInterval, -20.0f);
}

TEST_F(MissionTemplateTest, OverrideCountsBeyondTenStopTheLoad) {
  module_.write("mission_templates.txt",
                "missionsfile version 1\n1\nmt A 0 0 D 1\n0 0 0 0 1 11 1 2 3 4 5 6 7 8 9 10 11\n0\n");
  // Ten is the fixed size of the override array, so an eleventh entry is refused instead of being
  // dropped. A negative count, tried next, gets the general record count message that names the
  // file.
  EXPECT_EQ(record_test::fatalTextOf(loadMissionTemplates), "ERROR: Too many item overrides: 11 (max: 10)");
  module_.write("mission_templates.txt", "missionsfile version 1\n1\nmt A 0 0 D 1\n0 0 0 0 1 -3\n0\n");
  EXPECT_EQ(record_test::fatalTextOf(loadMissionTemplates),
            "ERROR: Invalid record count -3 in file: " + module_.path("mission_templates.txt"));
}

}  // namespace
