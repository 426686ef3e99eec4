// Spawning at the game's spawn position and particle bursts: the product's
// path without a scene collision world, the flat test scene, the burst's
// radius, and the family's sweep.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/module_loaders.h"
#include "module/scene_prop_kind.h"
#include "module/skin.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Runs the spawn and particle burst operations as scripts and checks register 0, the console, the
// mission's records and the messages sent. The fixture puts its own mission, game, kind tables and
// message sink in place of the global ones. Spawning also needs a scene, so tests that expect a
// spawned record call setUpFlatTestScene first; a burst needs neither scene nor game. Messages
// gather in this one vector, so a test clears it before a step whose messages it counts.
std::vector<MissionMessageFields> gBurstMessages;
// Stores a copy of the fields, which stays readable after the sender's call has returned.
void recordBurstMessage(const MissionMessageFields& f) { gBurstMessages.push_back(f); }

// These index the item table, which the fixture gives four entries, so 4 is the first invalid item
// kind.
constexpr int32_t kSpawnSword = 1;
constexpr int32_t kSpawnArrows = 2;
constexpr int32_t kSpawnHorseKind = 3;

class SpawningOps : public ::testing::Test {
 protected:
  // The old globals are saved before any of them is replaced. Three particle systems make 0..2 the
  // valid ids, and three troops make 0..2 the valid troop ids.
  void SetUp() override {
    savedMission_ = gMission;
    savedGame_ = gGame;
    savedParticles_ = gParticleSystemCount;
    gParticleSystemCount = 3;
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    gItemKinds.clear();
    gItemKinds.resize(4);
    gItemKinds[kSpawnSword].flags = 2;
    gItemKinds[kSpawnSword].hitPoints = 0;
    gItemKinds[kSpawnArrows].flags = 5;
    gItemKinds[kSpawnArrows].maxAmmo = 30;
    gItemKinds[kSpawnHorseKind].flags = 1;
    gItemKinds[kSpawnHorseKind].hitPoints = 90;
    gFace.skins.assign(1, Skin());
    gFace.skins[0].scale = 1.0f;
    std::vector<ScenePropKind>(2).swap(gScenePropKinds);
    game_ = std::make_unique<Game>();
    Troop t;
    t.flags = troop_flag::kHero | troop_flag::kAutoEquipOff;
    // Hit points are worked out after the flags are set, so each of the three copies starts at its
    // full health.
    t.hitPoints = static_cast<float>(t.maxHitPoints());
    game_->troops = {t, t, t};
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    gGame = game_.get();
    gBurstMessages.clear();
    savedSink_ = setMissionMessageSink(recordBurstMessage);
  }
  // The globals are put back here while mission_ and game_ still exist; those are freed later,
  // with the fixture. The kind tables are emptied, not restored.
  void TearDown() override {
    setMissionMessageSink(savedSink_);
    gMission = savedMission_;
    gGame = savedGame_;
    gParticleSystemCount = savedParticles_;
    gItemKinds.clear();
    gMissionTemplates.clear();
    gScenePropKinds.clear();
    gFace.skins.clear();
  }
  // Returns the script's result and, when asked, the first line of its console text. A later call
  // can expect a different first line from the same harness, so messages of an earlier run do not
  // carry over.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    const bool r = h_.runText(H::text(statements));
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }

  H h_;
  std::unique_ptr<Mission> mission_;
  std::unique_ptr<Game> game_;
  Mission* savedMission_ = nullptr;
  Game* savedGame_ = nullptr;
  int32_t savedParticles_ = 0;
  MissionMessageSink savedSink_ = nullptr;
};

TEST_F(SpawningOps, SpawnPositionOnlyWithAGame) {
  gPositionRegisters[4] = frameAt(12, 34, 5);
  EXPECT_TRUE(run({{op::set_spawn_position, 4}}));
  EXPECT_TRUE(game_->sceneFrame.frame.equals(frameAt(12, 34, 5)));
  gGame = nullptr;
  // The register gets a new frame, so a write made without a game would show up in the comparison
  // below.
  gPositionRegisters[4] = frameAt(1, 1, 1);
  std::string console;
  // With no game the operation does nothing, prints nothing and still lets the script go on.
  EXPECT_TRUE(run({{op::set_spawn_position, 4}}, &console));
  EXPECT_EQ(console, "");
  gGame = game_.get();
  EXPECT_TRUE(game_->sceneFrame.frame.equals(frameAt(12, 34, 5)));
  EXPECT_TRUE(run({{op::set_spawn_position, 128}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 128");
}

// Without a scene collision world nothing spawns: agents and horses leave
// -1, items and props leave register 0 alone, and nothing is queued.
TEST_F(SpawningOps, ProductionPathSpawnsNothing) {
  struct NoSceneCase {
    std::vector<int64_t> statement;
    int64_t r0;
    const char* console;
  };
  const NoSceneCase cases[] = {
      {{op::spawn_agent, 2}, -1, ""},
      {{op::spawn_agent, 99}, -1, "SCRIPT ERROR: Invalid Troop ID: 99"},
      {{op::spawn_horse, kSpawnHorseKind, 0}, -1, ""},
      {{op::spawn_horse, 4, 0}, -1, "SCRIPT ERROR: Invalid Item Kind ID: 4"},
      {{op::spawn_item, kSpawnSword, 0, 0}, 77, ""},
      {{op::spawn_item, 4, 0, 0}, 77, "SCRIPT ERROR: Invalid Item Kind ID: 4"},
      {{op::spawn_item_without_refill, kSpawnArrows, 0, 0}, 77, ""},
      {{op::spawn_scene_prop, 1, 0}, 77, ""},
      {{op::spawn_scene_prop, 2, 0}, 77, "SCRIPT ERROR: Invalid Scene_prop ID: 2"},
  };
  for (const NoSceneCase& c : cases) {
    installMissionOperationFamilies();
    // 77 is a marker: still finding it shows that the operation did not write to register 0.
    gRegisters[0] = 77;
    // Even a bad id does not fail the script; the refusal shows only in the register and on the
    // console.
    EXPECT_TRUE(h_.runText(H::text({c.statement})));
    EXPECT_EQ(gRegisters[0], c.r0) << c.statement[0];
    EXPECT_EQ(h_.console().substr(0, h_.console().find('\n')), c.console) << c.statement[0];
  }
  EXPECT_TRUE(gBurstMessages.empty());
  // The first object index equals the end of the used range, so a walk over the pool would find
  // nothing.
  EXPECT_EQ(mission_->firstMissionObjectIndex(), mission_->missionObjects.usedEnd());
}

TEST_F(SpawningOps, ItemsOnTheFlatScene) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  gPositionRegisters[1] = frameAt(150, 160, 0);
  // packed is the expected variation: the modifier in the top byte and the amount in the lowest.
  // Modifier 5 on full arrows gives 0x05000000, and -2 gives 0xFE000000.
  struct ItemSpawnCase {
    int32_t opcode;
    int32_t item;
    int32_t modifier;
    int32_t prune;
    uint32_t packed;
    bool prunable;
  };
  // 30 arrows: full is amount byte 0; one shot spent leaves 29 (amount 1).
  // Modifier 43 and above is not kept; -2 stores its low byte.
  const ItemSpawnCase cases[] = {
      {op::spawn_item, kSpawnArrows, 5, 0, 0x05000000u, false},
      {op::spawn_item_without_refill, kSpawnArrows, 0, 1, 0x00000001u, true},
      {op::spawn_item, kSpawnSword, 43, 30, 0x00000000u, true},
      {op::spawn_item_without_refill, kSpawnSword, 2, 0, 0x02000000u, false},
      {op::spawn_item, kSpawnSword, -2, 0, 0xFE000000u, false},
  };
  for (const ItemSpawnCase& c : cases) {
    gBurstMessages.clear();
    gRegisters[0] = 77;
    // The position is set in the same script because the item is put at the game's spawn position,
    // not at one named in the statement.
    ASSERT_TRUE(run({{op::set_spawn_position, 1}, {c.opcode, c.item, c.modifier, c.prune}}));
    const auto id = static_cast<int32_t>(gRegisters[0]);
    ASSERT_TRUE(mission_->isValidMissionObjectId(id)) << c.opcode << " " << c.item;
    const MissionObject& o = mission_->missionObject(id);
    EXPECT_EQ(o.kind, mission_object_kind::kItem);
    EXPECT_EQ(o.kindId, c.item);
    EXPECT_EQ(static_cast<uint32_t>(o.variation), c.packed) << c.opcode << " " << c.item;
    // Prune seconds of 1 or 30 make the item prunable; 0 leaves it in place for good.
    EXPECT_EQ(o.prunable != 0, c.prunable);
    EXPECT_EQ(o.frame.o.x, 150.0f);
    // One spawn sends exactly one message, whose first integer is the new object's id.
    ASSERT_EQ(gBurstMessages.size(), 1u);
    EXPECT_EQ(gBurstMessages[0].kind, 7);
    EXPECT_EQ(gBurstMessages[0].ints[0], id);
  }
  // Negative prune seconds spawn nothing.
  gRegisters[0] = 77;
  EXPECT_TRUE(run({{op::spawn_item, kSpawnSword, 0, -1}}));
  EXPECT_EQ(gRegisters[0], 77);
}

TEST_F(SpawningOps, AgentsHorsesAndPropsOnTheFlatScene) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  EXPECT_TRUE(run({{op::spawn_agent, 1}}));
  const auto agent = static_cast<int32_t>(gRegisters[0]);
  ASSERT_TRUE(mission_->isValidAgentId(agent));
  EXPECT_EQ(mission_->agent(agent).troop, 1);
  EXPECT_TRUE(run({{op::spawn_horse, kSpawnHorseKind, 3}}));
  const auto horse = static_cast<int32_t>(gRegisters[0]);
  ASSERT_TRUE(mission_->isValidAgentId(horse));
  // A horse takes an agent record of its own, so the two ids must differ.
  EXPECT_NE(horse, agent);
  EXPECT_TRUE(run({{op::spawn_scene_prop, 1, 6}}));
  const auto prop = static_cast<int32_t>(gRegisters[0]);
  ASSERT_TRUE(mission_->isValidMissionObjectId(prop));
  EXPECT_EQ(mission_->missionObject(prop).kind, mission_object_kind::kSpawnedProp);
  // Unlike the prune seconds of an item, the 6 in this statement does not make the prop prunable.
  EXPECT_EQ(mission_->missionObject(prop).prunable, 0);
  // No spawn position was set in this test, so the prop lands at the one already in place.
  EXPECT_EQ(mission_->missionObject(prop).frame.o.x, 200.0f);
}

TEST_F(SpawningOps, BurstGoesToItsRadius) {
  // A strength of 0 is sent as 100, so its radius is 100 / 2 + 20 = 70. For 7 the half is 3,
  // giving 23; for -7 it is -3, giving 17. 2^32 has no bits set in its low 32 and so acts as 0.
  struct BurstCase {
    int64_t strength;
    float sentStrength;
    float radius;
  };
  // s / 2 cut toward zero, plus 20.
  for (const BurstCase& c : {BurstCase{0, 100.0f, 70.0f}, BurstCase{7, 7.0f, 23.0f}, BurstCase{-7, -7.0f, 17.0f},
                             BurstCase{int64_t{1} << 32, 100.0f, 70.0f}, BurstCase{201, 201.0f, 120.0f}}) {
    gBurstMessages.clear();
    gPositionRegisters[3] = frameAt(210.005f, 200.005f, 0.005f);
    EXPECT_TRUE(run({{op::particle_system_burst, 2, 3, c.strength}}));
    ASSERT_EQ(gBurstMessages.size(), 1u);
    const MissionMessageFields& m = gBurstMessages[0];
    EXPECT_EQ(m.kind, 47);
    EXPECT_EQ(m.audience, MissionAudience::kInRadius);
    EXPECT_EQ(m.ints[0], 2);
    // The position takes up part of the thirteen floats, with its x at index 9, and the strength
    // comes last.
    EXPECT_EQ(m.floatCount, 13);
    EXPECT_EQ(m.floats[9], 210.005f);
    EXPECT_EQ(m.floats[12], c.sentStrength) << c.strength;
    EXPECT_EQ(m.radius, c.radius) << c.strength;
    EXPECT_EQ(m.center, (std::array<float, 3>{210.005f, 200.005f, 0.005f}));
  }
  // It needs no scene and no game.
  gGame = nullptr;
  gMission = nullptr;
  gBurstMessages.clear();
  EXPECT_TRUE(run({{op::particle_system_burst, 0, 3, 0}}));
  EXPECT_EQ(gBurstMessages.size(), 1u);
  std::string console;
  // With three systems, id 3 is the first one refused.
  EXPECT_TRUE(run({{op::particle_system_burst, 3, 3, 0}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid particle_system ID: 3");
  EXPECT_TRUE(run({{op::particle_system_burst, 0, 128, 0}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 128");
  // The count is still 1, so neither refused burst sent a message.
  EXPECT_EQ(gBurstMessages.size(), 1u);
}

// The sweep runs with no mission or game, then with both but no scene, then on the flat scene with
// an agent. The seven operations are the spawn position, five ways of spawning and the burst.
TEST_F(SpawningOps, SweepInTheEmptyWorldAndOnTheFlatScene) {
  gMission = nullptr;
  gGame = nullptr;
  installMissionOperationFamilies();
  EXPECT_EQ(H::sweepFamily("spawning and particles"), 7);
  gMission = mission_.get();
  gGame = game_.get();
  EXPECT_EQ(H::sweepFamily("spawning and particles"), 7);
  ASSERT_TRUE(setUpFlatTestScene(0));
  mission_->allocateAgent();
  installMissionOperationFamilies();
  EXPECT_EQ(H::sweepFamily("spawning and particles"), 7);
}

}  // namespace
