// The entry point, scene, environment, next-mission and spawn-group
// operations, on a mission and game of the test's own, and their sweep in
// the empty world and on the flat test scene.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene.h"
#include "module/skybox.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Builds a small world behind the globals: two valid scenes, four item kinds, two mission
// templates and two skyboxes. Tests lean on these sizes, since the first id past each is the one
// that must be refused. The mission and game pointers are put back afterwards, while the module
// tables are simply emptied.
class MissionEntryOps : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMission_ = gMission;
    savedGame_ = gGame;
    mission_ = std::make_unique<Mission>();
    game_ = std::make_unique<Game>();
    gMission = mission_.get();
    gGame = game_.get();
    // Three scene records exist but the count is 2, so index 2 can be written by a test and is
    // still not a valid scene.
    std::vector<Scene>(3).swap(game_->scenes);
    game_->sceneCount = 2;
    gItemKinds.resize(4);
    std::vector<MissionTemplate>(2).swap(gMissionTemplates);
    // Template 1 has two spawn groups and template 0 has none. The loaded values are what
    // set_jump_mission copies back over the working flags and overrides, so they differ from what
    // the tests write there.
    MissionTemplate& t = gMissionTemplates[1];
    t.spawnGroups.resize(2);
    t.spawnGroupCount = 2;
    t.spawnGroups[1].loadedAlterFlags = 0x30;
    t.spawnGroups[1].loadedOverrideCount = 1;
    t.spawnGroups[1].loadedOverrides[0] = 2;
    gSkyboxes.resize(2);
  }
  void TearDown() override {
    gMission = savedMission_;
    gGame = savedGame_;
    gItemKinds.clear();
    gMissionTemplates.clear();
    gSkyboxes.clear();
  }
  // Runs the statements; the first console line goes to console.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    const bool r = h_.runText(H::text(statements));
    // When the console has no line break, find returns npos and substr takes the whole text, so
    // silent statements give an empty string.
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }
  // Does no range check. Callers that use entry numbers outside the table must test them first, as
  // EntryFlagByte does.
  EntrySpawnRecord& entry(int32_t e) { return mission_->entrySpawnRecords[static_cast<size_t>(e)]; }

  H h_;
  std::unique_ptr<Mission> mission_;
  std::unique_ptr<Game> game_;
  Mission* savedMission_ = nullptr;
  Game* savedGame_ = nullptr;
};

TEST_F(MissionEntryOps, EntryFramesWithoutHeightGetZeroHeight) {
  // The live frame's z below -100 becomes 0 in the record itself when it is
  // read or written; the starting frame is read as it is.
  struct EntryFrameCase {
    int64_t which;
    float liveZ;
    float startZ;
    float readZ;
    float recordZ;
  };
  // Which 0 reads the live frame and 1 the starting frame. The limit is strict: -100 stays as it
  // is and -500 becomes 0. In the last row the live frame is not the one read, so its record keeps
  // -500.
  const EntryFrameCase cases[] = {
      {0, -500.0f, 7.0f, 0.0f, 0.0f},
      {0, -50.0f, 7.0f, -50.0f, -50.0f},
      {0, -100.0f, 7.0f, -100.0f, -100.0f},
      {1, -500.0f, -300.0f, -300.0f, -500.0f},
  };
  for (const EntryFrameCase& c : cases) {
    // Reading can rewrite the record's height, so both frames are set again for each row.
    entry(5).liveFrame = frameAt(1, 2, c.liveZ);
    entry(5).startFrame = frameAt(3, 4, c.startZ);
    EXPECT_TRUE(run({{op::entry_point_get_position, 2, 5, c.which}}));
    EXPECT_EQ(gPositionRegisters[2].o.z, c.readZ) << c.liveZ;
    EXPECT_EQ(gPositionRegisters[2].o.x, c.which != 0 ? 3.0f : 1.0f);
    EXPECT_EQ(entry(5).liveFrame.o.z, c.recordZ) << c.liveZ;
  }
  for (const float z : {-500.0f, -50.0f}) {
    gPositionRegisters[3] = frameAt(8, 9, z);
    // The correction is made on the stored copy: -500 in the register gives 0 in the record, and
    // -50 is stored unchanged.
    EXPECT_TRUE(run({{op::entry_point_set_position, 7, 3}}));
    EXPECT_EQ(entry(7).liveFrame.o.x, 8.0f);
    EXPECT_EQ(entry(7).liveFrame.o.z, z < -100.0f ? 0.0f : z);
    EXPECT_EQ(gPositionRegisters[3].o.z, z) << "the register keeps its own frame";
  }

  // Entries out of range end silently; a register is checked with its
  // message.
  gPositionRegisters[2] = frameAt(6, 6, 6);
  std::string console;
  // Entries 128 and -1 lie just outside the table. Register 2 was filled beforehand, so a read
  // that wrote anything would show.
  EXPECT_TRUE(run({{op::entry_point_get_position, 2, 128, 0}, {op::entry_point_set_position, -1, 3}}, &console));
  EXPECT_EQ(console, "");
  EXPECT_TRUE(gPositionRegisters[2].equals(frameAt(6, 6, 6)));
  EXPECT_TRUE(run({{op::entry_point_set_position, 7, 128}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 128");
}

TEST_F(MissionEntryOps, EntryFlagByte) {
  struct EntryFlagCase {
    int32_t entry;
    int32_t word;
    bool condition;
  };
  // Just the low byte of the word counts: 0x100 has a zero low byte and reads as not generated.
  // Entries outside the table end the statement without failing it, so the condition comes out
  // true.
  for (const EntryFlagCase& c : {EntryFlagCase{3, 1, true}, EntryFlagCase{3, 0, false},
                                 EntryFlagCase{3, 0x100, false}, EntryFlagCase{200, 0, true},
                                 EntryFlagCase{-1, 0, true}}) {
    if (c.entry >= 0 && c.entry < Mission::kEntryCount) entry(c.entry).firstWord = c.word;
    std::string console;
    EXPECT_EQ(run({{op::entry_point_is_auto_generated, c.entry}}, &console), c.condition) << c.entry << " " << c.word;
    EXPECT_EQ(console, "");
  }
}

TEST_F(MissionEntryOps, SceneBoundariesAndFlags) {
  mission_->innerBounds = SceneRectangle{10.0f, 20.0f, 390.0f, 380.0f};
  gPositionRegisters[1] = frameAt(5, 5, 5);
  // Spoiling one rotation value shows that the operation writes a whole frame: the comparison
  // below also needs the rotation to be replaced.
  gPositionRegisters[1].rot.s.x = 0.0f;
  EXPECT_TRUE(run({{op::get_scene_boundaries, 1, 2}}));
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(10, 20, 0)));
  EXPECT_TRUE(gPositionRegisters[2].equals(frameAt(390, 380, 0)));
  // A refused second register leaves the first as it was.
  gPositionRegisters[1] = frameAt(5, 5, 5);
  std::string console;
  // Both registers have to be checked before either is written, or the lower corner would already
  // be in register 1 when 128 is refused.
  EXPECT_TRUE(run({{op::get_scene_boundaries, 1, 128}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_TRUE(gPositionRegisters[1].equals(frameAt(5, 5, 5)));

  struct MountedCase {
    int32_t scene;
    uint32_t flags;
    bool allowed;
  };
  // Scene 2 is the default record past the file's count: not a valid scene.
  for (const MountedCase& c : {MountedCase{1, scene_flag::kNoMountedUnits, false}, MountedCase{1, 0x400, true},
                               MountedCase{0, 0, true}, MountedCase{2, scene_flag::kNoMountedUnits, true},
                               MountedCase{-4, 0, true}}) {
    if (c.scene >= 0) game_->scenes[static_cast<size_t>(c.scene)].flags = c.flags;
    mission_->scene = c.scene;
    EXPECT_EQ(run({{op::scene_allows_mounted_units}}, &console), c.allowed) << c.scene;
    EXPECT_EQ(console, "");
  }
}

TEST_F(MissionEntryOps, TextSlots) {
  gStringRegisters[4].assign("North wing");
  std::string console;
  EXPECT_TRUE(run({{op::set_game_text_slot, 8, 4}}, &console));
  EXPECT_EQ(console, "");
  EXPECT_STREQ(game_->partyGroupNames[8].c_str(), "North wing");
  // Slot 9 is past the nine; a string register past 127 is refused.
  EXPECT_TRUE(run({{op::set_game_text_slot, 9, 4}, {op::set_game_text_slot, 0, 128}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid String Register ID: 128");
  EXPECT_STREQ(game_->partyGroupNames[0].c_str(), "");
}

TEST_F(MissionEntryOps, EnvironmentValues) {
  struct RainCase {
    int64_t kind;
    int64_t strength;
    int32_t state;
  };
  // The state becomes 3 only for kind 1 with a strength above 50: 50 leaves it at 0 and 51 sets
  // it. The strength is stored divided by 100 with no lower limit, so -7 becomes -0.07.
  for (const RainCase& c : {RainCase{1, 50, 0}, RainCase{1, 51, 3}, RainCase{0, 90, 0}, RainCase{2, -7, 0}}) {
    mission_->envState = 0;
    EXPECT_TRUE(run({{op::set_rain, c.kind, c.strength}}));
    EXPECT_EQ(mission_->envKind, c.kind);
    EXPECT_EQ(mission_->envStrength, static_cast<float>(c.strength) / 100.0f);
    EXPECT_EQ(mission_->envState, c.state) << c.kind << " " << c.strength;
  }

  // The distance is stored as given, 250 as 250.0, in both the game and the mission. The second
  // operand goes to the game and to the first skybox.
  EXPECT_TRUE(run({{op::set_fog_distance, 250, 0x7F304050}}));
  EXPECT_EQ(game_->envFloat, 250.0f);
  EXPECT_EQ(mission_->envFloat, 250.0f);
  EXPECT_EQ(game_->envWord, 0x7F304050u);
  EXPECT_EQ(gSkyboxes[0].word, 0x7F304050u);
  EXPECT_TRUE(run({{op::set_fog_distance, 90, 0}}));
  EXPECT_EQ(gSkyboxes[0].word, 0x7F304050u) << "a word of 0 leaves the skybox";
  EXPECT_EQ(game_->envWord, 0u);
  // Without a game only the mission's copy changes.
  gGame = nullptr;
  EXPECT_TRUE(run({{op::set_fog_distance, 33, 5}, {op::set_mission_vector_a, 1, 2, 3}, {op::mission_enable_talk}}));
  gGame = game_.get();
  EXPECT_EQ(mission_->envFloat, 33.0f);
  EXPECT_EQ(game_->envFloat, 90.0f);
  EXPECT_EQ(game_->missionVectorA[0], 0.0f);
  EXPECT_EQ(game_->missionFlagA, 0);

  // The two vectors treat their fourth number differently: setting A writes 1.0 there, while
  // setting B leaves it alone, so the 9 must survive. The other three are divided by 100, as in
  // 150 to 1.5.
  game_->missionVectorB[3] = 9.0f;
  EXPECT_TRUE(run({{op::set_mission_vector_a, 150, -25, 1}, {op::set_mission_vector_b, 10, 20, -30}}));
  EXPECT_EQ(game_->missionVectorA, (std::array<float, 4>{1.5f, -0.25f, 0.01f, 1.0f}));
  EXPECT_EQ(game_->missionVectorB, (std::array<float, 4>{0.1f, 0.2f, -0.3f, 9.0f}));

  // Enabling and disabling talk use two separate flags, and each operation sets its own and clears
  // the other.
  EXPECT_TRUE(run({{op::mission_enable_talk}}));
  EXPECT_EQ(game_->missionFlagA, 1);
  EXPECT_EQ(game_->missionFlagB, 0);
  EXPECT_TRUE(run({{op::mission_disable_talk}}));
  EXPECT_EQ(game_->missionFlagA, 0);
  EXPECT_EQ(game_->missionFlagB, 1);

  EXPECT_TRUE(run({{op::set_mission_result, -3}, {op::finish_mission, 4}}));
  EXPECT_EQ(mission_->scriptWordC, -3);
  EXPECT_EQ(mission_->countdownFlag, 1);
  // The countdown is a timer set into the future: an argument of 4 makes the elapsed time -4
  // seconds, and it reaches 0 four seconds later.
  EXPECT_FLOAT_EQ(mission_->countdown.elapsedSeconds(), -4.0f);
}

TEST_F(MissionEntryOps, NextMissionAndConversation) {
  std::string console;
  // 127 is the last entry accepted. A bad scene is refused with a message and a bad entry
  // silently, but both leave the earlier choice standing.
  EXPECT_TRUE(run({{op::jump_to_scene, 1}, {op::set_jump_entry, 127}}, &console));
  EXPECT_EQ(game_->nextScene, 1);
  EXPECT_EQ(game_->nextEntry, 127);
  EXPECT_TRUE(run({{op::jump_to_scene, 2}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Scene ID: 2");
  EXPECT_EQ(game_->nextScene, 1);
  EXPECT_TRUE(run({{op::set_jump_entry, 128}}, &console));
  EXPECT_EQ(console, "");
  EXPECT_EQ(game_->nextEntry, 127);

  SpawnGroup& g = gMissionTemplates[1].spawnGroups[1];
  // The working values are cleared first, so 0x30 and a count of 1 can come only from the loaded
  // values that set_jump_mission copies over.
  g.alterFlags = 0;
  g.overrideCount = 0;
  EXPECT_TRUE(run({{op::set_jump_mission, 1}}));
  EXPECT_EQ(game_->nextMissionTemplate, 1);
  EXPECT_EQ(g.alterFlags, 0x30u);
  EXPECT_EQ(g.overrideCount, 1);
  EXPECT_TRUE(run({{op::set_jump_mission, 2}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Mission Template ID: 2");
  EXPECT_EQ(game_->nextMissionTemplate, 1);

  // The highest agent id of the troop; -1 when none.
  const int32_t a = mission_->allocateAgent();
  const int32_t b = mission_->allocateAgent();
  mission_->agent(a).troop = 6;
  mission_->agent(b).troop = 6;
  EXPECT_TRUE(run({{op::start_mission_conversation, 6}}));
  EXPECT_EQ(mission_->lastTroopAgent, std::max(a, b));
  EXPECT_TRUE(run({{op::start_mission_conversation, 99}}, &console));
  EXPECT_EQ(mission_->lastTroopAgent, -1);
  EXPECT_EQ(console, "");
}

TEST_F(MissionEntryOps, Reinforcements) {
  // The operation works on the mission's current template, so this has to be set first. The group
  // number also picks the entry: group 1 resets entry 1 to its starting frame, empties its place
  // count and clears its flag.
  mission_->missionTemplate = 1;
  entry(1).startFrame = frameAt(4, 4, 0);
  entry(1).liveFrame = frameAt(9, 9, 0);
  entry(1).placeCount = 5;
  mission_->entryFlags[1] = 1;
  gMissionTemplates[1].spawnGroups[1].spawnFlags = 0x2000004;
  std::string console;
  EXPECT_TRUE(run({{op::add_reinforcements_to_entry, 1, 3}}, &console));
  EXPECT_EQ(console, "");
  EXPECT_TRUE(entry(1).liveFrame.equals(frameAt(4, 4, 0)));
  EXPECT_EQ(entry(1).placeCount, 0);
  EXPECT_EQ(gMissionTemplates[1].spawnGroups[1].troopCount, 3);
  EXPECT_EQ(mission_->entryFlags[1], 0);
  for (const int64_t group : {int64_t{2}, int64_t{-1}}) {
    EXPECT_TRUE(run({{op::add_reinforcements_to_entry, group, 3}}, &console));
    EXPECT_EQ(console, "SCRIPT ERROR: Invalid entry no for add_reinforcements");
  }
  // Extreme counts: a count scaled below 1 adds one; the pending count
  // stays within 32 bits.
  struct ReinforcementCountCase {
    uint32_t flags;
    int32_t before;
    int64_t count;
    int32_t after;
  };
  // With no flags, INT32_MIN and -1 both add one troop, 5 to 6. With the other flag value the
  // count is added whole and the sum stops at the 32-bit limits: INT32_MAX - 1 plus INT32_MAX
  // stays at INT32_MAX.
  for (const ReinforcementCountCase& c :
       {ReinforcementCountCase{0, 5, INT32_MIN, 6}, ReinforcementCountCase{0, 5, -1, 6},
        ReinforcementCountCase{0x2000004, INT32_MAX - 1, INT32_MAX, INT32_MAX},
        ReinforcementCountCase{0x2000004, INT32_MIN + 1, INT32_MIN, INT32_MIN}}) {
    gMissionTemplates[1].spawnGroups[1].spawnFlags = c.flags;
    gMissionTemplates[1].spawnGroups[1].troopCount = c.before;
    EXPECT_TRUE(run({{op::add_reinforcements_to_entry, 1, c.count}}));
    EXPECT_EQ(gMissionTemplates[1].spawnGroups[1].troopCount, c.after) << c.count;
  }
}

TEST_F(MissionEntryOps, SpawnGroupOverrides) {
  SpawnGroup& g = gMissionTemplates[1].spawnGroups[1];
  EXPECT_TRUE(run({{op::mission_tpl_entry_set_override_flags, 1, 1, 0x41}}));
  EXPECT_EQ(g.alterFlags, 0x41u);
  // k % 4 keeps the item ids within the four kinds. The list takes ten, so its last place holds 9
  // % 4 = 1; a later item written over it would have left 2 or 3.
  for (int32_t k = 0; k < 12; ++k) EXPECT_TRUE(run({{op::mission_tpl_entry_add_override_item, 1, 1, k % 4}}));
  EXPECT_EQ(g.overrideCount, 10) << "the eleventh and twelfth are not added";
  EXPECT_EQ(g.overrides[9], 1);

  struct OverrideRefusal {
    std::vector<int64_t> statement;
    const char* console;
  };
  // A bad template gives a message, while a bad group number ends silently. Template 0 has no
  // groups, so even group 0 is out of range there.
  const OverrideRefusal refusals[] = {
      {{op::mission_tpl_entry_add_override_item, 2, 1, 0}, "SCRIPT ERROR: Invalid Mission Template ID: 2"},
      {{op::mission_tpl_entry_set_override_flags, -1, 0, 7}, "SCRIPT ERROR: Invalid Mission Template ID: -1"},
      {{op::mission_tpl_entry_clear_override_items, 1, 2}, ""},
      {{op::mission_tpl_entry_set_override_flags, 0, 0, 7}, ""},
  };
  // A count other than 0 shows that the refused clear in the third row did not reach group 1.
  g.overrideCount = 3;
  for (const OverrideRefusal& r : refusals) {
    installMissionOperationFamilies();
    EXPECT_TRUE(h_.runText(H::text({r.statement})));
    EXPECT_EQ(h_.console().substr(0, h_.console().find('\n')), r.console);
  }
  EXPECT_EQ(g.overrideCount, 3);
  EXPECT_EQ(g.alterFlags, 0x41u);
  std::string console;
  EXPECT_TRUE(run({{op::mission_tpl_entry_add_override_item, 1, 1, 4}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Item Kind ID: 4");
  EXPECT_EQ(g.overrideCount, 3);
  EXPECT_TRUE(run({{op::mission_tpl_entry_clear_override_items, 1, 1}}));
  EXPECT_EQ(g.overrideCount, 0);
  // Choosing the template again undoes the edits made above: the working list returns to the one
  // loaded item, 2, and the flags to 0x30.
  EXPECT_TRUE(run({{op::set_jump_mission, 1}}));
  EXPECT_EQ(g.overrideCount, 1);
  EXPECT_EQ(g.overrides[0], 2);
  EXPECT_EQ(g.alterFlags, 0x30u);
}

TEST_F(MissionEntryOps, AllGroupsSpawned) {
  mission_->scene = 1;
  mission_->missionTemplate = 1;
  std::vector<SpawnGroup>& groups = gMissionTemplates[1].spawnGroups;
  struct SpawnedCase {
    uint32_t flags1;
    int32_t pending1;
    uint8_t entryFlag1;
    bool listedAtEntry1;
    bool condition;
  };
  // A plain group blocks while troops are pending and its entry flag is 0. A kFromEntryRecord
  // group also blocks while the scene's entry lists troops, even with the flag set, as the fourth
  // row shows. The last row shows that the list does not matter for a plain group.
  const SpawnedCase cases[] = {
      {0, 0, 0, false, true},
      {0, 4, 0, false, false},
      {0, 4, 1, false, true},
      {spawn_flag::kFromEntryRecord, 0, 1, true, false},
      {spawn_flag::kFromEntryRecord, 4, 0, false, false},
      {spawn_flag::kFromEntryRecord, 4, 1, false, true},
      {0, 0, 0, true, true},
  };
  for (const SpawnedCase& c : cases) {
    groups[1].spawnFlags = c.flags1;
    groups[1].entryPoint = 40;  // the group's index counts, not its entry point
    groups[1].troopCount = c.pending1;
    mission_->entryFlags[1] = c.entryFlag1;
    game_->scenes[1].entry(1).troops.assign(c.listedAtEntry1 ? 1 : 0, 3);
    std::string console;
    EXPECT_EQ(run({{op::mission_tpl_are_all_agents_spawned}}, &console), c.condition)
        << c.flags1 << " " << c.pending1 << " " << int{c.entryFlag1} << " " << c.listedAtEntry1;
    EXPECT_EQ(console, "");
  }
  // A template without groups passes; a scene or template the module does
  // not have ends the check with its message.
  mission_->missionTemplate = 0;
  EXPECT_TRUE(run({{op::mission_tpl_are_all_agents_spawned}}));
  std::string console;
  mission_->scene = 5;
  EXPECT_TRUE(run({{op::mission_tpl_are_all_agents_spawned}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Scene ID: 5");
  // The scene has to be valid again, or its message would come first and hide the one about the
  // template.
  mission_->scene = 0;
  mission_->missionTemplate = 7;
  EXPECT_TRUE(run({{op::mission_tpl_are_all_agents_spawned}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Mission Template ID: 7");
}

TEST_F(MissionEntryOps, SweepInTheEmptyWorld) {
  gMission = nullptr;
  gGame = nullptr;
  installMissionOperationFamilies();
  // The same 23 is expected with no mission and no game and again with both, so a missing world
  // must not cut the sweep short.
  EXPECT_EQ(H::sweepFamily("mission entries and templates"), 23);
  gMission = mission_.get();
  gGame = game_.get();
  EXPECT_EQ(H::sweepFamily("mission entries and templates"), 23);
}

TEST_F(MissionEntryOps, SweepOnTheFlatScene) {
  // The flat scene takes the place of scene 1, which is then made the mission's scene. ASSERT ends
  // the test if the setup fails, so the sweep does not run on a half-built world.
  ASSERT_TRUE(setUpFlatTestScene(1));
  mission_->scene = 1;
  mission_->allocateAgent();
  installMissionOperationFamilies();
  EXPECT_EQ(H::sweepFamily("mission entries and templates"), 23);
}

}  // namespace
