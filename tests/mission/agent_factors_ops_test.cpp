// Agent factors, flags, bones and AI queries: the factor setters and
// getters with the agent value messages, the maximum health, the posture,
// the entity's visibility, bone frames and the AI's candidates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "module/action.h"
#include "scene/scene_object.h"
#include "scene/skeleton_instance.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Runs script statements against a Mission owned by the fixture and checks the agent state,
// registers, console text and outgoing messages they leave behind. The fixture puts its mission
// into gMission and its recorder into the message sink, and TearDown restores the former ones. A
// test spawns agents, writes their fields directly or through setter statements, and reads the
// result from the fields or from a register filled by a getter. Registers and gFactorMessages
// outlive a statement, so they are cleared or preloaded where a stored value must be told from an
// old one.
std::vector<MissionMessageFields> gFactorMessages;
// Keeps a copy of the fields, so a message can still be examined after the statement that sent it
// has ended.
void recordFactorMessage(const MissionMessageFields& fields) { gFactorMessages.push_back(fields); }

class AgentFactorOps : public ::testing::Test {
 protected:
  void SetUp() override {
    mission_ = std::make_unique<Mission>();
    previous_ = gMission;
    gMission = mission_.get();
    gFactorMessages.clear();
    previousSink_ = setMissionMessageSink(recordFactorMessage);
    installMissionOperationFamilies();
  }
  // An entity is a local of the test body and is gone by now, so the agents in use drop their
  // visual pointers before the mission is destroyed.
  void TearDown() override {
    for (int32_t id = mission_->agents.firstUsed(); id < mission_->agents.usedEnd(); mission_->agents.nextUsed(id)) {
      mission_->agent(id).visual = nullptr;
    }
    // gMission is put back before the mission dies, so the global never points at a destroyed
    // object. The recorder stays installed until after the reset, so a message sent during
    // destruction would not reach the former sink.
    gMission = previous_;
    mission_.reset();
    setMissionMessageSink(previousSink_);
    gActions.clear();
  }
  // The reference points into the mission's own storage. Tests hold several at once, so they
  // depend on a later allocation not moving earlier agents.
  Agent& spawn() {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    return a;
  }
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    const bool r = h_.runText(H::text(statements));
    // Without a newline find returns npos and substr yields the whole text, so a silent run gives
    // an empty string.
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }

  H h_;
  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
};

TEST_F(AgentFactorOps, FactorsReadBackAsTheirPercent) {
  Agent& a = spawn();
  struct FactorRow {
    int32_t setter;
    int32_t getter;
    float Agent::*field;   // null: a speed factor
    size_t speedIndex;
    int32_t valueKind;     // -1: not sent to the clients
  };
  const FactorRow rows[] = {
      {op::agent_set_damage_factor, op::agent_get_damage_factor, &Agent::damageFactor, 0, -1},
      {op::agent_set_client_factor_0, op::agent_get_client_factor_0, &Agent::clientFactor0, 0, 0},
      {op::agent_set_client_factor_1, op::agent_get_client_factor_1, &Agent::clientFactor1, 0, 1},
      {op::agent_set_listed_action_speed_factor, op::agent_get_listed_action_speed_factor, nullptr,
       Agent::kListedActionSpeedFactor, 2},
      {op::agent_set_use_speed_factor, op::agent_get_use_speed_factor, nullptr, Agent::kUseSpeedFactor, 3},
      {op::agent_set_stored_factor, -1, &Agent::storedFactor, 0, -1},
  };
  // Each percent in turn; an out-of-range one leaves the previous factor,
  // also when only its low 32 bits lie in range.
  struct PercentStep {
    int64_t percent;
    float factor;
    bool accepted;
    int64_t readBack;  // -1: not read
  };
  // The steps build on each other: a refused percent must leave the factor of the step before it.
  // The accepted range is 0 to 1000. 2^32 + 150 has the low 32 bits 150, so a setter that cut the
  // value to 32 bits first would store 1.5 instead of keeping 0.33.
  const PercentStep steps[] = {
      {150, 1.5f, true, 150},   {1001, 1.5f, false, 150}, {-1, 1.5f, false, 150},
      {0, 0.0f, true, 0},       {1000, 10.0f, true, 1000}, {33, 0.33f, true, 33},
      {(int64_t{1} << 32) + 150, 0.33f, false, 33}, {-(int64_t{1} << 32) + 150, 0.33f, false, 33},
      {(int64_t{1} << 32) + 5, 0.33f, false, 33},
  };
  for (const FactorRow& row : rows) {
    // Reads the agent anew on each call, so the same lambda shows the factor before and after a
    // setter has run.
    const auto field = [&]() -> float {
      return row.field != nullptr ? a.*row.field : a.speedFactors[row.speedIndex];
    };
    EXPECT_EQ(field(), 1.0f) << row.setter << ": 1.0 at spawn";
    for (const PercentStep& step : steps) {
      gFactorMessages.clear();
      std::string console;
      EXPECT_TRUE(run({{row.setter, a.id, step.percent}}, &console));
      // A percent out of range is refused silently; only a bad agent id prints an error.
      EXPECT_EQ(console, "");
      EXPECT_FLOAT_EQ(field(), step.factor) << row.setter << " " << step.percent;
      const size_t sent = row.valueKind >= 0 && step.accepted ? 1 : 0;
      // Stops the test on a wrong count, since the block below reads element 0.
      ASSERT_EQ(gFactorMessages.size(), sent) << row.setter << " " << step.percent;
      if (sent == 1) {
        const MissionMessageFields& m = gFactorMessages[0];
        EXPECT_EQ(m.kind, 51);
        EXPECT_EQ(m.audience, MissionAudience::kAll);
        EXPECT_EQ(m.intCount, 2);
        EXPECT_EQ(m.ints[0], a.id);
        EXPECT_EQ(m.ints[1], row.valueKind);
        EXPECT_EQ(m.floatCount, 1);
        // The clients get the factor and not the percent: 150 arrives as 1.5.
        EXPECT_FLOAT_EQ(m.floats[0], step.factor);
      }
      if (row.getter < 0 || step.readBack < 0) continue;
      // No step expects -99, so a getter that stores nothing is noticed.
      gRegisters[1] = -99;
      run({{row.getter, H::reg(1), a.id}});
      EXPECT_EQ(gRegisters[1], step.readBack) << row.getter << " after " << step.percent;
    }
  }
  std::string console;
  gFactorMessages.clear();
  EXPECT_TRUE(run({{op::agent_set_client_factor_0, 400, 50}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 400");
  EXPECT_TRUE(gFactorMessages.empty());
  // A getter with a bad agent id must leave its target register alone, so the 7 has to survive.
  gRegisters[2] = 7;
  EXPECT_TRUE(run({{op::agent_get_damage_factor, H::reg(2), -1}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: -1");
  EXPECT_EQ(gRegisters[2], 7);
}

TEST_F(AgentFactorOps, RoundingOfTheGettersGoesHalfDown) {
  Agent& a = spawn();
  struct RoundingRow {
    float factor;
    int64_t stored;
  };
  // Products formed in single precision: 0.125 x 100 = 12.5 exactly.
  const RoundingRow rows[] = {{0.125f, 12}, {0.375f, 37}, {0.126f, 13}, {-0.125f, -13}, {0.0051f, 1}};
  for (const RoundingRow& r : rows) {
    // Written directly, because the setter takes whole percents and refuses negative ones.
    a.damageFactor = r.factor;
    run({{op::agent_get_damage_factor, H::reg(0), a.id}});
    EXPECT_EQ(gRegisters[0], r.stored) << r.factor;
  }
}

TEST_F(AgentFactorOps, MaximumHealthAbsoluteOrAsAPercent) {
  Agent& a = spawn();
  a.maxHealth = 80.0f;
  // Starts the health away from the maximum, so the checks below show that the setter also refills
  // it.
  a.setHealth(12.0f);
  struct HealthStep {
    int64_t amount;
    int64_t absolute;
    float maxHealth;
    int32_t rounded;
  };
  // Each percent applies to the maximum left by the row before: 80 becomes 40, then 50 and 35 are
  // set outright, 33 % of 35 is cut to 11, and 50 % of 11 is 5.5, cut to 5.
  const HealthStep steps[] = {
      {50, 0, 40.0f, 40},   // 50 % of 80
      {50, 1, 50.0f, 50},   // absolute
      {35, 1, 35.0f, 35},
      {33, 0, 11.0f, 11},   // trunc(33 x 35 / 100 = 11.55)
      {50, 2, 5.0f, 5},     // any other mode is a percent
      {0, 0, 0.0f, 0},
      {50, 0, 0.0f, 0},     // a maximum of 0 stays 0
      {-7, 1, -7.0f, -7},
  };
  for (const HealthStep& s : steps) {
    run({{op::agent_set_max_health, a.id, s.amount, s.absolute}});
    EXPECT_EQ(a.maxHealth, s.maxHealth) << s.amount << " " << s.absolute;
    EXPECT_EQ(a.health, s.maxHealth);
    EXPECT_EQ(a.roundedHealth, s.rounded);
  }
  // Beyond the 32-bit range the percent saturates instead of wrapping.
  a.maxHealth = 100.0f;
  // With a maximum of 100 the percent comes out as itself, so the limit shows directly: 2147483647
  // as a float is 2147483648.
  run({{op::agent_set_max_health, a.id, INT64_MAX, 0}});
  EXPECT_EQ(a.maxHealth, 2147483648.0f);
}

TEST_F(AgentFactorOps, PostureChangePlaysItsAction) {
  // The posture actions are looked up by index, so the table must reach past 123 and 124.
  gActions.assign(200, Action());
  for (Action& action : gActions) action.secondFlags = 1;
  Agent& a = spawn();
  struct PostureStep {
    int64_t flag;
    uint8_t after;
    int32_t action;  // the lower-body action afterwards
  };
  // Only a change of the stored flag plays an action. 5 counts as 1 and finds the flag already
  // set, and 2^32 has only zeros in its low 32 bits and counts as 0.
  const PostureStep steps[] = {{1, 1, 123}, {5, 1, -1}, {0, 0, 124}, {0, 0, -1}, {int64_t{1} << 32, 0, -1}};
  for (const PostureStep& s : steps) {
    // Cleared before each step, so an action started by the previous one is not taken for a new
    // one.
    a.channels[0].currentAction = -1;
    run({{op::agent_set_low_eye_flag, a.id, s.flag}, {op::agent_get_low_eye_flag, H::reg(3), a.id}});
    EXPECT_EQ(a.lowEyeFlag, s.after) << s.flag;
    EXPECT_EQ(gRegisters[3], s.after) << s.flag;
    EXPECT_EQ(a.channels[0].currentAction, s.action) << s.flag;
  }
}

TEST_F(AgentFactorOps, FlagsVisibilityAndBoneFrames) {
  Agent& a = spawn();
  run({{op::agent_set_script_flag_c, a.id, 3}, {op::agent_set_script_flag_d, a.id, int64_t{1} << 32}});
  EXPECT_EQ(a.scriptFlagC, 1);
  EXPECT_EQ(a.scriptFlagD, 0) << "the low 32 bits count";

  // Without an entity: nothing happens, no message.
  std::string console;
  EXPECT_TRUE(run({{op::agent_set_visibility, a.id, 0}}, &console));
  EXPECT_EQ(console, "");
  // The 9s mark the register as untouched: they must survive each call that finds no bone.
  gPositionRegisters[4] = frameAt(9.0f, 9.0f, 9.0f);
  EXPECT_TRUE(run({{op::agent_get_bone_position, 4, a.id, 0, 0}}, &console));
  EXPECT_EQ(console, "");
  EXPECT_EQ(gPositionRegisters[4].o.x, 9.0f);

  auto entity = std::make_unique<SceneObject>(nullptr, 1);
  a.visual = entity.get();
  run({{op::agent_set_visibility, a.id, 0}});
  EXPECT_EQ(entity->visible, 0);
  run({{op::agent_set_visibility, a.id, 2}});
  EXPECT_EQ(entity->visible, 1);
  // An entity without a skeleton: nothing.
  run({{op::agent_get_bone_position, 4, a.id, 0, 0}});
  EXPECT_EQ(gPositionRegisters[4].o.x, 9.0f);

  auto* skeleton = new SkeletonInstance();
  // Three bones make 0 to 2 the valid indices, so bone 3 is the first one refused.
  skeleton->bones.resize(3);
  skeleton->poseValid = true;
  skeleton->bones[1].modelFrame = frameAt(0.1f, 0.2f, 1.5f);
  entity->skeleton = skeleton;
  // The scene position adds this body frame to the bone's own: x is 10 + 0.1 = 10.1 and z is 0 +
  // 1.5.
  a.frames[1] = frameAt(10.0f, 20.0f, 0.0f);
  struct BoneCase {
    int64_t bone;
    int64_t global;
    float x;
    float z;
  };
  const BoneCase cases[] = {
      {1, 0, 0.1f, 1.5f},     // relative to the body
      {1, 1, 10.1f, 1.5f},    // in the scene
      {3, 0, 9.0f, 9.0f},     // the bone count: nothing
      {-1, 1, 9.0f, 9.0f},
  };
  for (const BoneCase& c : cases) {
    gPositionRegisters[4] = frameAt(9.0f, 9.0f, 9.0f);
    EXPECT_TRUE(run({{op::agent_get_bone_position, 4, a.id, c.bone, c.global}}, &console));
    EXPECT_EQ(console, "");
    EXPECT_FLOAT_EQ(gPositionRegisters[4].o.x, c.x) << c.bone << " " << c.global;
    EXPECT_FLOAT_EQ(gPositionRegisters[4].o.z, c.z) << c.bone << " " << c.global;
  }
  // A bad register id is reported, while a bad bone index above passed in silence.
  EXPECT_TRUE(run({{op::agent_get_bone_position, 200, a.id, 1, 0}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Register ID: 200");
  // The entity is destroyed when the test body ends, before TearDown, so the agent must let go of
  // it here.
  a.visual = nullptr;
}

TEST_F(AgentFactorOps, AiQueries) {
  Agent& a = spawn();
  Agent& b = spawn();
  Agent& c = spawn();
  a.ai.scriptedTarget = 600;
  a.chaseTarget = b.id;
  a.ai.chosenWeaponKind = 2;
  a.ai.nearestCount = 3;
  a.ai.nearest[0].agent = b.id;
  a.ai.nearest[1].agent = c.id;
  // 900 was never allocated, so this candidate reads as -1 just like the released one.
  a.ai.nearest[2].agent = 900;
  const int32_t gone = c.id;
  mission_->releaseAgent(gone);
  struct QueryCase {
    std::vector<int64_t> statement;
    int64_t stored;  // -99: nothing stored
  };
  // The count stays 3 after a candidate is removed, because the list is not compacted; only
  // reading the entry gives -1. An index outside 0 to 2 stores nothing at all, which the preloaded
  // -99 tells apart from a stored -1.
  const QueryCase cases[] = {
      {{op::agent_get_scripted_target_agent, H::reg(5), a.id}, 600},
      {{op::agent_get_ai_target_agent, H::reg(5), a.id}, b.id},
      {{op::agent_get_ai_choice, H::reg(5), a.id}, 2},
      {{op::agent_get_ai_candidate_count, H::reg(5), a.id}, 3},
      {{op::agent_get_ai_candidate, H::reg(5), a.id, 0}, b.id},
      {{op::agent_get_ai_candidate, H::reg(5), a.id, 1}, -1},  // removed since
      {{op::agent_get_ai_candidate, H::reg(5), a.id, 2}, -1},
      {{op::agent_get_ai_candidate, H::reg(5), a.id, 3}, -99},
      {{op::agent_get_ai_candidate, H::reg(5), a.id, -1}, -99},
      {{op::agent_get_ai_candidate_count, H::reg(5), b.id}, 0},
  };
  for (const QueryCase& q : cases) {
    gRegisters[5] = -99;
    std::string console;
    EXPECT_TRUE(h_.runText(H::text({q.statement})));
    EXPECT_EQ(h_.console(), "");
    EXPECT_EQ(gRegisters[5], q.stored) << q.statement[0] << " " << (q.statement.size() > 3 ? q.statement[3] : 0);
  }
}

// With no agent in the mission no factor can be set, so the sweep must not send a message either.
TEST_F(AgentFactorOps, SweepOnTheEmptyMissionLeavesOnlyScriptErrors) {
  EXPECT_GT(H::sweepFamily("agent factors and bones"), 0);
  EXPECT_TRUE(gFactorMessages.empty());
}

TEST_F(AgentFactorOps, SweepWithThreeAgentsLeavesOnlyScriptErrors) {
  // The sweep can change an agent's posture, which plays an action from this table.
  gActions.assign(200, Action());
  std::vector<int64_t> ids;
  for (int32_t k = 0; k < 3; ++k) ids.push_back(spawn().id);
  mission_->agent(static_cast<int32_t>(ids[2])).creatureKind = Agent::kHorse;
  mission_->agent(static_cast<int32_t>(ids[0])).ai.nearestCount = 2;
  EXPECT_GT(H::sweepFamily("agent factors and bones", ids), 0);
}

}  // namespace
