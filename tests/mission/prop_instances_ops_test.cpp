// The scene prop instance operations and the prop physics and damage
// operations, on the flat test scene with props spawned by the seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/records.h"
#include "module/scene_prop_kind.h"
#include "scene/body_part.h"
#include "scene/resource.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "scene/sound_table.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "script/trigger.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// The message sink is a free function, so what it records lives at namespace level and is shared
// by the tests. SetUp empties it, and tests that count messages empty it again after spawning, so
// that the count starts with the operation under test.
std::vector<MissionMessageFields> gPropOpsMessages;
void recordPropOpsMessage(const MissionMessageFields& f) { gPropOpsMessages.push_back(f); }

// Prop kinds: 0 a crate and 1 a barrel (both with a sphere body of radius
// 0.5), 2 a marker without a body.
constexpr int32_t kPropCrate = 0;
constexpr int32_t kPropBarrel = 1;
constexpr int32_t kPropMarker = 2;
// The last valid item kind, since SetUp sizes gItemKinds to 2. Kind 2 is therefore the first one
// refused.
constexpr int32_t kPropItemKind = 1;
// A register preset before each run, to see what was stored.
constexpr int64_t kPropUntouched = 77;

// Builds a small world for each test: three prop kinds, an item kind table, a recorded message
// sink, and a mission with the flat scene. The globals it replaces are kept in the previous
// members, and TearDown puts them back.
class PropInstanceOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping in a new vector gives default-built entries, where resize would keep whatever an
    // earlier test left in the existing ones.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    std::vector<ScenePropKind>(3).swap(gScenePropKinds);
    gScenePropKinds[kPropCrate].id.assignCString("spr_crate");
    gScenePropKinds[kPropBarrel].id.assignCString("spr_barrel");
    gScenePropKinds[kPropMarker].id.assignCString("spr_marker");
    // Crate and barrel share this one body, and the kinds hold plain pointers to it. The fixture
    // owns it, and TearDown clears the kinds before the member is destroyed.
    body_.root = std::make_unique<SphereBodyPart>(Vector3{0.0f, 0.0f, 0.0f}, 0.5f);
    gScenePropKinds[kPropCrate].body = &body_;
    gScenePropKinds[kPropBarrel].body = &body_;
    gItemKinds.resize(2);
    gPropOpsMessages.clear();
    // The setter returns the sink it replaces, which is kept so that TearDown can install it
    // again.
    previousSink_ = setMissionMessageSink(recordPropOpsMessage);
    previousGame_ = gGame;
    gGame = &game_;
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    // A fatal failure here makes gtest skip the test body, so no test runs without its scene;
    // TearDown still follows.
    ASSERT_TRUE(setUpFlatTestScene(0));
    installMissionOperationFamilies();
  }
  // gMission is put back before the mission is destroyed, so it never points at a dead object, and
  // gGame still names game_ while the mission's destructor runs.
  void TearDown() override {
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    setMissionMessageSink(previousSink_);
    resetModuleData();
    gMissionTemplates.clear();
    gScenePropKinds.clear();
  }
  // A prop spawned at (x, y, 0) as optest's prop step does it.
  int32_t spawnProp(int32_t kind, float x, float y) {
    // The mission takes the spawn place from the game's scene frame. Starting from the identity
    // drops the place and any rotation left by an earlier spawn.
    game_.sceneFrame.frame = gIdentityFrame;
    game_.sceneFrame.frame.o.set(x, y, 0.0f);
    const int32_t id = mission_->spawnPropAtSpawnPosition(kind, 0);
    // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that returns
    // a value.
    EXPECT_GE(id, 0);
    return id;
  }
  // The first argument is the object's own kind, such as 2 or 6 for the item objects here; the
  // second is the index into the table that kind refers to.
  int32_t addObject(int32_t kind, int32_t kindId) {
    return mission_->addMissionObject(kind, kindId, 0, gIdentityFrame);
  }
  MissionObject& object(int32_t id) { return mission_->missionObject(id); }
  // Runs the statements with register 0 preset; the first console line.
  bool run(std::initializer_list<std::vector<int64_t>> statements, int32_t eventId = kEventIdNoTrigger) {
    // With the preset an operation that stores nothing leaves 77 behind, so tests can tell an
    // untouched register from a stored 0.
    gRegisters[0] = kPropUntouched;
    StatementBlock block = h_.parse(H::text(statements));
    const bool r = h_.run(block, {}, eventId);
    console_ = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }
  int64_t r0() const { return gRegisters[0]; }

  H h_;
  Game game_;
  Body body_;
  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  Game* previousGame_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  std::string console_;
};

// One call and its outcome: the script result, the value left in register 0 and the first console
// line. The count operations get n as well, and their rows leave it at 0.
struct PropFindCase {
  const char* name;
  int32_t opcode;
  int32_t kind;
  int32_t n;
  bool result;
  int64_t stored;
  const char* error;
};

TEST_F(PropInstanceOps, CountsAndFindsWalkThePoolInOrder) {
  const int32_t crateA = spawnProp(kPropCrate, 100.0f, 100.0f);
  const int32_t barrel = spawnProp(kPropBarrel, 110.0f, 100.0f);
  const int32_t crateB = spawnProp(kPropCrate, 120.0f, 100.0f);
  // One object of kind 2 and two of kind 6 share an item kind, so the counts of 1 and 2 below show
  // that each operation looks at the object's kind as well as its item kind.
  const int32_t kind2 = addObject(2, kPropItemKind);
  const int32_t lying = addObject(6, kPropItemKind);
  const int32_t lyingB = addObject(6, kPropItemKind);
  // Ids are handed out downwards: pool order is ascending id.
  const int32_t firstCrate = std::min(crateA, crateB);
  const int32_t secondCrate = std::max(crateA, crateB);
  // Two ways of finding nothing are kept apart. An n below 0 or at the count fails quietly and
  // stores nothing; a kind id past its table prints an error, and the statement still succeeds.
  // For two crates n may be 0 or 1, and 2 fails.
  const PropFindCase kPropFindRows[] = {
      {"two crates", op::scene_prop_count_instances, kPropCrate, 0, true, 2, ""},
      {"no marker", op::scene_prop_count_instances, kPropMarker, 0, true, 0, ""},
      {"kind past the end", op::scene_prop_count_instances, 3, 0, true, kPropUntouched, "SCRIPT ERROR: Invalid Scene_prop ID: 3"},
      {"first crate", op::scene_prop_find_instance, kPropCrate, 0, true, firstCrate, ""},
      {"second crate", op::scene_prop_find_instance, kPropCrate, 1, true, secondCrate, ""},
      {"n equal to the count", op::scene_prop_find_instance, kPropCrate, 2, false, kPropUntouched, ""},
      {"n below 0", op::scene_prop_find_instance, kPropCrate, -1, false, kPropUntouched, ""},
      {"the barrel", op::scene_prop_find_instance, kPropBarrel, 0, true, barrel, ""},
      {"kind-2 objects", op::item_count_kind2_objects, kPropItemKind, 0, true, 1, ""},
      {"item kind refused", op::item_count_kind2_objects, 2, 0, true, kPropUntouched, "SCRIPT ERROR: Invalid Item Kind ID: 2"},
      {"first kind-2", op::item_find_kind2_object, kPropItemKind, 0, true, kind2, ""},
      {"no second kind-2", op::item_find_kind2_object, kPropItemKind, 1, false, kPropUntouched, ""},
      {"lying items", op::item_count_scene_objects, kPropItemKind, 0, true, 2, ""},
      {"second lying item", op::item_find_scene_object, kPropItemKind, 1, true, std::max(lying, lyingB), ""},
      {"no third lying item", op::item_find_scene_object, kPropItemKind, 2, false, kPropUntouched, ""},
  };
  for (const PropFindCase& c : kPropFindRows) {
    EXPECT_EQ(run({{c.opcode, H::reg(0), c.kind, c.n}}), c.result) << c.name;
    EXPECT_EQ(r0(), c.stored) << c.name;
    EXPECT_EQ(console_, c.error) << c.name;
  }
  EXPECT_EQ(object(lying).kind, 6);
}

TEST_F(PropInstanceOps, ValidityAndAgentsOnProps) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  EXPECT_TRUE(run({{op::prop_instance_is_valid, crate}}));
  // Asking for validity is a plain question: an unknown id gives false without a message, unlike
  // the other instance operations, which print an error.
  EXPECT_FALSE(run({{op::prop_instance_is_valid, 999}}));
  EXPECT_EQ(console_, "") << "no message";
  EXPECT_FALSE(run({{op::prop_instance_is_valid, -1}}));

  const int32_t agent = mission_->allocateAgent();
  mission_->agent(agent).lifeState = Agent::kAlive;
  EXPECT_FALSE(run({{op::prop_instance_carries_agent, crate, agent}})) << "standing on no face";
  // True here means that the statement was refused, not that the agent stands on the prop. A
  // script that needs to know must check the ids first.
  EXPECT_TRUE(run({{op::prop_instance_carries_agent, 999, agent}})) << "a refused id succeeds";
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 999");
  EXPECT_TRUE(run({{op::prop_instance_carries_agent, crate, 999}}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Agent ID: 999");
}

TEST_F(PropInstanceOps, HitPointsAreFloatsWithTheirMaximumApart) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  struct PropHitPointsCase {
    int32_t opcode;
    int64_t value;
    int64_t hitPoints;
    int64_t maximum;
  };
  // The rows run in order on one crate, each starting from the state the last one left. Setting
  // the maximum to 500 also fills the hit points; setting them to 700 or -20 is not clamped and
  // leaves the maximum alone; restoring brings 700 back to 500.
  const PropHitPointsCase kPropHitPointsRows[] = {
      {op::prop_instance_set_max_hit_points, 500, 500, 500},
      {op::prop_instance_set_hit_points, 700, 700, 500},
      {op::prop_instance_restore_hit_points, 0, 500, 500},
      {op::prop_instance_set_hit_points, -20, -20, 500},
  };
  for (const PropHitPointsCase& c : kPropHitPointsRows) {
    run({{c.opcode, crate, c.value}});
    run({{op::prop_instance_get_hit_points, H::reg(0), crate}});
    EXPECT_EQ(r0(), c.hitPoints) << c.opcode;
    run({{op::prop_instance_get_max_hit_points, H::reg(0), crate}});
    EXPECT_EQ(r0(), c.maximum) << c.opcode;
  }
  // Bodies off and on again: the resource part and the own part alike.
  SceneObject* e = object(crate).entity;
  // Both pointers are followed below, so a missing one has to end the test here.
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->physicsPart, nullptr);
  run({{op::prop_instance_enable_bodies, crate, 0}});
  EXPECT_NE(e->physicsPart->flags & body_part_flag::kInactive, 0u);
  // Restoring the hit points also switches the bodies on again, without a separate call to enable
  // them.
  run({{op::prop_instance_restore_hit_points, crate}});
  EXPECT_EQ(e->physicsPart->flags & body_part_flag::kInactive, 0u);
  // The low 32 bits of this value are all zero. Cut down to 32 bits the switch would read as 0 and
  // turn the bodies off, so it must be tested at full width.
  run({{op::prop_instance_enable_bodies, crate, int64_t{1} << 40}});
  EXPECT_EQ(e->physicsPart->flags & body_part_flag::kInactive, 0u) << "the 64-bit switch";

  EXPECT_TRUE(run({{op::prop_instance_get_hit_points, H::reg(0), 999}}));
  EXPECT_EQ(r0(), kPropUntouched);
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 999");
}

TEST_F(PropInstanceOps, FieldsAndScriptValues) {
  const int32_t barrel = spawnProp(kPropBarrel, 100.0f, 100.0f);
  // Two different values, so that a getter reading the wrong one of the two variations is noticed.
  object(barrel).variation = 4;
  object(barrel).secondVariation = 9;
  struct PropFieldCase {
    int32_t opcode;
    int64_t want;
  };
  // These are the values of a prop just spawned, apart from the two variations set above: the
  // script word starts at 0 and the script flag at 1.
  const PropFieldCase kPropFieldRows[] = {
      {op::prop_instance_get_kind, kPropBarrel},
      {op::prop_instance_get_variation, 4},
      {op::prop_instance_get_second_variation, 9},
      {op::prop_instance_get_script_word, 0},
      {op::prop_instance_get_script_flag, 1},
      {op::prop_instance_is_animating, 0},
  };
  for (const PropFieldCase& c : kPropFieldRows) {
    run({{c.opcode, H::reg(0), barrel}});
    EXPECT_EQ(r0(), c.want) << c.opcode;
    // Each getter must also refuse -1. run() has preset register 0 again, so the 77 shows that the
    // refused call stored nothing.
    run({{c.opcode, H::reg(0), -1}});
    EXPECT_EQ(r0(), kPropUntouched) << c.opcode;
    EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Scene_prop Instance ID: -1") << c.opcode;
  }
  run({{op::prop_instance_set_script_word, barrel, -5}, {op::prop_instance_get_script_word, H::reg(0), barrel}});
  EXPECT_EQ(r0(), -5);
  run({{op::prop_instance_set_script_flag, barrel, 0}, {op::prop_instance_get_script_flag, H::reg(0), barrel}});
  EXPECT_EQ(r0(), 0);
  // The flag keeps only whether the value was zero: 3 goes in and 1 comes back.
  run({{op::prop_instance_set_script_flag, barrel, 3}, {op::prop_instance_get_script_flag, H::reg(0), barrel}});
  EXPECT_EQ(r0(), 1);
  // Without an entity the flag reads 0 and cannot be set.
  SceneObject* entity = object(barrel).entity;
  // The flag is kept on the entity, so it is taken away for one check. The pointer is held in a
  // local and put back below, because the object still needs its entity afterwards.
  object(barrel).entity = nullptr;
  run({{op::prop_instance_set_script_flag, barrel, 1}, {op::prop_instance_get_script_flag, H::reg(0), barrel}});
  EXPECT_EQ(r0(), 0);
  object(barrel).entity = entity;

  // The 250 is in hundredths of a second here. The timer is set 2.5 seconds ahead, and its elapsed
  // time is negative until that moment is reached.
  run({{op::prop_instance_restart_script_timer, barrel, 250}});
  EXPECT_NEAR(object(barrel).scriptTimer.elapsedSeconds(), -2.5f, 1e-4f);
}

TEST_F(PropInstanceOps, PruneTimesOnlyForPrunableObjects) {
  const int32_t placed = spawnProp(kPropCrate, 100.0f, 100.0f);
  const int32_t pruned = spawnProp(kPropCrate, 110.0f, 100.0f);
  // Giving the object a prune time directly is what makes it prunable; the operation then changes
  // the deadline of such an object but does not create one.
  object(pruned).setPruneTime(50.0f);
  struct PropPruneCase {
    int32_t id;
    int64_t seconds;
    float remaining;
  };
  // The rows build on each other. 30 sets the deadline 30 seconds ahead, -4 is ignored and leaves
  // those 30 in place, and 0 lets the deadline fall due at once.
  const PropPruneCase kPropPruneRows[] = {{pruned, 30, 30.0f}, {pruned, -4, 30.0f}, {pruned, 0, 0.0f}};
  for (const PropPruneCase& c : kPropPruneRows) {
    run({{op::prop_instance_set_prune_time, c.id, c.seconds}});
    EXPECT_NEAR(object(c.id).pruneDeadline.elapsedSeconds(), -c.remaining, 1e-4f) << c.seconds;
  }
  run({{op::prop_instance_set_prune_time, placed, 30}});
  EXPECT_EQ(object(placed).prunable, 0) << "a prop of the scene never becomes prunable";
}

TEST_F(PropInstanceOps, FramesIntoRegisters) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 120.0f);
  MissionObject& o = object(crate);
  // The current frame and the target frame get different origins, and the spawn point stays at
  // (100, 120), so each getter shows which of the three it reads.
  o.scale = Vector3{1.5f, 2.0f, 0.5f};
  o.frame.o.set(1.0f, 2.0f, 3.0f);
  o.targetFrame.o.set(7.0f, 8.0f, 9.0f);

  run({{op::prop_instance_get_position, 4, crate}});
  EXPECT_TRUE(gPositionRegisters[4].equals(o.frame));
  // The initial position is still the spawn point, although the current frame has been overwritten
  // above.
  run({{op::prop_instance_get_initial_position, 4, crate}});
  EXPECT_EQ(gPositionRegisters[4].o.x, 100.0f);
  EXPECT_EQ(gPositionRegisters[4].o.y, 120.0f);
  run({{op::prop_instance_get_animation_target, 4, crate}});
  EXPECT_EQ(gPositionRegisters[4].o.z, 9.0f);

  // The scale goes only into the three diagonal floats.
  Position& p = gPositionRegisters[5];
  p = gIdentityFrame;
  // Marks beside the diagonal and in the origin. p refers to the register itself, so the checks
  // below see directly which floats the operation has touched.
  p.rot.s.y = 0.25f;
  p.rot.u.x = -0.75f;
  p.o.set(4.0f, 5.0f, 6.0f);
  run({{op::prop_instance_get_scale, 5, crate}});
  EXPECT_EQ(p.rot.s.x, 1.5f);
  EXPECT_EQ(p.rot.f.y, 2.0f);
  EXPECT_EQ(p.rot.u.z, 0.5f);
  EXPECT_EQ(p.rot.s.y, 0.25f);
  EXPECT_EQ(p.rot.u.x, -0.75f);
  EXPECT_EQ(p.o.x, 4.0f);
  EXPECT_EQ(p.o.z, 6.0f);

  // A bad register is checked before the instance.
  EXPECT_TRUE(run({{op::prop_instance_get_position, 128, 999}}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Register ID: 128");
  run({{op::prop_instance_get_position, 4, 999}});
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 999");
}

TEST_F(PropInstanceOps, ScaleIsDividedByTheMultiplier) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  // Set here because the expected factors depend on it: 150, 200 and 50 divided by 100 give 1.5, 2
  // and 0.5.
  gFixedPointMultiplier = 100;
  run({{op::prop_instance_set_scale, crate, 150, 200, 50}});
  EXPECT_EQ(object(crate).scale.x, 1.5f);
  EXPECT_EQ(object(crate).scale.y, 2.0f);
  EXPECT_EQ(object(crate).scale.z, 0.5f);
  EXPECT_EQ(object(crate).entity->scale.x, 1.5f) << "the entity follows";
}

TEST_F(PropInstanceOps, MovesTellEveryReadyPlayerUnlessSilent) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  // Drops whatever the spawn has sent, so that the silent move can be checked against an empty
  // list.
  gPropOpsMessages.clear();
  gPositionRegisters[3] = gIdentityFrame;
  gPositionRegisters[3].o.set(150.0f, 160.0f, 2.0f);

  // The last operand is the silent switch: with 1 the prop moves and no message goes out, with 0
  // the same move is told.
  run({{op::prop_instance_set_position, crate, 3, 1}});
  EXPECT_EQ(object(crate).frame.o.x, 150.0f);
  EXPECT_TRUE(gPropOpsMessages.empty()) << "silent";

  gPositionRegisters[3].o.set(151.0f, 161.0f, 2.5f);
  run({{op::prop_instance_set_position, crate, 3, 0}});
  ASSERT_EQ(gPropOpsMessages.size(), 1u);
  const MissionMessageFields& m = gPropOpsMessages[0];
  EXPECT_EQ(m.kind, 46);
  EXPECT_EQ(m.audience, MissionAudience::kAll);
  EXPECT_EQ(m.intCount, 1);
  EXPECT_EQ(m.ints[0], crate);
  // Nine rotation floats come first and the origin follows. The identity puts 1 at indexes 0 and
  // 4, while 9 and 11 hold x = 151 and z = 2.5.
  EXPECT_EQ(m.floatCount, 12);
  EXPECT_EQ(m.floats[0], 1.0f);
  EXPECT_EQ(m.floats[4], 1.0f);
  EXPECT_EQ(m.floats[9], 151.0f);
  EXPECT_EQ(m.floats[11], 2.5f);
  EXPECT_EQ(object(crate).entity->frame.o.y, 161.0f) << "the entity follows";

  // A prop whose kind has no body moves as well.
  const int32_t marker = spawnProp(kPropMarker, 120.0f, 100.0f);
  // Makes sure that this case really has no physics part, so the move below is tested without one.
  ASSERT_EQ(object(marker).entity->physicsPart, nullptr);
  run({{op::prop_instance_set_position, marker, 3, 0}});
  EXPECT_EQ(object(marker).frame.o.x, 151.0f);
  EXPECT_EQ(object(marker).entity->frame.o.x, 151.0f);
  EXPECT_EQ(gPropOpsMessages.back().ints[0], marker);
}

TEST_F(PropInstanceOps, AnimationStartsStopsAndIsTold) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  gPropOpsMessages.clear();
  gPositionRegisters[3] = gIdentityFrame;
  gPositionRegisters[3].o.set(100.0f, 110.0f, 0.0f);

  // The duration is given in hundredths, so 250 becomes 2.5 seconds. The plain form sets the turn
  // to 0.
  run({{op::prop_instance_animate_to_position, crate, 3, 250}, {op::prop_instance_is_animating, H::reg(0), crate}});
  EXPECT_EQ(r0(), 1);
  EXPECT_EQ(object(crate).movementDuration, 2.5f);
  EXPECT_EQ(object(crate).turn, 0.0f);
  // This starts while the first animation is still running and replaces it: 100 gives 1 second and
  // 9000 gives a turn of 90.
  run({{op::prop_instance_animate_with_turn, crate, 3, 100, 9000}});
  EXPECT_EQ(object(crate).turn, 90.0f);
  run({{op::prop_instance_stop_animating, crate}, {op::prop_instance_is_animating, H::reg(0), crate}});
  EXPECT_EQ(r0(), 0);

  struct PropAnimateCase {
    int32_t kind;
    int32_t intCount;
    int64_t flag;
    int32_t floatCount;
    float duration;
    float turn;
  };
  // One row for each of the three calls above, in the order they were sent. A start carries 14
  // floats, the 12 of the target frame and then duration and turn, and its second int tells
  // whether it was started with a turn. The stop names the instance and nothing else.
  const PropAnimateCase kPropAnimateRows[] = {
      {43, 2, 0, 14, 2.5f, 0.0f},
      {43, 2, 1, 14, 1.0f, 90.0f},
      {45, 1, 0, 0, 0.0f, 0.0f},
  };
  ASSERT_EQ(gPropOpsMessages.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const PropAnimateCase& c = kPropAnimateRows[k];
    const MissionMessageFields& m = gPropOpsMessages[k];
    EXPECT_EQ(m.kind, c.kind) << k;
    EXPECT_EQ(m.ints[0], crate) << k;
    EXPECT_EQ(m.intCount, c.intCount) << k;
    EXPECT_EQ(m.floatCount, c.floatCount) << k;
    // The stop message has one int and no floats, so there is nothing further to compare in it.
    if (c.kind != 43) continue;
    EXPECT_EQ(m.ints[1], c.flag) << k;
    EXPECT_EQ(m.floats[10], 110.0f) << k;
    EXPECT_EQ(m.floats[12], c.duration) << k;
    EXPECT_EQ(m.floats[13], c.turn) << k;
  }

  // Three different angles that are not zero, so that each of the fields must be cleared on its
  // own.
  object(crate).turnedAngle = 30.0f;
  object(crate).currentAngle = 40.0f;
  object(crate).baseAngle = 10.0f;
  run({{op::prop_instance_clear_turn, crate}});
  EXPECT_EQ(object(crate).turnedAngle, 0.0f);
  EXPECT_EQ(object(crate).currentAngle, 0.0f);
  EXPECT_EQ(object(crate).baseAngle, 0.0f);
}

TEST_F(PropInstanceOps, SoundsNeedAKnownSoundAndObjectSounds) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  // Three sounds make 2 the last valid id and 3 the first one past the end.
  gSounds.resize(3);
  const bool saved = bCanObjectsMakeSound;
  struct PropSoundCase {
    bool objectSounds;
    int32_t sound;
    size_t messages;
  };
  // A message needs both a known sound and the global switch: the second row fails on the sound
  // alone, the third on the switch alone.
  const PropSoundCase kPropSoundRows[] = {{true, 2, 1}, {true, 3, 0}, {false, 2, 0}};
  for (const PropSoundCase& c : kPropSoundRows) {
    gPropOpsMessages.clear();
    bCanObjectsMakeSound = c.objectSounds;
    run({{op::prop_instance_play_sound, crate, c.sound, 5}});
    ASSERT_EQ(gPropOpsMessages.size(), c.messages) << c.sound;
    if (c.messages == 0) continue;
    EXPECT_EQ(gPropOpsMessages[0].kind, 20);
    EXPECT_EQ(gPropOpsMessages[0].ints[0], crate);
    EXPECT_EQ(gPropOpsMessages[0].ints[1], c.sound);
    EXPECT_EQ(gPropOpsMessages[0].ints[2], 5);
  }
  bCanObjectsMakeSound = saved;
  resetSoundTable();
}

TEST_F(PropInstanceOps, KindChangesOnlyWhileTheSceneIsSetUp) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  const int32_t barrel = spawnProp(kPropBarrel, 110.0f, 100.0f);
  const int32_t kind2 = addObject(2, kPropItemKind);
  struct PropKindChangeCase {
    int32_t event;
    bool changes;
  };
  // Events -19 and -20 allow the change. A run without a trigger and event -21 do not, although
  // the statements are the same.
  const PropKindChangeCase kPropKindChangeRows[] = {{kEventIdNoTrigger, false}, {-21, false}, {-19, true}, {-20, true}};
  for (const PropKindChangeCase& c : kPropKindChangeRows) {
    // Every row starts from the same state. Without this the changes made under -19 would still be
    // there when -20 is tested.
    object(crate).kindId = kPropCrate;
    object(crate).name.assignCString("spr_crate");
    object(barrel).kindId = kPropBarrel;
    object(barrel).name.assignCString("spr_barrel");
    object(kind2).kind = 2;
    run({{op::prop_instance_change_kind, crate, kPropMarker}}, c.event);
    EXPECT_EQ(object(crate).kindId, c.changes ? kPropMarker : kPropCrate) << c.event;
    // The name follows the kind: the instance takes over the id of its new prop kind.
    EXPECT_EQ(object(crate).name, c.changes ? "spr_marker" : "spr_crate") << c.event;
    // Works on kinds and not on one instance: it names no id, and the barrel is reached because
    // its kind matches.
    run({{op::replace_prop_kind_instances, kPropBarrel, kPropCrate}}, c.event);
    EXPECT_EQ(object(barrel).kindId, c.changes ? kPropCrate : kPropBarrel) << c.event;
    // A successful replacement turns the object's kind from 2 into 0, the kind of a scene prop,
    // and makes kindId an index into the prop kinds.
    run({{op::replace_kind2_objects_with_prop, kPropItemKind, kPropBarrel}}, c.event);
    EXPECT_EQ(object(kind2).kind, c.changes ? 0 : 2) << c.event;
    EXPECT_EQ(object(kind2).kindId, c.changes ? kPropBarrel : kPropItemKind) << c.event;
    // A change outside the permitted events is ignored quietly; a script gets no error line for
    // it.
    EXPECT_EQ(console_, "") << c.event;
  }
  // An item object is no scene prop: its kind stays.
  const int32_t lying = addObject(6, kPropItemKind);
  // Event -19 permits changes, so what stops this one is the object's own kind.
  run({{op::prop_instance_change_kind, lying, kPropMarker}}, -19);
  EXPECT_EQ(object(lying).kindId, kPropItemKind);
}

// ---- prop physics and damage ----

// A -42 trigger that sets the trigger result (or leaves it), and a -43
// trigger that counts its runs in register 9.
void addPropTriggers(ScenePropKind& kind, H& h, int64_t hitResult) {
  SimpleTrigger hit;
  hit.interval = -42.0f;
  // With a negative hitResult the trigger keeps an empty body, so it still belongs to the kind but
  // leaves the damage as it is.
  if (hitResult >= 0) hit.body = h.parse(H::text({{op::set_trigger_result, hitResult}}));
  kind.triggers.add(hit);
  SimpleTrigger destroyed;
  destroyed.interval = -43.0f;
  // The count adds up across runs, so a test has to zero register 9 before the hit it wants to
  // measure.
  destroyed.body = h.parse(H::text({{op::val_add, H::reg(9), 1}}));
  kind.triggers.add(destroyed);
}

// One hit on a new barrel. The last four fields are what must be seen afterwards: hit points,
// messages sent, runs of the -43 trigger, and whether the physics part was switched off.
struct PropDamageCase {
  const char* name;
  int64_t hitResult;  // -1: the hit trigger leaves the result alone
  uint64_t kindFlags;
  float hitPointsBefore;
  int64_t damage;
  int64_t notify;
  float hitPointsAfter;
  size_t messages;
  int64_t destroyedRuns;
  bool bodiesOff;
};

TEST_F(PropInstanceOps, DamageRunsTheHitTriggerAndTellsThePlayers) {
  // The result set by the hit trigger replaces the damage: 200 instead of 100 takes 500 down to
  // 300, and 0 leaves 500 but is still told. Reaching exactly 0 already destroys, as 50 - 50
  // shows. Destruction always switches the body off here, while the -43 trigger needs the kind's
  // flag. A prop already at 0 and negative damage change nothing and send nothing.
  const PropDamageCase kPropDamageRows[] = {
      {"quiet damage", -1, 0, 500.0f, 100, 0, 400.0f, 0, 0, false},
      {"told damage", -1, 0, 500.0f, 100, 1, 400.0f, 1, 0, false},
      {"the trigger cancels the damage", 0, 0, 500.0f, 100, 1, 500.0f, 1, 0, false},
      {"the trigger doubles it", 200, 0, 500.0f, 100, 1, 300.0f, 1, 0, false},
      {"destroyed without the flag", -1, 0, 50.0f, 100, 0, -50.0f, 0, 0, true},
      {"destroyed with the flag", -1, scene_prop_flag::kRunsDestroyedTriggers, 50.0f, 50, 1, 0.0f, 1, 1, true},
      {"already destroyed", -1, scene_prop_flag::kRunsDestroyedTriggers, 0.0f, 10, 1, 0.0f, 0, 0, false},
      {"negative damage", -1, 0, 500.0f, -10, 1, 500.0f, 0, 0, false},
  };
  for (const PropDamageCase& c : kPropDamageRows) {
    // The triggers of the last row must go first; otherwise its hit result would still apply, and
    // a second -43 trigger would raise the count twice.
    gScenePropKinds[kPropBarrel].triggers.clear();
    addPropTriggers(gScenePropKinds[kPropBarrel], h_, c.hitResult);
    gScenePropKinds[kPropBarrel].flags = c.kindFlags;
    // A new barrel for each row, so that a body switched off by an earlier row does not show up in
    // this one.
    const int32_t barrel = spawnProp(kPropBarrel, 100.0f, 100.0f);
    object(barrel).hitPoints = c.hitPointsBefore;
    gPropOpsMessages.clear();
    gRegisters[9] = 0;
    // The -1 stands for a hit without an attacking agent. It is accepted as it is and appears
    // again in the message.
    run({{op::prop_instance_receive_damage, barrel, -1, c.damage, c.notify}});
    EXPECT_EQ(object(barrel).hitPoints, c.hitPointsAfter) << c.name;
    ASSERT_EQ(gPropOpsMessages.size(), c.messages) << c.name;
    EXPECT_EQ(gRegisters[9], c.destroyedRuns) << c.name;
    const uint32_t flags = object(barrel).entity->physicsPart->flags;
    EXPECT_EQ((flags & body_part_flag::kInactive) != 0, c.bodiesOff) << c.name;
    if (c.messages == 0) continue;
    const MissionMessageFields& m = gPropOpsMessages[0];
    EXPECT_EQ(m.kind, 48) << c.name;
    EXPECT_EQ(m.ints[0], barrel) << c.name;
    EXPECT_EQ(m.ints[1], -1) << c.name;
    // The frame fills the first 12 floats, with x at index 9, and the hit points left after the
    // hit follow at index 12.
    EXPECT_EQ(m.floats[9], 100.0f) << c.name << ": the spawn position";
    EXPECT_EQ(m.floats[12], c.hitPointsAfter) << c.name;
  }
}

TEST_F(PropInstanceOps, DamageHandsTheHitToTheTrigger) {
  gScenePropKinds[kPropBarrel].triggers.clear();
  SimpleTrigger hit;
  hit.interval = -42.0f;
  // Registers 10-13: parameters 1, 2, 3 and 7.
  hit.body = h_.parse(H::text({{op::store_trigger_param, H::reg(10), 1},
                               {op::store_trigger_param, H::reg(11), 2},
                               {op::store_trigger_param, H::reg(12), 3},
                               {op::store_trigger_param, H::reg(13), 7}}));
  gScenePropKinds[kPropBarrel].triggers.add(hit);
  const int32_t barrel = spawnProp(kPropBarrel, 130.0f, 140.0f);
  const int32_t agent = mission_->allocateAgent();
  mission_->agent(agent).lifeState = Agent::kAlive;
  // The trigger sees the instance as parameter 1, the damage as 2 and the agent as 3, so their
  // order differs from that of the operands, where the agent comes before the damage. Parameter 7
  // is -1 for this call.
  run({{op::prop_instance_receive_damage, barrel, agent, 25, 1}});
  EXPECT_EQ(gRegisters[10], barrel);
  EXPECT_EQ(gRegisters[11], 25);
  EXPECT_EQ(gRegisters[12], agent);
  EXPECT_EQ(gRegisters[13], -1);
  EXPECT_EQ(gPositionRegisters[1].o.x, 130.0f) << "P[1] is the spawn position";
  // The agent's id travels as a float in the x of position register 2, next to the place in
  // register 1. Both registers are overwritten by a hit, so a script can't keep its own values
  // there.
  EXPECT_EQ(gPositionRegisters[2].o.x, static_cast<float>(agent));
  ASSERT_EQ(gPropOpsMessages.back().kind, 48);
  EXPECT_EQ(gPropOpsMessages.back().ints[1], agent);

  // An unknown agent other than -1 is refused with an error, and as with other refused ids the
  // statement still succeeds.
  EXPECT_TRUE(run({{op::prop_instance_receive_damage, barrel, 999, 25, 1}}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Agent ID: 999");
  // A marker is a scene prop without a hit trigger; an item object is none.
  const int32_t lying = addObject(6, kPropItemKind);
  const float before = object(lying).hitPoints;
  run({{op::prop_instance_receive_damage, lying, -1, 25, 0}});
  EXPECT_EQ(object(lying).hitPoints, before);
}

// A hit trigger that hits its own prop again is bounded by the nesting limit.
TEST_F(PropInstanceOps, HitTriggerHittingItsOwnPropEnds) {
  gScenePropKinds[kPropBarrel].triggers.clear();
  SimpleTrigger hit;
  hit.interval = -42.0f;
  hit.body = h_.parse(H::text({{op::store_trigger_param, H::reg(10), 1},
                               {op::prop_instance_receive_damage, H::reg(10), -1, 1, 1}}));
  gScenePropKinds[kPropBarrel].triggers.add(hit);
  const int32_t barrel = spawnProp(kPropBarrel, 100.0f, 100.0f);
  // Each hit takes 1, so with a million hit points the prop is not destroyed first, and it is the
  // nesting limit that ends the chain.
  object(barrel).hitPoints = 1.0e6f;
  run({{op::prop_instance_receive_damage, barrel, -1, 1, 1}});
  // Asks for fewer hit points and not for an exact number, so the test does not depend on how deep
  // the nesting may go.
  EXPECT_LT(object(barrel).hitPoints, 1.0e6f);
  EXPECT_GT(gPropOpsMessages.size(), 1u);
}

TEST_F(PropInstanceOps, PushesDoNothingWithoutAPhysicsBody) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  SceneObject& e = *object(crate).entity;
  // The rigid body exists from the start, yet the pushes below do nothing. What decides is
  // rigidBodyActive, which the second half of the test sets by hand.
  ASSERT_NE(e.rigidBody, nullptr);
  gPositionRegisters[6] = gIdentityFrame;
  // The origin of the register carries the operands. For mass and friction x is the mass 2 and y
  // the friction 0.5; the velocities and the impulse use it as a vector.
  gPositionRegisters[6].o.set(2.0f, 0.5f, 4.0f);
  struct PropPushCase {
    int32_t opcode;
  };
  const PropPushCase kPropPushRows[] = {{op::prop_instance_set_mass_and_friction},
                                        {op::prop_instance_set_linear_velocity},
                                        {op::prop_instance_set_angular_velocity},
                                        {op::prop_instance_apply_impulse}};
  for (const PropPushCase& c : kPropPushRows) {
    EXPECT_TRUE(run({{c.opcode, crate, 6}})) << c.opcode;
    EXPECT_EQ(e.physicsPushed, 0) << c.opcode;
    EXPECT_EQ(e.rigidBody->mass, 0.0f) << c.opcode;
    // The register is checked even when the push itself would have no effect.
    EXPECT_TRUE(run({{c.opcode, crate, 200}})) << c.opcode;
    EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Register ID: 200") << c.opcode;
  }
  // A body the kit would simulate takes each push.
  e.rigidBodyActive = 1;
  run({{op::prop_instance_set_mass_and_friction, crate, 6}});
  EXPECT_EQ(e.rigidBody->mass, 2.0f);
  EXPECT_EQ(e.rigidBody->friction, 0.5f);
  // Marks the body as settled, to see that setting a velocity wakes it again.
  e.physicsSettled = 1;
  run({{op::prop_instance_set_linear_velocity, crate, 6}});
  EXPECT_EQ(e.physicsSettled, 0);
  EXPECT_EQ(e.physicsPushed, 1);
  EXPECT_EQ(e.rigidBody->linearVelocity.z, 4.0f);
  run({{op::prop_instance_set_angular_velocity, crate, 6}});
  EXPECT_EQ(e.rigidBody->angularVelocity.x, 2.0f);
  // Needs the two steps before it: the mass of 2 divides the impulse, and the result is added to
  // the linear velocity of 4 already there.
  run({{op::prop_instance_apply_impulse, crate, 6}});
  EXPECT_EQ(e.rigidBody->linearVelocity.z, 6.0f) << "4 + 4 / mass 2";
  // The flag was raised by hand for the checks, so it is lowered again before the fixture tears
  // the mission down.
  e.rigidBodyActive = 0;
}

// A pair of instances and the expected answer. With -1 for b the question is whether any other
// prop touches a.
struct PropOverlapCase {
  const char* name;
  int32_t a;
  int32_t b;
  bool overlaps;
};

TEST_F(PropInstanceOps, OverlapsBetweenSceneProps) {
  const int32_t crate = spawnProp(kPropCrate, 100.0f, 100.0f);
  // Two spheres of radius 0.5 touch while their centres are less than 1 apart; here the distance
  // is 0.6.
  const int32_t barrel = spawnProp(kPropBarrel, 100.6f, 100.0f);
  const int32_t alone = spawnProp(kPropCrate, 300.0f, 300.0f);
  // Stands on the same spot as the crate, so the expected false comes from the missing body and
  // not from the distance.
  const int32_t marker = spawnProp(kPropMarker, 100.0f, 100.0f);
  const PropOverlapCase kPropOverlapRows[] = {
      {"touching pair", crate, barrel, true},
      {"the other way", barrel, crate, true},
      {"the same instance twice", crate, crate, false},
      {"apart", crate, alone, false},
      {"a prop without a body", crate, marker, false},
      {"anything near the crate", crate, -1, true},
      {"a prop standing alone", alone, -1, false},
  };
  for (const PropOverlapCase& c : kPropOverlapRows) {
    EXPECT_EQ(run({{op::prop_instance_intersects, c.a, c.b}}), c.overlaps) << c.name;
    // The optional fourth operand asks for the exact test. Between these spheres it has to agree
    // with the plain one.
    EXPECT_EQ(run({{op::prop_instance_intersects, c.a, c.b, 1}}), c.overlaps) << c.name << ", exact";
  }
  // A switched-off body makes no contact.
  run({{op::prop_instance_enable_bodies, barrel, 0}});
  EXPECT_FALSE(run({{op::prop_instance_intersects, crate, barrel}}));
  // With the barrel off nothing near the crate has an active body: the marker has none at all and
  // the other crate is far away.
  EXPECT_FALSE(run({{op::prop_instance_intersects, crate, -1}}));
  EXPECT_TRUE(run({{op::prop_instance_intersects, crate, 999}})) << "refused";
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 999");
}

// One ray and its outcome. The crate's id is known only after spawning, so the rows write -2 for
// it and the loop puts the real id in.
struct PropRayCase {
  const char* name;
  Vector3 from;
  Vector3 forward;
  int64_t distance;
  bool hit;
  int32_t stored;  // -2: the crate's id
  float hitZ;
};

TEST_F(PropInstanceOps, RaysFindTheFirstSurfaceAndItsInstance) {
  const int32_t crate = spawnProp(kPropCrate, 200.0f, 210.0f);
  gFixedPointMultiplier = 100;
  // Distances are divided by 100 and the rays start at z 10. 500 reaches 5 and stops short of the
  // ground, 1100 reaches 11 and hits it, and 0 sets no limit. The crate is a sphere of radius 0.5
  // around z 0, so a ray from above meets it at 0.5.
  const PropRayCase kPropRayRows[] = {
      {"straight down onto the ground", {150.0f, 150.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 0, true, -1, 0.0f},
      {"straight up", {150.0f, 150.0f, 10.0f}, {0.0f, 0.0f, 1.0f}, 0, false, -1, 0.0f},
      {"too short to reach the ground", {150.0f, 150.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 500, false, -1, 0.0f},
      {"long enough", {150.0f, 150.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 1100, true, -1, 0.0f},
      {"down onto the crate", {200.0f, 210.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 0, true, -2, 0.5f},
  };
  for (const PropRayCase& c : kPropRayRows) {
    Position& ray = gPositionRegisters[7];
    ray = gIdentityFrame;
    ray.o = c.from;
    // The ray runs along f. The other two axes stay those of the identity, so the frame is no
    // proper rotation here and doesn't need to be.
    ray.rot.f = c.forward;
    gPositionRegisters[8] = gIdentityFrame;
    gPositionRegisters[8].o.set(-1.0f, -2.0f, -3.0f);
    EXPECT_EQ(run({{op::cast_ray, H::reg(0), 8, 7, c.distance}}), c.hit) << c.name;
    EXPECT_EQ(r0(), c.stored == -2 ? crate : c.stored) << c.name;
    const Position& out = gPositionRegisters[8];
    // A miss stores -1 as the instance but leaves the hit register alone, and so the preset z of
    // -3 must still be there. The ground also stores -1, which means that the script result, not
    // the id, tells a hit from a miss.
    if (!c.hit) {
      EXPECT_EQ(out.o.z, -3.0f) << c.name << ": unchanged";
      continue;
    }
    EXPECT_NEAR(out.o.x, c.from.x, 1e-3f) << c.name;
    EXPECT_NEAR(out.o.z, c.hitZ, 1e-3f) << c.name;
    // The squared length of u must be 1: the hit frame comes back with a unit up axis on the
    // ground and on the sphere alike.
    EXPECT_NEAR(out.rot.u.z * out.rot.u.z + out.rot.u.x * out.rot.u.x + out.rot.u.y * out.rot.u.y, 1.0f, 1e-3f)
        << c.name;
  }
  // Without a scene nothing is hit and -1 is stored.
  delete mission_->sceneCollision;
  // Cleared right after the delete, so that neither the next ray nor the end of the mission
  // touches the freed object.
  mission_->sceneCollision = nullptr;
  EXPECT_FALSE(run({{op::cast_ray, H::reg(0), 8, 7, 0}}));
  EXPECT_EQ(r0(), -1);
}

TEST_F(PropInstanceOps, SweepsLeaveOnlyScriptErrors) {
  // The first sweep meets a scene in which the test has spawned nothing; the second, below, meets
  // real instances, so both the refusing and the working paths are run.
  EXPECT_GT(H::sweepFamily("scene prop instances"), 0);
  EXPECT_GT(H::sweepFamily("prop physics and damage"), 0);
  // k % 3 goes through crate, barrel, marker and crate again, so props with and without a body are
  // both present.
  for (int32_t k = 0; k < 4; ++k) spawnProp(k % 3, 100.0f + static_cast<float>(k), 100.0f);
  addObject(2, kPropItemKind);
  addObject(6, kPropItemKind);
  mission_->agent(mission_->allocateAgent()).lifeState = Agent::kAlive;
  EXPECT_GT(H::sweepFamily("scene prop instances"), 0);
  EXPECT_GT(H::sweepFamily("prop physics and damage"), 0);
}

// A suite of its own, because gtest does not allow TEST and TEST_F under one suite name, and the
// fixture would install a mission.
TEST(PropInstanceOpsWithoutMission, EverythingIsRefusedOrEmpty) {
  H h;
  installMissionOperationFamilies();
  Mission* saved = gMission;
  gMission = nullptr;
  // With no mission the validity question is simply answered with false, while the getter after it
  // refuses the id with an error and still succeeds.
  EXPECT_FALSE(h.runText(H::text({{op::prop_instance_is_valid, 0}})));
  EXPECT_TRUE(h.runText(H::text({{op::prop_instance_get_kind, H::reg(0), 0}})));
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')), "SCRIPT ERROR: Invalid Scene_prop Instance ID: 0");
  EXPECT_FALSE(h.runText(H::text({{op::cast_ray, H::reg(0), 1, 2, 0}})));
  EXPECT_GT(H::sweepFamily("scene prop instances"), 0);
  EXPECT_GT(H::sweepFamily("prop physics and damage"), 0);
  // The pointer was set to null for the whole test, sweeps included, and later tests expect to
  // find the former one.
  gMission = saved;
}

}  // namespace
