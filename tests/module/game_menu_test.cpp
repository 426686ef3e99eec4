// Game menus with their items and block names, and map icons with their
// triggers on the mission clock.
#include <gtest/gtest.h>

#include "base/clocks.h"
#include "module/game_menu.h"
#include "module/map_icon.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

// Menu and map icon files are written as text, loaded into the global tables and checked for their
// fields and for the names given to their operation blocks. Those names are built from table
// positions and ids, so they depend on the order of the rows. Icon triggers also take the current
// mission clock as their stamp, so the clock has to be set before loading.
class GameMenuTest : public RecordTest {};

TEST_F(GameMenuTest, MenusItemsAndBlockNames) {
  std::string menus = "menusfile version 1\n4\n";
  // Three empty menus put town at index 3, so a block name that used a constant 0 in place of the
  // index would be noticed.
  for (int i = 0; i < 3; ++i) menus += "menu_" + std::to_string(i) + " 0 T none 0 0\n";
  // After the mesh name comes an operation count of 1, then the opcode, its operand count 2 and
  // the two operands, and then the item count 2. Each item has its conditions, its text, its
  // consequences and a door text, with a count before each of the two blocks.
  menus +=
      "town 9 The_town_square mesh_town 1 2133 2 1224979098644774912 1 2\n"
      "go 1 31 2 1224979098644774912 1 Go_on 0 the_door\n"
      "stay 0 Stay 0 .\n";
  module_.write("menus.txt", menus);
  loadGameMenus();
  ASSERT_EQ(gGameMenus.size(), 4u);
  EXPECT_EQ(gGameMenus[0].itemCount, 0);
  EXPECT_TRUE(gGameMenus[0].items.empty());
  const GameMenu& town = gGameMenus[3];
  EXPECT_EQ(town.id, "town");
  EXPECT_EQ(town.flags, 9u);
  EXPECT_EQ(town.text, "The town square");
  EXPECT_EQ(town.meshName, "mesh_town");
  EXPECT_EQ(town.operations.name, "Menu [3] town");
  EXPECT_EQ(town.operations.count(), 1);
  ASSERT_EQ(town.itemCount, 2);
  EXPECT_EQ(town.items[0].conditions.name, "Menu [3] town Menu Item [0] go Conditions");
  EXPECT_EQ(town.items[0].consequences.name, "Menu [3] town Menu Item [0] go Consequences");
  EXPECT_EQ(town.items[0].conditions.count(), 1);
  EXPECT_EQ(town.items[0].text, "Go on");
  EXPECT_EQ(town.items[0].doorText, "the door");
  EXPECT_EQ(town.items[1].consequences.name, "Menu [3] town Menu Item [1] stay Consequences");
}

TEST_F(GameMenuTest, MapIconsAndTheirTriggers) {
  gGameClocks[kMissionClock] = 4242;
  module_.write("map_icons.txt",
                "map_icons_file version 1\n2\n"
                "icon_a 3 mesh_a 0.25 7 1 2 3 0\n"
                "icon_b 0 mesh_b 1 -1 0 0 0.5 2\n-100 0\n2.5 1 2133 2 1224979098644774912 1\n");
  loadMapIcons();
  ASSERT_EQ(gMapIcons.size(), 2u);
  const MapIcon& a = gMapIcons[0];
  EXPECT_EQ(a.flags, 3u);
  EXPECT_EQ(a.meshName, "mesh_a");
  EXPECT_FLOAT_EQ(a.scale, 0.25f);
  EXPECT_EQ(a.sound, 7);
  EXPECT_FLOAT_EQ(a.offset[2], 3.0f);
  EXPECT_EQ(a.triggers.count(), 0);
  // The clock is set on the trigger list itself, so it holds even for an icon without triggers.
  EXPECT_EQ(a.triggers.clock(), kMissionClock);
  const MapIcon& b = gMapIcons[1];
  ASSERT_EQ(b.triggers.count(), 2);
  EXPECT_EQ(b.triggers.at(1).body.name, "Map Icon [1] icon_b Trigger [1]");
  EXPECT_EQ(b.triggers.at(1).timer.clock, kMissionClock);
  // The stamp is the clock's value at load time, not 0. The clock is global, so it is put back to
  // 0 below for the tests that follow.
  EXPECT_EQ(b.triggers.at(1).timer.stamp, 4242);
  gGameClocks[kMissionClock] = 0;
}

}  // namespace
