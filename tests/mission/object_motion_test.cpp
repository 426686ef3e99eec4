// Mission objects over time: movements, turns, stops, the prune deadline,
// the prop sounds and the lookup by entity.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_object.h"
#include "module/scene_prop_kind.h"
#include "script/trigger.h"
#include "settings/config.h"

namespace {

// Kept outside the fixture because the recorder is a free function and cannot reach fixture
// members. SetUp empties it, so a test sees only its own messages.
std::vector<MissionMessageFields> gMotionMessages;
void recordMotionMessage(const MissionMessageFields& f) { gMotionMessages.push_back(f); }

// Gives each test a mission with one allocated object and records the messages sent. Time moves
// only when a test advances the mission clock, and a movement shows in the object's frame only
// after an update or a stop.
class ObjectMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    previousSink_ = setMissionMessageSink(recordMotionMessage);
    gMotionMessages.clear();
    id_ = mission_->allocateMissionObject();
    // Kind 6: no scene prop kind, so no triggers are looked up.
    mission_->missionObject(id_).kind = 6;
  }
  void TearDown() override {
    setMissionMessageSink(previousSink_);
    // The mission itself lives until the fixture is destroyed, so the global has to let go of it
    // here.
    gMission = previousMission_;
  }
  MissionObject& object() { return mission_->missionObject(id_); }
  // A frame with no rotation of its own, so any turn seen in a test comes from the angle given to
  // startAnimation.
  static Position at(float x, float y, float z) {
    Position p = gIdentityFrame;
    p.o.set(x, y, z);
    return p;
  }

  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  int32_t id_ = -1;
};

// One movement to x = 10, read once after the wait. State 0 is a movement still running, -1 none.
struct MoveCase {
  const char* name;
  float duration;
  float wait;
  float wantX;
  int32_t wantState;
};

TEST_F(ObjectMotionTest, MovementBlendsToItsTargetAndEnds) {
  // After 1 of 4 seconds x is 10 * 1 / 4 = 2.5. With the wait equal to the duration the target is
  // reached but the state stays 0; it takes a later update to end it. Duration 0 is the exception
  // and ends although no time has passed.
  const MoveCase kMoveRows[] = {
      {"a quarter", 4.0f, 1.0f, 2.5f, 0},
      {"at the end exactly", 4.0f, 4.0f, 10.0f, 0},
      {"past the end", 4.0f, 5.0f, 10.0f, -1},
      {"duration 0 ends at the next update", 0.0f, 0.0f, 10.0f, -1},
  };
  for (const MoveCase& c : kMoveRows) {
    MissionObject& o = object();
    // Each row starts afresh, not from the frame and state that the row before left behind.
    o.reset();
    o.startAnimation(at(10.0f, 0.0f, 0.0f), 0.0f, c.duration);
    EXPECT_EQ(o.movementState, 0) << c.name;
    advanceGameClock(kMissionClock, c.wait);
    o.updateMovement();
    EXPECT_NEAR(o.frame.o.x, c.wantX, 1e-4f) << c.name;
    EXPECT_EQ(o.movementState, c.wantState) << c.name;
  }
}

TEST_F(ObjectMotionTest, StopKeepsTheFrameReached) {
  MissionObject& o = object();
  o.startAnimation(at(0.0f, 8.0f, 0.0f), 0.0f, 2.0f);
  advanceGameClock(kMissionClock, 1.0f);
  // No update comes first: the stop itself works out the frame for the present time, 8 * 1 / 2 =
  // 4.
  o.stopAnimation();
  EXPECT_NEAR(o.frame.o.y, 4.0f, 1e-4f);
  EXPECT_EQ(o.movementState, -1);
  // Well past the movement's 2 seconds, so an update that still followed it would carry y on to 8.
  advanceGameClock(kMissionClock, 5.0f);
  o.updateMovement();
  EXPECT_NEAR(o.frame.o.y, 4.0f, 1e-4f) << "a stopped object stays";
  // The target is pulled back to the frame reached and no longer holds the 8 that was asked for.
  EXPECT_NEAR(o.targetFrame.o.y, 4.0f, 1e-4f);
}

TEST_F(ObjectMotionTest, TurnsAccumulateAcrossMovements) {
  MissionObject& o = object();
  o.startAnimation(at(0.0f, 0.0f, 0.0f), 90.0f, 2.0f);
  advanceGameClock(kMissionClock, 1.0f);
  o.updateMovement();
  // Half of the 2 seconds gives half of the 90 degrees.
  EXPECT_NEAR(o.currentAngle, 45.0f, 1e-3f);
  // About s (x): f = (0, cos 45, sin 45).
  EXPECT_NEAR(o.frame.rot.f.y, 0.7071f, 1e-3f);
  EXPECT_NEAR(o.frame.rot.f.z, 0.7071f, 1e-3f);
  // Taken over halfway: the angle reached is the new base.
  o.startAnimation(at(0.0f, 0.0f, 0.0f), 90.0f, 2.0f);
  // A new start in mid-turn neither jumps to the old 90 nor falls back to 0: the 45 degrees
  // reached are carried into the base, and the next turn is added to them.
  EXPECT_NEAR(o.baseAngle, 45.0f, 1e-3f);
  EXPECT_NEAR(o.currentAngle, 45.0f, 1e-3f);
  advanceGameClock(kMissionClock, 3.0f);
  o.updateMovement();
  EXPECT_EQ(o.movementState, -1);
  // Base 45 plus the full 90 of the second movement. The 45 degrees left over from the first one
  // are dropped.
  EXPECT_NEAR(o.currentAngle, 135.0f, 1e-3f);
  EXPECT_NEAR(o.turnedAngle, 90.0f, 1e-3f) << "the completed movement's own turn";
  // 135 degrees in all: f = (0, cos 135, sin 135).
  EXPECT_NEAR(o.frame.rot.f.y, -0.7071f, 1e-3f);
  EXPECT_NEAR(o.frame.rot.f.z, 0.7071f, 1e-3f);
}

TEST_F(ObjectMotionTest, PruneTimeSoundsAndEntityLookup) {
  MissionObject& o = object();
  o.setPruneTime(7.0f);
  EXPECT_EQ(o.prunable, 1);
  // The deadline is a timer set ahead of the clock: it reads -7 now and reaches 0 when the seven
  // seconds are over.
  EXPECT_NEAR(o.pruneDeadline.elapsedSeconds(), -7.0f, 1e-4f);

  const bool saved = bCanObjectsMakeSound;
  bCanObjectsMakeSound = true;
  // Three conditions are tried one at a time: an entity must be set, the sound must not be -1, and
  // the setting must allow object sounds. Failing one of them sends no message.
  o.playSound(12, 3);
  EXPECT_TRUE(gMotionMessages.empty()) << "no entity";
  SceneObject* fake = reinterpret_cast<SceneObject*>(&o);  // only compared, never used
  o.entity = fake;
  o.playSound(-1, 3);
  EXPECT_TRUE(gMotionMessages.empty()) << "sound -1";
  o.playSound(12, 3);
  ASSERT_EQ(gMotionMessages.size(), 1u);
  EXPECT_EQ(gMotionMessages[0].kind, 20);
  // This 3 is the number of integers in the message; the 3 in the last of them is the second
  // argument of playSound.
  EXPECT_EQ(gMotionMessages[0].intCount, 3);
  EXPECT_EQ(gMotionMessages[0].ints[0], id_);
  EXPECT_EQ(gMotionMessages[0].ints[1], 12);
  EXPECT_EQ(gMotionMessages[0].ints[2], 3);
  bCanObjectsMakeSound = false;
  o.playSound(12, 3);
  // The list was not emptied, so a size of 1 means that the last call added nothing.
  EXPECT_EQ(gMotionMessages.size(), 1u) << "objects may not make sounds";
  bCanObjectsMakeSound = saved;

  EXPECT_EQ(mission_->findObjectByEntity(fake), id_);
  EXPECT_EQ(mission_->findObjectByEntity(nullptr), -1);
  // With the pointer gone from the object the lookup fails at once, so it goes by the object's
  // present entity.
  o.entity = nullptr;
  EXPECT_EQ(mission_->findObjectByEntity(fake), -1);
}

}  // namespace

namespace {

// Prop use: a kind without a -44 trigger is never used; a cancel stops
// any use; an agent that is not alive asks in vain.
TEST_F(ObjectMotionTest, PropUseNeedsTheUsableTriggerAndALivingHuman) {
  std::vector<ScenePropKind> saved;
  saved.swap(gScenePropKinds);
  // Two default kinds replace the loaded ones: kind 0 stays without triggers and kind 1 gets the
  // -44 trigger. The fixture knows nothing of this table, so the test swaps the old one back at
  // its end.
  std::vector<ScenePropKind>(2).swap(gScenePropKinds);
  SimpleTrigger usable;
  usable.interval = -44.0f;
  gScenePropKinds[1].triggers.add(usable);
  MissionObject& o = object();
  // Replaces the 6 from SetUp, so that kindId now picks an entry of gScenePropKinds.
  o.kind = 10;
  const int32_t agentId = mission_->allocateAgent();
  Agent& a = mission_->agent(agentId);
  a.lifeState = Agent::kAlive;

  struct PropUseCase {
    const char* name;
    int32_t kindId;
    int32_t life;
    bool cancel;
    int32_t usedBefore;
    int32_t usedAfter;
  };
  // The first and third rows show that the trigger and the agent's life are tested before the
  // cancel: both leave the object in use. In the last row the agent is alive and the kind usable,
  // but the object has no entity, so nothing is taken.
  const PropUseCase kPropUseRows[] = {
      {"no -44 trigger: a cancel does nothing either", 0, Agent::kAlive, true, id_, id_},
      {"cancel", 1, Agent::kAlive, true, id_, -1},
      {"a dead agent's cancel", 1, Agent::kKilled, true, id_, id_},
      {"no entity: the use test fails", 1, Agent::kAlive, false, -1, -1},
  };
  for (const PropUseCase& c : kPropUseRows) {
    o.kindId = c.kindId;
    a.lifeState = c.life;
    a.usedObject = c.usedBefore;
    a.startUsingProp(id_, c.cancel);
    EXPECT_EQ(a.usedObject, c.usedAfter) << c.name;
  }
  EXPECT_TRUE(gMotionMessages.empty());
  a.usedObject = -1;
  gScenePropKinds.swap(saved);
}

}  // namespace

namespace {

// The server player's own prop use runs only on its use-pending flag: the
// player agent takes the object, a use time above 0 restarts the game's use
// progress and timer (use byte / sixth speed factor), and the flag clears.
TEST_F(ObjectMotionTest, OwnPlayerPropUseWaitsForTheUsePendingFlag) {
  std::vector<ScenePropKind> saved;
  saved.swap(gScenePropKinds);
  std::vector<ScenePropKind>(2).swap(gScenePropKinds);
  // Use-time byte 6 in flag bits 28-35.
  gScenePropKinds[1].flags = uint64_t{6} << 28;
  Game game;
  Game* const previousGame = gGame;
  // The game is local to this test, so the global must be set back before the test returns.
  gGame = &game;
  MissionObject& o = object();
  o.kind = 10;
  const int32_t agentId = mission_->allocateAgent();
  Agent& a = mission_->agent(agentId);
  // The divisor of the use time: byte 6 over 2.0 gives the three seconds expected below.
  a.speedFactors[5] = 2.0f;

  struct OwnPropUseCase {
    const char* name;
    int32_t kindId;
    int32_t flag;
    int32_t playerAgent;
    int32_t wantUsed;
    float wantTimer;  // the timer's reading: minus the use time
    int32_t wantFlag;
  };
  // Kind 0 has no use-time byte: the object is still taken and the flag cleared, but timer and
  // progress keep their values. Without a player agent the flag stays at 1 and the use remains
  // pending.
  const OwnPropUseCase kOwnPropUseRows[] = {
      {"no pending use", 1, 0, agentId, -1, 9.0f, 0},
      {"no player agent: the flag stays", 1, 1, -1, -1, 9.0f, 1},
      {"six by two: three seconds", 1, 1, agentId, id_, -3.0f, 0},
      {"no use time: the timer is left", 0, 1, agentId, id_, 9.0f, 0},
  };
  for (const OwnPropUseCase& c : kOwnPropUseRows) {
    o.kindId = c.kindId;
    a.usedObject = -1;
    mission_->playerAgentId = c.playerAgent;
    game.propUseValue = c.flag;
    // Progress 0.5 and a timer at 9 seconds are marks: a restart turns them into 0 and -3, and
    // finding them unchanged shows that no restart took place.
    game.propUseProgress = 0.5f;
    game.propUseTimer.resetWithElapsed(9.0f);
    a.beginPropUse(id_);
    EXPECT_EQ(a.usedObject, c.wantUsed) << c.name;
    EXPECT_NEAR(game.propUseTimer.elapsedSeconds(), c.wantTimer, 0.01f) << c.name;
    // A negative expected timer stands for a restart, the one case in which the progress goes back
    // to 0.
    EXPECT_FLOAT_EQ(game.propUseProgress, c.wantTimer < 0.0f ? 0.0f : 0.5f) << c.name;
    EXPECT_EQ(game.propUseValue, c.wantFlag) << c.name;
  }
  a.usedObject = -1;
  mission_->playerAgentId = -1;
  gGame = previousGame;
  gScenePropKinds.swap(saved);
}

}  // namespace
