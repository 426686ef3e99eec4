// An agent's placement, frame, animation, movement action, lock timer,
// wielded item choice and hit capsule.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/clocks.h"
#include "mission/agent_physics.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/test_seam.h"
#include "module/action.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

// Every replicated field write the agents make.
struct AgentFieldWrite {
  int32_t agent;
  int32_t field;
  // An action code as it is, or a negative number for a stop.
  int32_t value;
  bool mark;
};
// Global because the recorder is a plain function without an object to hold state. SetUp empties
// it, and tests clear it again to drop the writes of their own preparation.
std::vector<AgentFieldWrite> gBehaviourFieldWrites;
void recordBehaviourFieldWrite(int32_t agent, int32_t field, int32_t value, bool mark) {
  gBehaviourFieldWrites.push_back({agent, field, value, mark});
}

std::vector<MissionMessageFields> gBehaviourMessages;
void recordBehaviourMessage(const MissionMessageFields& fields) { gBehaviourMessages.push_back(fields); }

// Slots 0..3, all active and ready unless listed.
class BehaviourPlayers : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 4; }
  // With inactiveSlot at -1 no slot from 0 to 3 matches, so all four are active.
  bool isActive(int32_t slot) const override { return slot != inactiveSlot; }
  bool isReady(int32_t) const override { return true; }
  int32_t agent(int32_t) const override { return -1; }
  void setAgent(int32_t, int32_t) override {}
  uint16_t priority(int32_t) const override { return 0; }
  int32_t inactiveSlot = -1;
};

// Item kinds of the fixture.
enum BehaviourKind : int32_t {
  // The values are indices into gItemKinds, so they must follow the order of the push_back calls
  // in SetUp. Index 0 is an unnamed filler.
  kSword = 1,
  kArrows = 2,
  kShieldA = 3,
  kShieldB = 4,
  kJavelins = 5,
  kLance = 6,
  kBigShield = 7,
  kTwoHander = 8,
  kBow = 9,
};

// The item type and the flag bits share one word, hence the OR. The speed rating starts at 100;
// SetUp lowers it for the two-hander and the bow.
ItemKind behaviourKind(uint64_t type, uint64_t flags, int32_t hitPoints, int32_t maxAmmo) {
  ItemKind kind;
  kind.flags = type | flags;
  kind.hitPoints = hitPoints;
  kind.maxAmmo = maxAmmo;
  kind.speedRating = 100;
  return kind;
}

// Actions 0..29: priorities from the table below; the rest priority 1.
struct BehaviourActionRow {
  // An action's priority sits in the low part of secondFlags, together with flag bits such as the
  // stop bit; flags is a separate word.
  int32_t code;
  uint32_t secondFlags;
  uint32_t flags;
};
constexpr BehaviourActionRow kBehaviourActionRows[] = {
    {10, 50, 0},                                    // priority 50
    {11, 20, 0},                                    // priority 20
    {12, 60 | action_flag::kUnmarkedField, 0},      // stored without a mark
    {13, 70 | action_flag::kStopBit, 0},            // a stop with bit 29
    {14, 80, action_flag::kFullBody},               // full body, stops the upper body
    {20, 5, 0}, {21, 5, 0}, {22, 5, 0}, {23, 5, 0}, {24, 5, 0},
};

// Replaces the action and item tables, the field and message sinks, the players and gMission, and
// restores or clears them afterwards. No scene is loaded, so a test that needs ground sets one up
// itself. Sinks and players are swapped through setters that return the previous value, which
// TearDown hands back.
class AgentBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    // 600 entries make 599 the last valid code and 600 the first one beyond the table, and the
    // refusal test uses both.
    gActions.assign(600, Action());
    // Every action gets priority 1 first; the rows then overwrite the few that matter.
    for (Action& a : gActions) a.secondFlags = 1;
    for (const BehaviourActionRow& row : kBehaviourActionRows) {
      gActions[static_cast<size_t>(row.code)].secondFlags = row.secondFlags;
      gActions[static_cast<size_t>(row.code)].flags = row.flags;
    }
    gItemKinds.clear();
    gItemKinds.push_back(behaviourKind(1, 0, 0, 0));
    gItemKinds.push_back(behaviourKind(2, item_kind_flag::kHeldInRightHand, 0, 0));
    gItemKinds.push_back(behaviourKind(5, 0, 0, 30));
    gItemKinds.push_back(behaviourKind(7, 0, 60, 0));
    gItemKinds.push_back(behaviourKind(7, 0, 90, 0));
    gItemKinds.push_back(behaviourKind(10, item_kind_flag::kHeldInRightHand, 0, 3));
    gItemKinds.push_back(behaviourKind(4, item_kind_flag::kHeldInRightHand | item_kind_flag::kNotOnHorse, 0, 0));
    gItemKinds.push_back(behaviourKind(7, item_kind_flag::kNotOnHorse, 80, 0));
    gItemKinds.push_back(behaviourKind(3, item_kind_flag::kHeldInRightHand | item_kind_flag::kNoShield, 0, 0));
    // back() is the two-hander just added, so this line must stay directly after its push_back;
    // the bow below works the same way.
    gItemKinds.back().speedRating = 90;
    gItemKinds.push_back(behaviourKind(8, item_kind_flag::kHeldInRightHand, 0, 0));
    gItemKinds.back().speedRating = 80;
    gBehaviourFieldWrites.clear();
    gBehaviourMessages.clear();
    previousSink_ = setAgentFieldSink(recordBehaviourFieldWrite);
    previousMessages_ = setMissionMessageSink(recordBehaviourMessage);
    previousPlayers_ = setMissionPlayers(&players_);
    mission_ = std::make_unique<Mission>();
    previous_ = gMission;
    gMission = mission_.get();
  }
  void TearDown() override {
    gMission = previous_;
    // The mission goes before the item and action tables are cleared, as its agents refer to them
    // by index.
    mission_.reset();
    setAgentFieldSink(previousSink_);
    setMissionMessageSink(previousMessages_);
    setMissionPlayers(previousPlayers_);
    gMissionTemplates.clear();
    gActions.clear();
    gItemKinds.clear();
  }
  // Sets life state and creature kind and nothing more. The agent has no team, controller or
  // ground position from here, so it works without a scene.
  Agent& spawn(int32_t creatureKind = Agent::kHuman) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.creatureKind = creatureKind;
    return a;
  }
  // Puts an item in a slot without wielding it; wieldedSlots has to be set separately.
  void give(Agent& a, int32_t slot, int32_t kind) { a.items[static_cast<size_t>(slot)].reset(kind); }
  // The last write of a field of an agent, or null.
  const AgentFieldWrite* lastWrite(int32_t agent, int32_t field) const {
    // Writes are appended in order, so the first match from the back is the newest. The pointer is
    // good until the vector is next changed.
    for (auto it = gBehaviourFieldWrites.rbegin(); it != gBehaviourFieldWrites.rend(); ++it) {
      if (it->agent == agent && it->field == field) return &*it;
    }
    return nullptr;
  }

  BehaviourPlayers players_;
  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
  AgentFieldSink previousSink_ = nullptr;
  MissionMessageSink previousMessages_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
};

// A scene whose only face is walkable but not ground: no ground height is
// found anywhere.
SceneCollision* groundlessScene() {
  // Builds one triangle and registers it twice: in ownedParts and, through addPart, as part of the
  // scene.
  auto* scene = new SceneCollision(Vector2{0.0f, 0.0f}, Vector2{100.0f, 100.0f});
  auto* face = new FaceBodyPart();
  face->vertexCount = 3;
  face->localVertices[0] = Vector3{0.0f, 0.0f, 0.0f};
  face->localVertices[1] = Vector3{100.0f, 0.0f, 0.0f};
  face->localVertices[2] = Vector3{100.0f, 100.0f, 0.0f};
  face->flags = body_part_flag::kNoGround;
  face->index = 0;
  // Derives the world geometry from the local vertices, so it follows them and comes before
  // addPart.
  face->transform(gIdentityFrame);
  scene->ownedParts.push_back(face);
  scene->addPart(face);
  return scene;
}

// The search nudges the position at random while it finds no ground. The height becomes 10
// whatever it was, here 3, and the agent is given the walkable face even though that face does not
// count as ground.
TEST_F(AgentBehaviourTest, PlacementFallsBackToTheDefaultFaceAtHeightTenWhenNoGroundIsFound) {
  mission_->sceneCollision = groundlessScene();
  Agent& a = spawn();
  a.position.set(40.0f, 50.0f, 3.0f);
  a.placeOnGround(false);
  EXPECT_FLOAT_EQ(a.position.z, 10.0f);
  EXPECT_EQ(a.groundFace, mission_->sceneCollision->findWalkableFace());
  // Needed beside the comparison above, which two null pointers would also pass.
  ASSERT_NE(a.groundFace, nullptr);
  // Forty tries after the reset at try 60, each moving at most 0.005.
  EXPECT_NEAR(a.position.x, 40.0f, 41 * 0.005f);
  EXPECT_NEAR(a.position.y, 50.0f, 41 * 0.005f);
  EXPECT_NE(a.gridEntry.node, nullptr) << "a placed agent joins the grid";
}

// Ground is found at once, so x stays exactly 120 and only the height changes, from 7 to 0.
TEST_F(AgentBehaviourTest, PlacementOnTheFlatSceneStandsOnTheGroundAndRandomisesTheFormationOffsets) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  Agent& a = spawn();
  a.position.set(120.0f, 130.0f, 7.0f);
  a.placeOnGround(true);
  EXPECT_FLOAT_EQ(a.position.z, 0.0f);
  EXPECT_FLOAT_EQ(a.position.x, 120.0f);
  for (float o : a.ai.formationOffsets) {
    EXPECT_GE(o, -1.0f);
    EXPECT_LT(o, 1.0f);
  }
  EXPECT_EQ(a.placementPair[0], 1) << "skin 0";
  a.position.set(300.0f, 310.0f, 2.0f);
  a.placeOnGround(false);
  AgentGridCursor cursor;
  // It is the only agent, so a hit within 1 unit of the new place shows that its entry moved along
  // with it.
  EXPECT_EQ(mission_->agentGrid.beginQuery(Vector3{300.0f, 310.0f, 0.0f}, 1.0f, cursor), a.id)
      << "the grid entry follows the agent";
}

// The up axis is a blend of straight up and the face normal, with its z held at 0.65 or more
// before normalising. The face climbs 3 units in 1, so the z of its upward normal is about 0.316.
// At frame 50 the blend gives about 0.658 and stands; from frame 52 on it falls below 0.65 and the
// limit takes over.
TEST_F(AgentBehaviourTest, DeadAgentTiltsTowardTheGroundNormalByOneHundredthPerFrame) {
  FaceBodyPart steep;
  steep.vertexCount = 3;
  steep.localVertices[0] = Vector3{0.0f, 0.0f, 0.0f};
  steep.localVertices[1] = Vector3{1.0f, 0.0f, 3.0f};
  steep.localVertices[2] = Vector3{1.0f, 1.0f, 3.0f};
  steep.transform(gIdentityFrame);
  Agent& a = spawn();
  a.lifeState = Agent::kKilled;
  a.groundFace = &steep;
  const Vector3 normal = steep.normal;
  ASSERT_LT(normal.z, 0.65f) << "the fixture's face is steeper than the limit";
  for (int32_t frame = 1; frame <= 120; ++frame) {
    a.updateFrame();
    // The loop runs to 120 so that the last 20 frames check that the blend stays at 1.
    const float blend = std::min(1.0f, 0.01f * static_cast<float>(frame));
    EXPECT_NEAR(a.groundBlend, blend, 1e-5f) << frame;
    Vector3 want = Vector3{0.0f, 0.0f, 1.0f}.scale(1.0f - blend).add(normal.scale(blend));
    want.z = std::max(want.z, 0.65f);
    want.normalize();
    const Vector3 up = a.frames[0].rot.u;
    EXPECT_NEAR(up.x, want.x, 1e-4f) << frame;
    EXPECT_NEAR(up.z, want.z, 1e-4f) << frame;
  }
  // Same steep face, but a living agent neither tilts nor builds up any blend.
  Agent& alive = spawn();
  alive.groundFace = &steep;
  alive.updateFrame();
  EXPECT_FLOAT_EQ(alive.frames[0].rot.u.z, 1.0f) << "a living agent stands upright";
  EXPECT_FLOAT_EQ(alive.groundBlend, 0.0f);
}

// The steps run in order on one agent, so each depends on what the earlier ones left running. The
// count of writes tells an accepted repeat from a real start, as both return true.
struct AnimationStep {
  int32_t channel;
  int32_t code;
  bool started;
  int32_t writes;  // field writes expected by the step
};

// Priorities hold per channel: action 11 with 20 is refused while 10 with 50 runs on channel 0,
// but starts on the idle channel 1.
TEST_F(AgentBehaviourTest, ActionsAreRefusedBelowTheRunningPriorityAndRepeatsAreNotSentAgain) {
  Agent& a = spawn();
  const AnimationStep kAnimationSteps[] = {
      {0, 10, true, 1},    // priority 50 starts
      {0, 11, false, 0},   // priority 20 is refused
      {0, 10, true, 0},    // the same action again: accepted, not sent again
      {0, 599, false, 0},  // priority 1 is refused too
      {1, 600, false, 0},  // beyond the rows
      {1, 11, true, 1},    // the other channel is free
  };
  for (const AnimationStep& s : kAnimationSteps) {
    // The size is compared before and after, so a write to any field of any agent counts.
    const size_t before = gBehaviourFieldWrites.size();
    EXPECT_EQ(a.setAnimation(s.channel, s.code), s.started) << s.channel << " " << s.code;
    EXPECT_EQ(static_cast<int32_t>(gBehaviourFieldWrites.size() - before), s.writes) << s.channel << " " << s.code;
  }
  EXPECT_EQ(a.channels[0].currentAction, 10);
  // Channel 0 reports through field 4 and channel 1 through field 5. The refused calls have left
  // 10 as the last value.
  const AgentFieldWrite* w = lastWrite(a.id, 4);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 10);
  EXPECT_TRUE(w->mark);
}

// A running value of -1 leaves the channel idle, and a sent value of 0 means that no write is
// expected.
struct StopCodeCase {
  int32_t running;  // upper-body action before the stop
  int32_t code;
  int32_t sent;
  bool mark;
};

// A stop is given as a negative priority and sent as twice that number, with 1 more when the stop
// bit is set: 5 becomes -10, and 70 with the bit becomes -(2 x 70 + 1) = -141. A started action is
// sent as its plain code.
TEST_F(AgentBehaviourTest, StopsAndUnmarkedActionsReachTheFieldInTheirWireForm) {
  const StopCodeCase kStopRows[] = {
      {-1, 12, 12, false},  // flag bit 24: stored without a mark
      {599, -1, -2, false}, // code -1 (flags word 1) is never marked
      {599, -5, -10, true},  // -(2 x 5)
      {-1, -5, 0, false},    // a stop on an idle channel repeats its state: nothing sent
      {599, -(70 | static_cast<int32_t>(action_flag::kStopBit)), -141, true},  // bit 29 adds 1
  };
  for (const StopCodeCase& c : kStopRows) {
    Agent& a = spawn();
    if (c.running >= 0) {
      ASSERT_TRUE(a.setAnimation(1, c.running));
    }
    // Drops the write made by starting the running action, so lastWrite can see just the stop.
    gBehaviourFieldWrites.clear();
    ASSERT_TRUE(a.setAnimation(1, c.code)) << c.code;
    const AgentFieldWrite* w = lastWrite(a.id, 5);
    if (c.sent == 0) {
      EXPECT_EQ(w, nullptr) << c.code;
      // There is no write to look into, so the checks below would read through null.
      continue;
    }
    ASSERT_NE(w, nullptr) << c.code;
    EXPECT_EQ(w->value, c.sent) << c.code;
    EXPECT_EQ(w->mark, c.mark) << c.code;
  }
}

// The stop is built from the upper body's own action 13, priority 70 with the stop bit, and not
// from the priority 80 of action 14 that caused it.
TEST_F(AgentBehaviourTest, AFullBodyLowerActionStopsABusyUpperBody) {
  Agent& a = spawn();
  ASSERT_TRUE(a.setAnimation(1, 13));
  gBehaviourFieldWrites.clear();
  ASSERT_TRUE(a.setAnimation(0, 14));
  EXPECT_EQ(a.channels[1].priorityWord, 0u);
  EXPECT_EQ(a.channels[1].previousAction, -1);
  const AgentFieldWrite* w = lastWrite(a.id, 5);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, -141) << "-(2 x 70 + 1)";
  EXPECT_TRUE(w->mark);
}

struct SpeedFactorCase {
  float factor;
  float stored;
};

// The factor is held between 0.1 and 10: 25 becomes 10, 0.01 becomes 0.1 and 2.5 passes unchanged.
TEST_F(AgentBehaviourTest, ChannelSpeedFactorIsClampedToATenth_AndTen) {
  const SpeedFactorCase kSpeedRows[] = {{25.0f, 10.0f}, {0.01f, 0.1f}, {2.5f, 2.5f}};
  for (const SpeedFactorCase& c : kSpeedRows) {
    // A new agent per row, since starting action 10 again on the same one would be a repeat.
    Agent& a = spawn();
    // Set before the action starts, as the channel takes over its factor at that moment.
    a.speedFactors[6] = c.factor;
    ASSERT_TRUE(a.setAnimation(1, 10));
    EXPECT_FLOAT_EQ(a.channels[1].speedFactor, c.stored) << c.factor;
  }
}

// 200 calls go into 128 places, so the oldest one kept is call 72, an even one on channel 0, and
// the newest is call 199 with code -1. The two calls just alternate, so repeats that are not sent
// again still enter the ring.
TEST_F(AgentBehaviourTest, OwnPlayerAgentsActionsGoToTheRingOfTheNewest128) {
  Agent& a = spawn();
  mission_->playerAgentId = a.id;
  for (int32_t k = 0; k < 200; ++k) a.setAnimation(k % 2, k % 2 == 0 ? 20 : -1);
  EXPECT_EQ(mission_->playerActionCount, 128);
  EXPECT_EQ(mission_->playerAction(0).channel, (200 - 128) % 2);
  EXPECT_EQ(mission_->playerAction(127).code, -1);
}

struct AttackSpeedCase {
  const char* what;
  int32_t right;  // kind in the right hand, -1 none
  int32_t left;   // kind in the left hand, -1 none
  bool mounted;
  int32_t combatSpeed;
  float speed;
};

// The sword gives 0.93. The two-hander has rating 90, so 0.9 x 0.93 = 0.837, and a shield or a
// horse takes 0.2 off, leaving 0.637. At combat speed 0 the sword's 0.93 is multiplied by 0.94,
// which gives 0.8742.
TEST_F(AgentBehaviourTest, AttackSpeedFollowsTheWeaponTypeItsPenaltiesAndTheCombatSpeed) {
  // No troop: proficiency 0, so a weapon keeps 1 - k of its rating.
  const AttackSpeedCase kAttackSpeedRows[] = {
      {"sword", kSword, -1, false, 2, 0.93f},
      {"empty hand", -1, -1, false, 2, 1.0f},
      {"two-hander alone", kTwoHander, -1, false, 2, 0.837f},
      {"two-hander with a shield", kTwoHander, kShieldA, false, 2, 0.637f},
      {"two-hander on a horse", kTwoHander, -1, true, 2, 0.637f},
      {"lance on a horse", kLance, -1, true, 2, 0.78f},
      {"bow", kBow, -1, false, 2, 0.712f},
      {"sword at combat speed 0", kSword, -1, false, 0, 0.8742f},
  };
  // This setting is global and the fixture does not cover it, so the test saves and restores it.
  // The checks in the loop are EXPECTs, so a failing row still reaches the restore.
  const int32_t savedCombatSpeed = iCombatSpeed;
  for (const AttackSpeedCase& c : kAttackSpeedRows) {
    iCombatSpeed = c.combatSpeed;
    Agent& a = spawn();
    if (c.right >= 0) {
      give(a, 0, c.right);
      // wieldedSlots holds item slot numbers, right hand at index 0 and left hand at index 1.
      a.wieldedSlots[0] = 0;
    }
    if (c.left >= 0) {
      give(a, 2, c.left);
      a.wieldedSlots[1] = 2;
    }
    if (c.mounted) a.horse = spawn(Agent::kHorse).id;
    EXPECT_NEAR(a.attackSpeedFactor(0), c.speed, 1e-5f) << c.what;
  }
  iCombatSpeed = savedCombatSpeed;
}

struct LaunchSpeedCase {
  const char* what;
  int32_t kind;  // -1: empty hand
  bool mounted;
  int32_t mode;
  float speed;
};

// The slowing factors act under a square root: 120 x sqrt(0.9) is about 113.842, 120 x sqrt(0.8 x
// 0.9) about 101.823 for the mounted bow, and 120 x sqrt(0.75) about 103.923 for the crossbow.
// Mode 2 changes nothing, nor does mode 1 for javelins, sword or empty hand.
TEST_F(AgentBehaviourTest, LaunchSpeedFollowsTheMissileTypeTheHorseAndTheMissionMode) {
  // Every kind shoots at 100; no troop, so every skill is 0: a bow keeps
  // f = 1, 0.8 mounted, and mode 1 slows bows by 0.9 and crossbows to 0.75.
  const int32_t crossbow = static_cast<int32_t>(gItemKinds.size());
  // The fixture has no crossbow. The new kind goes to the end, so its index is the size taken just
  // before.
  gItemKinds.push_back(behaviourKind(9, item_kind_flag::kHeldInRightHand, 0, 0));
  // Runs after the crossbow is added so that it gets the missile speed too.
  for (ItemKind& kind : gItemKinds) kind.missileSpeed = 100;
  const LaunchSpeedCase kLaunchSpeedRows[] = {
      {"empty hand", -1, false, 1, 12.0f},
      {"bow", kBow, false, 0, 120.0f},
      {"bow in mode 1", kBow, false, 1, 113.84199f},
      {"bow mounted in mode 1", kBow, true, 1, 101.82338f},
      {"bow in mode 2", kBow, false, 2, 120.0f},
      {"crossbow", crossbow, false, 0, 120.0f},
      {"crossbow in mode 1", crossbow, false, 1, 103.92305f},
      {"javelins in mode 1", kJavelins, false, 1, 120.0f},
      {"sword in mode 1", kSword, false, 1, 120.0f},
  };
  for (const LaunchSpeedCase& c : kLaunchSpeedRows) {
    mission_->modeWord = c.mode;
    Agent& a = spawn();
    if (c.kind >= 0) {
      give(a, 0, c.kind);
      a.wieldedSlots[0] = 0;
    }
    if (c.mounted) a.horse = spawn(Agent::kHorse).id;
    EXPECT_NEAR(a.missileLaunchSpeed(), c.speed, 1e-3f) << c.what;
  }
}

// Both offsets are added along the world axes: x is 3 + 0.5, y is 4 - 1 and z is 5 + 0.25. The yaw
// of 0.7 and the scale of 1.3 are there to show that they neither turn nor stretch the offsets.
TEST_F(AgentBehaviourTest, AimPointFollowsTheBodyFrameWithItsOffsets) {
  Agent& a = spawn();
  a.position.set(3.0f, 4.0f, 5.0f);
  a.setYawDirect(0.7f);
  a.scale = 1.3f;
  a.positionOffset.set(0.5f, 0.0f, 0.0f);
  a.secondOffset = Vector3{0.0f, -1.0f, 0.25f};
  a.updateFrame();
  const Vector3 aim = a.aimPoint();
  EXPECT_NEAR(aim.x, 3.5f, 1e-5f);
  EXPECT_NEAR(aim.y, 3.0f, 1e-5f);
  EXPECT_NEAR(aim.z, 5.25f, 1e-5f);
}

struct MovementCase {
  float a;
  float b;
  int32_t action;
};

// The two speeds are not weighed alike: 1.1 in the first still gives action 24, the one for
// standing still, while 1.0 in the second already gives 23.
TEST_F(AgentBehaviourTest, MovementSpeedPicksTheLowerBodyAction) {
  const MovementCase kMovementRows[] = {
      {0.0f, 4.0f, 21}, {2.0f, 0.2f, 23}, {0.0f, 0.0f, 24}, {3.0f, 0.0f, 22}, {1.1f, 0.0f, 24}, {0.0f, 1.0f, 23},
  };
  for (const MovementCase& c : kMovementRows) {
    // A new agent per row, so no running action on channel 0 can influence the choice.
    Agent& a = spawn();
    a.movementSpeeds = {c.a, c.b};
    EXPECT_TRUE(a.pickMovementAnimation());
    EXPECT_EQ(a.channels[0].currentAction, c.action) << c.a << "," << c.b;
  }
}

struct LockCase {
  int32_t player;
  float remaining;  // seconds left before the call
  float extend;
  float deadline;  // seconds from now after the call
  bool sent;
};

// With 5 s left, an extension of 2 s keeps the deadline at 5 s, while the message still carries
// the 2. With 1 s left, 3 s moves it forward to 3. Slot 3 is made inactive, so its deadline moves
// but no message goes out.
TEST_F(AgentBehaviourTest, LockDeadlineOnlyMovesForwardAndThePlayerHearsTheGivenTime) {
  const LockCase kLockRows[] = {
      {2, 5.0f, 2.0f, 5.0f, true},   // deadline kept, message still sent with 2 s
      {2, 1.0f, 3.0f, 3.0f, true},   // moved forward
      {-1, 0.0f, 3.0f, 3.0f, false}, // no player
      {0, 0.0f, 3.0f, 3.0f, false},  // player 0 is the server's own
      {3, 0.0f, 1.0f, 1.0f, false},  // slot not connected
  };
  players_.inactiveSlot = 3;
  for (const LockCase& c : kLockRows) {
    Agent& a = spawn();
    a.player = c.player;
    // The mission clock counts 100000 ticks to the second.
    a.lockDeadline.stamp = gameClockNow(kMissionClock) + static_cast<int64_t>(c.remaining * 100000.0f);
    gBehaviourMessages.clear();
    a.extendLockTimer(c.extend);
    // The exact comparison relies on the mission clock standing still during the call.
    EXPECT_EQ(a.lockDeadline.stamp - gameClockNow(kMissionClock), static_cast<int64_t>(c.deadline * 100000.0f))
        << c.player << " " << c.extend;
    // An ASSERT, because the checks below read the first message.
    ASSERT_EQ(gBehaviourMessages.size(), c.sent ? 1u : 0u) << c.player;
    if (c.sent) {
      EXPECT_EQ(gBehaviourMessages[0].kind, 59);
      EXPECT_EQ(gBehaviourMessages[0].slot, c.player);
      EXPECT_FLOAT_EQ(gBehaviourMessages[0].floats[0], c.extend);
    }
  }
}

// The left hand is filled first, then the right. The arrows in slot 1 belong to neither hand and
// are passed over both times.
TEST_F(AgentBehaviourTest, NewAgentWieldsTheSwordRightAndTheShieldLeft) {
  Agent& a = spawn();
  give(a, 0, kSword);
  give(a, 1, kArrows);
  give(a, 2, kShieldA);
  a.cycleWieldedItem(1);
  a.cycleWieldedItem(0);
  EXPECT_EQ(a.wieldedSlots[0], 0);
  EXPECT_EQ(a.wieldedSlots[1], 2);
}

// The expected hand is 0 for right, 1 for left and -1 for none. Zero hit points and zero
// ammunition are values under test, so -1 is the mark for leaving an item as it is.
struct HandCase {
  const char* what;
  int32_t kind;
  int32_t hitPoints;  // -1: as normalised
  int32_t ammoLeft;   // -1: as normalised
  bool mounted;
  int32_t hand;
};

TEST_F(AgentBehaviourTest, EachItemGoesToItsHandOrNone) {
  const HandCase kHandRows[] = {
      {"sword", kSword, -1, -1, false, 0},
      {"shield", kShieldA, -1, -1, false, 1},
      {"broken shield", kShieldA, 0, -1, false, -1},
      {"arrows", kArrows, -1, -1, false, -1},
      {"javelins", kJavelins, -1, -1, false, 0},
      {"spent javelins", kJavelins, -1, 0, false, -1},
      {"lance on foot", kLance, -1, -1, false, 0},
      {"lance on a horse", kLance, -1, -1, true, -1},
      {"big shield on a horse", kBigShield, -1, -1, true, -1},
  };
  for (const HandCase& c : kHandRows) {
    Agent& a = spawn();
    give(a, 1, c.kind);
    if (c.hitPoints >= 0) a.items[1].setHitPoints(c.hitPoints);
    if (c.ammoLeft >= 0) a.items[1].setAmmoLeft(c.ammoLeft);
    if (c.mounted) {
      // Rider and horse are linked in both directions here.
      Agent& horse = spawn(Agent::kHorse);
      a.horse = horse.id;
      horse.rider = a.id;
    }
    EXPECT_EQ(a.handForSlot(1, false), c.hand) << c.what;
  }
}

// The empty hand is a step of its own in the cycle: from slot 2 the hand goes to -1, then to slot
// 0, then back to slot 2.
TEST_F(AgentBehaviourTest, CyclingTheLeftHandOverTwoShieldsEmptiesItThenTakesEachInTurn) {
  Agent& a = spawn();
  give(a, 0, kShieldA);
  give(a, 2, kShieldB);
  a.wieldedSlots = {-1, 2};
  std::vector<int32_t> seen;
  for (int32_t k = 0; k < 3; ++k) {
    a.cycleWieldedItem(1);
    seen.push_back(a.wieldedSlots[1]);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{-1, 0, 2}));
}

// Slot 1 holds the same kind, so the search goes on round to slot 0. Unlike the left hand in the
// test above, the right hand does not stop at empty.
TEST_F(AgentBehaviourTest, CyclingTheRightHandPassesOverACopyOfTheItemInHand) {
  Agent& a = spawn();
  give(a, 0, kSword);
  give(a, 1, kSword);
  a.wieldedSlots = {0, -1};
  a.cycleWieldedItem(0);
  EXPECT_EQ(a.wieldedSlots[0], 0);
}

struct WieldCase {
  const char* what;
  std::array<int32_t, 2> before;
  uint8_t blocked;
  int32_t slot;
  std::array<int32_t, 2> after;
};

// Every row has the sword in slot 0, nothing in slot 1, the shield in slot 2 and the lance in slot
// 3. Choosing the slot already held empties the left hand but leaves the right one as it is. In
// the blocked row the lance takes up both hands, so the shield can enter the left hand once the
// lance is put away.
TEST_F(AgentBehaviourTest, WieldingASlotPutsItInItsHandOrEmptiesTheLeftHand) {
  const WieldCase kWieldRows[] = {
      {"the left hand's slot empties it", {0, 2}, 0, 2, {0, -1}},
      {"the right hand's slot changes nothing", {0, 2}, 0, 0, {0, 2}},
      {"a shield puts a two-handed item away", {3, -1}, 1, 2, {-1, 2}},
      {"a sword into an empty right hand", {-1, -1}, 0, 0, {0, -1}},
      {"an empty slot changes nothing", {0, -1}, 0, 1, {0, -1}},
  };
  for (const WieldCase& c : kWieldRows) {
    Agent& a = spawn();
    give(a, 0, kSword);
    give(a, 2, kShieldA);
    give(a, 3, kLance);
    a.wieldedSlots = c.before;
    // The hands are written directly and not through wielding, so the blocked state has to be set
    // to match.
    a.handBlocked = c.blocked;
    a.wieldItemSlot(c.slot);
    EXPECT_EQ(a.wieldedSlots, c.after) << c.what;
  }
}

struct HitCapsuleCase {
  const char* what;
  int32_t creatureKind;
  bool mounted;
  Vector3 at;
  Vector3 a;
  Vector3 b;
  float radius;
};

// The horse's capsule runs along y from 0.3 behind its position to 0.8 ahead, although a yaw of
// 1.2 is set. A mounted human has the same 1 unit long capsule as one on foot, raised by 0.7.
TEST_F(AgentBehaviourTest, HitCapsuleOfHorsesAndOfHumansWithoutAVisual) {
  const HitCapsuleCase kHitCapsuleRows[] = {
      {"horse", Agent::kHorse, false, {10.0f, 20.0f, 0.0f}, {10.0f, 19.7f, 0.8f}, {10.0f, 20.8f, 0.85f}, 0.6f},
      {"human on foot", Agent::kHuman, false, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.3f}, {0.0f, 0.0f, 1.3f}, 0.4f},
      {"human mounted", Agent::kHuman, true, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, 0.4f},
  };
  for (const HitCapsuleCase& c : kHitCapsuleRows) {
    Agent& a = spawn(c.creatureKind);
    a.position.set(c.at.x, c.at.y, c.at.z);
    a.setYawDirect(1.2f);
    if (c.mounted) {
      Agent& horse = spawn(Agent::kHorse);
      a.horse = horse.id;
    }
    // The same shape is returned and also written into the part, and both are checked. The part is
    // optional: the event test passes null.
    CapsuleBodyPart part;
    const AgentCapsule got = a.computeHitCapsule(&part);
    EXPECT_NEAR(got.a.x, c.a.x, 1e-5f) << c.what;
    EXPECT_NEAR(got.a.y, c.a.y, 1e-5f) << c.what;
    EXPECT_NEAR(got.a.z, c.a.z, 1e-5f) << c.what;
    EXPECT_NEAR(got.b.x, c.b.x, 1e-5f) << c.what;
    EXPECT_NEAR(got.b.y, c.b.y, 1e-5f) << c.what;
    EXPECT_NEAR(got.b.z, c.b.z, 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(got.radius, c.radius) << c.what;
    EXPECT_FLOAT_EQ(part.radius, c.radius) << c.what;
    EXPECT_NEAR(part.b.z, c.b.z, 1e-5f) << c.what;
  }
}

struct CapsuleEventCase {
  const char* what;
  bool setsResult;
  float radius;
  float aZ;
};

TEST_F(AgentBehaviourTest, HitCapsuleEventReshapesTheCapsuleOnlyWhenItLeavesAResult) {
  const CapsuleEventCase kCapsuleEventRows[] = {
      {"result 50 at multiplier 100", true, 0.5f, 7.0f},
      {"result left at -1", false, 0.4f, 0.3f},
  };
  for (const CapsuleEventCase& c : kCapsuleEventRows) {
    ScriptHarness h;
    gFixedPointMultiplier = 100;
    Trigger trigger;
    // A trigger is tied to an event by storing the event's code in its check interval.
    trigger.checkInterval = static_cast<float>(kEventHitCapsule);
    trigger.consequences =
        c.setsResult ? h.parse(ScriptHarness::text({{op::set_trigger_result, 50}, {op::position_set_z, 0, 700}}))
                     : h.parse(ScriptHarness::text({{op::position_set_z, 0, 700}}));
    gMissionTemplates[0].triggers.clear();
    gMissionTemplates[0].triggers.add(trigger);
    // Selects the single template made in SetUp, whose triggers were just replaced.
    mission_->missionTemplate = 0;
    Agent& a = spawn();
    std::vector<MissionEventRecord> events;
    // The observer lambda captures nothing, so it reaches the list through a static pointer. The
    // list is local to the row, so the pointer is set again for each one.
    static std::vector<MissionEventRecord>* sink = nullptr;
    sink = &events;
    const MissionEventObserver old = setMissionEventObserver([](const MissionEventRecord& r) { sink->push_back(r); });
    const AgentCapsule got = a.computeHitCapsule(nullptr);
    // Put back before the row's list goes out of scope, since a later event would write into a
    // destroyed vector.
    setMissionEventObserver(old);
    EXPECT_FLOAT_EQ(got.radius, c.radius) << c.what;
    EXPECT_FLOAT_EQ(got.a.z, c.aZ) << c.what;
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].code, kEventHitCapsule);
    EXPECT_EQ(events[0].params[0], a.id);
    EXPECT_EQ(events[0].params[1], 40) << "0.4 x 100";
    gMissionTemplates[0].triggers.clear();
  }
}

// A physics world that records what the agents ask of it.
class RecordingAgentWorld : public AgentPhysicsWorld {
 public:
  // The address of the stored parameters serves as the proxy handle. It stays valid as long as the
  // vector does not reallocate, hence the reserve in the test.
  void* createProxy(const AgentProxyParameters& p) override {
    created.push_back(p);
    return &created.back();
  }
  void removeProxy(void*) override { ++removed; }
  void placeProxy(void*, const Vector3& position, int32_t layer) override {
    placedAt.push_back(position);
    placedLayers.push_back(layer);
  }
  std::vector<AgentProxyParameters> created;
  int32_t removed = 0;
  std::vector<Vector3> placedAt;
  std::vector<int32_t> placedLayers;
};

struct ProxyLayerCase {
  const char* what;
  int32_t creatureKind;
  int32_t controller;
  bool mounted;
  int32_t layer;
  float mass;
};

// Without a world, creating does nothing and removing is accepted too. With one, the layer depends
// on controller, kind and whether the agent rides, and the mass on the kind: 100 for humans, 500
// for horses.
TEST_F(AgentBehaviourTest, PhysicsProxyExistsOnlyWithAWorldAndTakesTheAgentsLayer) {
  Agent& lone = spawn();
  lone.createPhysicsProxy();
  EXPECT_EQ(lone.physicsObject, nullptr) << "no world, no proxy";
  lone.removePhysicsProxy();

  RecordingAgentWorld world;
  // Six proxies are created below, so 16 places keep every handle valid.
  world.created.reserve(16);
  AgentPhysicsWorld* old = setAgentPhysicsWorld(&world);
  const ProxyLayerCase kProxyRows[] = {
      {"human", Agent::kHuman, Agent::kClientController, false, 2, 100.0f},
      {"AI human", Agent::kHuman, Agent::kAiController, false, 3, 100.0f},
      {"rider", Agent::kHuman, Agent::kAiController, true, 10, 100.0f},
      {"horse", Agent::kHorse, Agent::kClientController, false, 11, 500.0f},
      {"AI horse", Agent::kHorse, Agent::kAiController, false, 12, 500.0f},
  };
  for (const ProxyLayerCase& c : kProxyRows) {
    Agent& a = spawn(c.creatureKind);
    // Set before the proxy is created, because the layer is chosen at that point.
    a.controller = c.controller;
    if (c.mounted) a.horse = spawn(Agent::kHorse).id;
    a.createPhysicsProxy();
    ASSERT_NE(a.physicsObject, nullptr) << c.what;
    EXPECT_EQ(world.created.back().layer, c.layer) << c.what;
    EXPECT_FLOAT_EQ(world.created.back().mass, c.mass) << c.what;
  }
  Agent& placed = spawn(Agent::kHorse);
  placed.controller = Agent::kAiController;
  placed.createPhysicsProxy();
  placed.position.set(1.0f, 2.0f, 3.0f);
  placed.placePhysicsProxy();
  // This AI horse was created on layer 12 as in the last row; placing moves it to 3, the layer of
  // an AI human.
  EXPECT_EQ(world.placedLayers.back(), 3) << "placing sets the human layers whatever the kind";
  EXPECT_FLOAT_EQ(world.placedAt.back().y, 2.0f);
  placed.removePhysicsProxy();
  // The earlier removal on the first agent came before this world was installed, so one is
  // counted.
  EXPECT_EQ(world.removed, 1);
  EXPECT_EQ(placed.physicsObject, nullptr);
  // The world is a local, so it must be uninstalled before the test returns.
  setAgentPhysicsWorld(old);
}

}  // namespace
