// The rotation commands: selecting mission templates, maps and factions by
// number or text, the lists, the switches and the shuffle.
#include <string>

#include "command_fixture.h"

namespace {

// The fixture's tables: scenes scn_field, scn_town, "3", scn_castle;
// factions fac_a .. fac_d; mission templates mt_first, mt_second.
class CommandRotation : public CommandTest {};

// The lines run in order on one server state. A number past the end is clamped to the table: with
// four scenes, 9999 gives record 3 and -3 gives record 0. Text that names no record falls back to
// record 0 instead of being refused, and names are matched by case, so SCN_TOWN also ends at
// scn_field. Leading digits are enough for a number: "2abc" selects record 2, whose name happens
// to be "3".
TEST_F(CommandRotation, RecordsAreSelectedByNumberThenByText) {
  expectReplies({
      {"set_map 1", "Next map is set to: scn_town - 1"},
      {"set_map scn_castle", "Next map is set to: scn_castle - 3"},
      {"set_map 9999", "Next map is set to: scn_castle - 3"},
      {"set_map -3", "Next map is set to: scn_field - 0"},
      {"set_map no_such_scene", "Next map is set to: scn_field - 0"},
      {"set_map SCN_TOWN", "Next map is set to: scn_field - 0"},
      // "3" reads as the number 3 before any scene named "3" is looked at.
      {"set_map 3", "Next map is set to: scn_castle - 3"},
      {"set_map 2abc", "Next map is set to: 3 - 2"},
      {"set_map", kInputError},
      {"set_map a b", kInputError},
      {"set_mission mt_second", "Next mission template is set to: mt_second - 1"},
      {"set_mission 0", "Next mission template is set to: mt_first - 0"},
      {"set_mission", kInputError},
  });
  // The 1 stored for mt_second was replaced by the accepted "set_mission 0", and the refused line
  // after it changed nothing.
  EXPECT_EQ(gNetServer.nextMissionTemplate, 0);
}

TEST_F(CommandRotation, CurrentMissionAndMap) {
  expectReplies({
      {"get_mission", "Current mission: none"},
      {"get_map", "Current map: none"},
      {"get_map x", kInputError},
  });
  // The indices are written directly, so the getters are checked without a mission being started.
  gNetServer.currentMissionTemplate = 1;
  gNetServer.currentMap = 2;
  expectReplies({
      {"get_mission", "Current mission: mt_second - 1"},
      {"get_map", "Current map: 3 - 2"},
  });
}

// add_map appends, while set_map replaces the whole list: after "set_map 3" the three entries are
// one. The faction commands behave the same way, but take one faction for each team and so need
// both words. The printed positions count from 1, the record numbers from 0.
TEST_F(CommandRotation, MapListAndFactionPairs) {
  expectReplies({
      {"get_maps_list", "Maps list:\n"},
      {"add_map scn_town", "Added new map to list: scn_town - 1"},
      {"add_map 3", "Added new map to list: scn_castle - 3"},
      {"add_map 0", "Added new map to list: scn_field - 0"},
      {"get_maps_list", "Maps list:\n1- scn_town\n2- scn_castle\n3- scn_field\n"},
      {"set_map 3", "Next map is set to: scn_castle - 3"},
      {"get_maps_list", "Maps list:\n1- scn_castle\n"},
      {"add_map", kInputError},
      {"get_maps_list x", kInputError},
      {"set_factions fac_a fac_b",
       "Next faction for team 1 is set to: fac_a - 0\nNext faction for team 2 is set to: fac_b - 1"},
      {"add_factions fac_c fac_d",
       "Added new faction for team 1: fac_c - 2\nAdded new faction for team 2: fac_d - 3"},
      {"get_factions_list", "Factions list:\n1- Team 1: fac_a, Team 2: fac_b\n2- Team 1: fac_c, Team 2: fac_d\n"},
      {"set_factions fac_a", kInputError},
      {"add_factions 1", kInputError},
  });
  // The running entry is marked only while the mission object exists.
  gNetServer.mapListPosition = 0;
  // Positions count from 0, so 1 marks the line printed as "2-" and the map position 0 marks "1-".
  gNetServer.factionListPosition = 1;
  EXPECT_EQ(run("get_maps_list"), "Maps list:\n1- scn_castle\n");
  Mission mission;
  gMission = &mission;
  EXPECT_EQ(run("get_maps_list"), "Maps list:\n1- scn_castle (currently running)\n");
  EXPECT_EQ(run("get_factions_list"),
            "Factions list:\n1- Team 1: fac_a, Team 2: fac_b\n"
            "2- Team 1: fac_c, Team 2: fac_d (currently running)\n");
  // The mission is a local of this test, so the global must not keep its address past the end of
  // the scope.
  gMission = nullptr;
}

// An argument counts as a number and any tested value other than zero switches on: 7 and -1
// enable, while "no" reads as 0 and disables.
TEST_F(CommandRotation, Switches) {
  expectReplies({
      {"get_randomize_factions", "Randomize factions is disabled"},
      {"set_randomize_factions 7", "Randomize factions is enabled"},
      {"get_randomize_factions", "Randomize factions is enabled"},
      {"get_randomize_factions x", kInputError},
      {"set_randomize_factions", kInputError},
      {"get_auto_shuffle_maps", "Automatic map shuffling is disabled"},
      {"set_auto_shuffle_maps 1", "Automatic map shuffling enabled"},
      {"get_auto_shuffle_maps", "Automatic map shuffling is enabled"},
      {"set_auto_shuffle_maps 0", "Automatic map shuffling disabled"},
      {"get_shuffle_factions_with_maps", "Shuffling factions with maps is disabled"},
      {"set_shuffle_factions_with_maps -1", "Shuffling factions with maps enabled"},
      {"get_shuffle_factions_with_maps", "Shuffling factions with maps is enabled"},
      {"set_shuffle_factions_with_maps no", "Shuffling factions with maps disabled"},
  });
  // The 7 given above is stored as 1, not as typed.
  EXPECT_EQ(gNetServer.randomizeFactions, 1);
  EXPECT_EQ(gNetServer.autoMapShuffling, 0);
  EXPECT_EQ(gNetServer.shuffleFactionsWithMaps, 0);
}

// The four faction pairs are (n, n + 1 modulo 4), a relation that can still be checked after a
// random shuffle.
TEST_F(CommandRotation, ShuffleKeepsTheListsAndResetsThePositions) {
  for (const char* line : {"add_map 0", "add_map 1", "add_map 2", "add_map 3", "add_factions 0 1",
                           "add_factions 1 2", "add_factions 2 3", "add_factions 3 0"}) {
    run(line);
  }
  // Both positions start away from 0, so that a reset can be told from a position left alone.
  gNetServer.mapListPosition = 2;
  gNetServer.factionListPosition = 3;
  EXPECT_EQ(run("shuffle_maps extra"), kInputError);
  EXPECT_EQ(run("shuffle_maps"), "Maps shuffled");
  EXPECT_EQ(gNetServer.mapListPosition, 0);
  EXPECT_EQ(gNetServer.factionListPosition, 3) << "factions are not shuffled with the maps";
  // The order after a shuffle is random, so a sorted copy is compared: each map must still be
  // there exactly once.
  std::vector<int32_t> maps = gNetServer.mapList;
  std::sort(maps.begin(), maps.end());
  EXPECT_EQ(maps, (std::vector<int32_t>{0, 1, 2, 3}));

  run("set_shuffle_factions_with_maps 1");
  EXPECT_EQ(run("shuffle_maps"), "Maps shuffled");
  EXPECT_EQ(gNetServer.factionListPosition, 0);
  // Equal-length lists get the same permutation: the pairs stay together.
  const std::vector<int32_t>& team1 = gNetServer.factionLists[0];
  const std::vector<int32_t>& team2 = gNetServer.factionLists[1];
  // An empty list would let the loop below pass without checking anything, so a wrong size ends
  // the test here.
  ASSERT_EQ(team1.size(), 4u);
  // For example, team 1's faction 3 must still face faction 0, as (3 + 1) % 4 is 0. Shuffling the
  // two lists separately would break this.
  for (size_t i = 0; i < team1.size(); ++i) EXPECT_EQ(team2[i], (team1[i] + 1) % 4);
}

// With no records there is nothing to clamp to or fall back on, so even number 0 is refused.
TEST_F(CommandRotation, EmptyTablesSelectNothing) {
  gGame = nullptr;
  gMissionTemplates.clear();
  expectReplies({
      {"set_map 0", kInputError},
      {"add_map x", kInputError},
      {"set_factions a b", kInputError},
      {"set_mission 0", kInputError},
      {"get_maps_list", "Maps list:\n"},
  });
  // The entry is stored directly because add_map refuses every record while the table is empty.
  gNetServer.mapList = {5};
  gNetServer.currentMap = 5;
  EXPECT_EQ(run("get_maps_list"), "Maps list:\n1- \n") << "an entry without its record prints no name";
  EXPECT_EQ(run("get_map"), "Current map:  - 5");
  EXPECT_TRUE(gNetServer.factionLists[0].empty());
}

}  // namespace
