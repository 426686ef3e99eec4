// Agent positions and AI control: positions and frames through registers,
// scripted targets and destinations, retreat, attached props, timed marks,
// relation overrides, the navigation faces' switch and the line test.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/position.h"
#include "base/vector.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "scene/body_part.h"
#include "scene/navigation_graph.h"
#include "scene/scene_collision.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;

// Runs the script operations that move agents and steer their AI, then checks the agent fields,
// registers and console lines that result. Each test gets its own Mission through gMission and,
// where ground, borders or walls matter, builds a flat scene before the first statement that needs
// it. Data goes in through numbered position registers or direct field writes and comes out
// through getter statements, while the answer of a condition is the return value of run. A refused
// id prints a console line but does not fail the script, so a true result alone does not show that
// an operation worked.
class AgentPositionOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping in a fresh vector leaves exactly one default template, whatever an earlier test
    // left behind, and it is in place before the Mission is built.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    mission_ = std::make_unique<Mission>();
    previous_ = gMission;
    gMission = mission_.get();
    installMissionOperationFamilies();
  }
  void TearDown() override {
    // The global is restored first so it never points at a destroyed mission, and the templates go
    // last so they still exist while the mission is torn down.
    gMission = previous_;
    mission_.reset();
    gMissionTemplates.clear();
  }
  // An alive human at (x, y, 0), AI-controlled unless asked otherwise.
  Agent& spawnAt(float x, float y, int32_t controller = Agent::kAiController) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.controller = controller;
    // Sets only the coordinates, without placing the agent on the ground or entering it in the
    // agent grid here.
    a.position.set(x, y, 0.0f);
    return a;
  }
  // Runs the statements; the first console line goes to *console.
  bool run(std::initializer_list<std::vector<int64_t>> statements, std::string* console = nullptr) {
    installMissionOperationFamilies();
    const bool r = h_.runText(H::text(statements));
    // When the console holds no newline, substr gets npos and copies everything, so silence reads
    // as an empty string.
    if (console != nullptr) *console = h_.console().substr(0, h_.console().find('\n'));
    return r;
  }

  H h_;
  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
};

TEST_F(AgentPositionOps, PositionsGoThroughRegisters) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  Agent& a = spawnAt(30.0f, 40.0f);
  a.position.z = 2.5f;
  a.position.w = 7.0f;
  gPositionRegisters[3] = frameAt(1.0f, 1.0f, 1.0f);
  // Gives the register a forward vector that is not the identity's, so the check below proves the
  // rotation was overwritten along with the point.
  gPositionRegisters[3].rot.f.set(0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(run({{op::agent_get_position, 3, a.id}}));
  const Position& got = gPositionRegisters[3];
  EXPECT_EQ(got.o.x, 30.0f);
  EXPECT_EQ(got.o.y, 40.0f);
  EXPECT_EQ(got.o.z, 2.5f);
  EXPECT_EQ(got.o.w, 7.0f) << "the fourth float travels along";
  EXPECT_TRUE(got.rot.f.x == 0.0f && got.rot.f.y == 1.0f && got.rot.f.z == 0.0f) << "no entity: identity";

  // Moved to a register's point facing +x: placed on the flat ground.
  gPositionRegisters[4] = frameAt(120.0f, 80.0f, 9.0f);
  // The length of 3 is deliberate input: the agent's movement direction must come out with length
  // 1, while the register's height of 9 is replaced by the ground's 0.
  gPositionRegisters[4].rot.f.set(3.0f, 0.0f, 0.0f);
  run({{op::agent_set_position, a.id, 4}, {op::agent_get_position, 5, a.id}});
  EXPECT_EQ(gPositionRegisters[5].o.x, 120.0f);
  EXPECT_EQ(gPositionRegisters[5].o.y, 80.0f);
  EXPECT_EQ(gPositionRegisters[5].o.z, 0.0f);
  EXPECT_FLOAT_EQ(a.movementDirection.x, 1.0f);
  EXPECT_FLOAT_EQ(a.movementDirection.y, 0.0f);

  gPositionRegisters[6] = frameAt(5.0f, 5.0f, 5.0f);
  run({{op::agent_get_frame, 6, a.id}});
  EXPECT_EQ(gPositionRegisters[6].o.x, 120.0f) << "no entity: the position";
  EXPECT_EQ(gPositionRegisters[6].rot.s.x, 1.0f);

  struct RejectCase {
    std::vector<int64_t> statement;
    const char* message;
  };
  const RejectCase rejects[] = {
      {{op::agent_get_position, 128, a.id}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::agent_get_position, 7, -1}, "SCRIPT ERROR: Invalid Agent ID: -1"},
      {{op::agent_get_frame, 7, 900}, "SCRIPT ERROR: Invalid Agent ID: 900"},
      {{op::agent_set_position, a.id, -3}, "SCRIPT ERROR: Invalid Register ID: -3"},
  };
  for (const RejectCase& c : rejects) {
    // Refilled for each case, so x = 1 afterwards shows that the refused statement did not write
    // to the register.
    gPositionRegisters[7] = frameAt(1.0f, 2.0f, 3.0f);
    std::string console;
    EXPECT_TRUE(h_.runText(H::text({c.statement}))) << c.message;
    console = h_.console().substr(0, h_.console().find('\n'));
    EXPECT_EQ(console, c.message);
    EXPECT_EQ(gPositionRegisters[7].o.x, 1.0f) << c.message;
  }
  // The refused set_position with register -3 must leave the agent where the earlier valid move
  // put it.
  EXPECT_EQ(a.position.x, 120.0f);
}

TEST_F(AgentPositionOps, ScriptedTargetsActOnlyOnAiAgents) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  gPositionRegisters[2] = frameAt(11.0f, 12.0f, 13.0f);
  struct TargetCase {
    int32_t controller;
    std::vector<int64_t> statement;
    int32_t target;
    int32_t mode;
    float pointX;
    // True when the decision and order timers read at least 9999 seconds afterwards, that is, as
    // long expired.
    bool timersRestarted;
  };
  // The 0 after each opcode is a placeholder for the agent id, which the loop fills in once the
  // agent exists. Agents under client control keep their fields in all three operations.
  const TargetCase cases[] = {
      // 1713 keeps even an id that names no agent.
      {Agent::kAiController, {op::agent_set_scripted_target_agent, 0, 600}, 600, 2, 0.0f, false},
      {Agent::kClientController, {op::agent_set_scripted_target_agent, 0, 4}, -1, 0, 0.0f, false},
      {Agent::kAiController, {op::agent_set_scripted_target_position, 0, 2}, -1, 1, 11.0f, false},
      {Agent::kClientController, {op::agent_set_scripted_target_position, 0, 2}, -1, 0, 0.0f, false},
      {Agent::kAiController, {op::agent_clear_scripted_target, 0}, -1, 0, 0.0f, true},
      {Agent::kClientController, {op::agent_clear_scripted_target, 0}, 5, 0, 0.0f, false},
  };
  for (const TargetCase& c : cases) {
    Agent& a = spawnAt(10.0f, 10.0f, c.controller);
    // A target is planted first so that clearing has something to remove; on the client's agent
    // the 5 must still be there afterwards.
    if (c.statement[0] == op::agent_clear_scripted_target) a.ai.scriptedTarget = 5;
    std::vector<int64_t> statement = c.statement;
    statement[1] = a.id;
    EXPECT_TRUE(h_.runText(H::text({statement})));
    EXPECT_EQ(h_.console(), "");
    EXPECT_EQ(a.ai.scriptedTarget, c.target) << statement[0] << " " << c.controller;
    EXPECT_EQ(a.ai.scriptedTargetMode, c.mode) << statement[0] << " " << c.controller;
    EXPECT_EQ(a.ai.scriptedTargetPoint.x, c.pointX) << statement[0];
    const bool timerC = a.ai.weaponTimer.elapsedSeconds() >= 9999.0f;
    // The weapon timer expires both when a target is set and when it is cleared, while the two
    // timers below expire only on clearing. A client's agent expires none of them.
    EXPECT_EQ(timerC, c.mode != 0 || c.timersRestarted) << statement[0] << " " << c.controller;
    EXPECT_EQ(a.ai.decisionTimer.elapsedSeconds() >= 9999.0f, c.timersRestarted) << statement[0];
    EXPECT_EQ(a.ai.orderTimer.elapsedSeconds() >= 9999.0f, c.timersRestarted) << statement[0];
  }
}

TEST_F(AgentPositionOps, AlarmedFlagAndItsTest) {
  Agent& ai = spawnAt(10.0f, 10.0f);
  Agent& client = spawnAt(12.0f, 10.0f, Agent::kClientController);
  // The condition is the last statement, so its answer becomes the result of run.
  EXPECT_FALSE(run({{op::agent_is_alarmed, ai.id}}));
  EXPECT_TRUE(run({{op::agent_set_alarmed, ai.id, 1}, {op::agent_is_alarmed, ai.id}}));
  // Raising the alarm also expires the decision timer.
  EXPECT_TRUE(ai.ai.decisionTimer.elapsedSeconds() >= 9999.0f);
  EXPECT_FALSE(run({{op::agent_set_alarmed, ai.id, 0}, {op::agent_is_alarmed, ai.id}}));
  // Not AI-controlled: the setter changes nothing, the test fails.
  client.ai.stateFlags = AgentAi::kAlarmed;
  run({{op::agent_set_alarmed, client.id, 0}});
  EXPECT_EQ(client.ai.stateFlags, AgentAi::kAlarmed);
  EXPECT_FALSE(run({{op::agent_is_alarmed, client.id}}));
  std::string console;
  // An unknown agent makes the condition print an error and the script still succeeds, so true
  // here does not mean alarmed.
  EXPECT_TRUE(run({{op::agent_is_alarmed, 77}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 77");
}

TEST_F(AgentPositionOps, DestinationsSnapInsideTheSceneOnly) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  Agent& a = spawnAt(50.0f, 50.0f);
  struct DestinationCase {
    int32_t opcode;
    float x;
    int64_t snap;
    int64_t keep;
    float zAfter;
    int32_t mode;
    float stateValueAfter;
  };
  // Snapping puts the point on the ground at z 0, both in the register and in the agent's copy,
  // and is skipped at x = 500 because the scene ends at 400. The keep argument decides whether
  // stateValue stays 3 or drops to 0. The two opcodes differ in the mode they store, 1 or 4.
  const DestinationCase cases[] = {
      {op::agent_set_scripted_destination, 60.0f, 0, 0, 5.0f, 1, 0.0f},
      {op::agent_set_scripted_destination, 60.0f, 1, 1, 0.0f, 1, 3.0f},
      {op::agent_set_scripted_destination, 500.0f, 1, 0, 5.0f, 1, 0.0f},  // outside the outer rectangle
      {op::agent_set_scripted_destination_mode_4, 70.0f, 1, 0, 0.0f, 4, 0.0f},
      {op::agent_set_scripted_destination_mode_4, 70.0f, 0, 1, 5.0f, 4, 3.0f},
  };
  for (const DestinationCase& c : cases) {
    gPositionRegisters[9] = frameAt(c.x, 65.0f, 5.0f);
    // Turns the frame away from the identity, so the comparison at the end covers the rotation and
    // not only the point.
    gPositionRegisters[9].rot.s.set(0.0f, 1.0f, 0.0f);
    // The cases share one agent, so the state value and mode are reset before each of them.
    a.ai.stateValue = 3.0f;
    a.ai.scriptedDestinationMode = 0;
    EXPECT_TRUE(run({{c.opcode, a.id, 9, c.snap, c.keep}}));
    EXPECT_EQ(gPositionRegisters[9].o.z, c.zAfter) << c.opcode << " x=" << c.x << " snap=" << c.snap;
    EXPECT_EQ(a.ai.scriptedDestinationMode, c.mode);
    EXPECT_EQ(a.ai.stateValue, c.stateValueAfter);
    EXPECT_EQ(a.ai.scriptedDestination.z, c.zAfter);
    gPositionRegisters[10] = gIdentityFrame;
    run({{op::agent_get_scripted_destination, 10, a.id}});
    EXPECT_TRUE(gPositionRegisters[10].equals(gPositionRegisters[9])) << "the whole frame comes back";
  }
  run({{op::agent_clear_scripted_destination, a.id}});
  EXPECT_EQ(a.ai.scriptedDestinationMode, 0);

  // Without a scene collision nothing snaps.
  delete mission_->sceneCollision;
  mission_->sceneCollision = nullptr;
  gPositionRegisters[9] = frameAt(60.0f, 65.0f, 5.0f);
  run({{op::agent_set_scripted_destination, a.id, 9, 1, 1}});
  EXPECT_EQ(gPositionRegisters[9].o.z, 5.0f);
}

TEST_F(AgentPositionOps, RetreatTakesTheRegisterPointOrChoosesABorder) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  struct RetreatCase {
    int64_t reg;
    const char* console;
    bool givenPoint;
  };
  // Register 0 means that no point is given, even though it holds a valid frame. A bad register id
  // is reported, but the agent retreats all the same, to a border as for register 0.
  const RetreatCase cases[] = {
      {5, "", true},
      {0, "", false},
      {200, "SCRIPT ERROR: Invalid Register ID: 200", false},
  };
  for (const RetreatCase& c : cases) {
    Agent& a = spawnAt(200.0f, 40.0f);
    // Filled with a point that is not on a border, so a retreat that wrongly read register 0 would
    // show up as (300, 300).
    gPositionRegisters[0] = frameAt(300.0f, 300.0f, 0.0f);
    gPositionRegisters[5] = frameAt(250.0f, 260.0f, 0.0f);
    std::string console;
    EXPECT_TRUE(run({{op::agent_start_retreat, a.id, c.reg}}, &console));
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(a.ai.state, AgentAi::kRetreat) << c.reg;
    if (c.givenPoint) {
      EXPECT_EQ(a.ai.retreatTarget.x, 250.0f);
      EXPECT_EQ(a.ai.retreatTarget.y, 260.0f);
    } else {
      // Nearest border of the (0, 0)-(400, 400) scene from (200, 40): y = 0.
      EXPECT_EQ(a.ai.retreatTarget.x, 200.0f) << c.reg;
      EXPECT_EQ(a.ai.retreatTarget.y, 0.0f) << c.reg;
    }
  }
  std::string console;
  EXPECT_TRUE(run({{op::agent_start_retreat, 300, 5}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 300");
}

TEST_F(AgentPositionOps, AttachedPropSlots) {
  Agent& a = spawnAt(10.0f, 10.0f);
  const int32_t prop = mission_->allocateMissionObject();
  ASSERT_GE(prop, 0);
  // Slot 2 is occupied by hand, so the detach case has a prop and a bone to clear.
  a.attachedProps[2].prop = prop;
  a.attachedProps[2].bone = 5;
  struct AttachCase {
    int64_t prop;
    int64_t slot;
    int64_t bone;
    int64_t flag;
    const char* console;
    int32_t slotChanged;  // -1: no slot changes
  };
  // The prop id -1 detaches and is not reported as invalid, while 99 is. A slot outside the range
  // is ignored in silence, whether the call attaches or detaches.
  const AttachCase cases[] = {
      {-1, 7, 3, 1, "", -1},
      {-1, 2, 3, 0, "", 2},  // detach; no skeleton, so bone 0
      {99, 1, 0, 1, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 99", -1},
      {prop, 1, 4, 1, "", 1},
      {prop, 4, 0, 0, "", -1},
  };
  for (const AttachCase& c : cases) {
    // A copy of all slots from before the call; every slot except the expected one must still
    // match it.
    const auto before = a.attachedProps;
    std::string console;
    EXPECT_TRUE(run({{op::agent_attach_prop, a.id, c.prop, c.slot, c.bone, c.flag}}, &console));
    EXPECT_EQ(console, c.console);
    for (int32_t s = 0; s < Agent::kAttachedPropSlots; ++s) {
      const Agent::AttachedProp& now = a.attachedProps[static_cast<size_t>(s)];
      if (s != c.slotChanged) {
        EXPECT_EQ(now.prop, before[static_cast<size_t>(s)].prop) << "slot " << s;
        EXPECT_EQ(now.bone, before[static_cast<size_t>(s)].bone) << "slot " << s;
        continue;
      }
      EXPECT_EQ(now.prop, c.prop);
      // Bone 4 was asked for in the attach case, but an agent without a skeleton gets bone 0.
      EXPECT_EQ(now.bone, 0);
      EXPECT_EQ(now.flag, c.flag != 0 ? 1 : 0);
    }
  }
  run({{op::agent_get_attached_prop, H::reg(1), a.id, 1}, {op::agent_get_attached_prop, H::reg(2), a.id, 2}});
  EXPECT_EQ(H::state(), "r1=" + std::to_string(prop) + " r2=-1");
  gRegisters[3] = 55;
  run({{op::agent_get_attached_prop, H::reg(3), a.id, 4}});
  EXPECT_EQ(gRegisters[3], 55) << "slot out of range: nothing stored";

  // The three values are stored unscaled.
  run({{op::agent_set_attached_prop_value_a, a.id, 250, 3},
       {op::agent_set_attached_prop_value_b, a.id, -7, 3},
       {op::agent_set_attached_prop_value_c, a.id, int64_t{1} << 40, 3},
       {op::agent_set_attached_prop_value_a, a.id, 9, 4}});
  EXPECT_EQ(a.attachedProps[3].values[0], 250.0f);
  EXPECT_EQ(a.attachedProps[3].values[1], -7.0f);
  // 2^40 is a power of two and therefore exact as a float; a cut to 32 bits would have stored 0.
  EXPECT_EQ(a.attachedProps[3].values[2], 1099511627776.0f);
}

TEST_F(AgentPositionOps, TimedMarksAndRelationOverrides) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  Agent& a = spawnAt(10.0f, 10.0f);
  // The duration is in milliseconds: 2000 still holds after 1.5 s and is over after 1.5 + 1.0 =
  // 2.5 s.
  EXPECT_TRUE(run({{op::agent_add_timed_mark, a.id, 9, 2000}, {op::agent_has_timed_mark, a.id, 9}}));
  EXPECT_FALSE(run({{op::agent_has_timed_mark, a.id, 8}}));
  advanceMissionTestClock(1.5f);
  EXPECT_TRUE(run({{op::agent_has_timed_mark, a.id, 9}}));
  advanceMissionTestClock(1.0f);
  EXPECT_FALSE(run({{op::agent_has_timed_mark, a.id, 9}})) << "2 s are over";
  std::string console;
  EXPECT_TRUE(run({{op::agent_has_timed_mark, -1, 9}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: -1");

  struct OverrideCase {
    int64_t other;
    int64_t relation;
    size_t entries;
    int32_t lastRelation;
  };
  // Only -1, 0 and 1 are accepted as relations; 2 and -2 are dropped without a new entry. A second
  // call for agent 4 overwrites its entry, so the list grows only when agent 5 gets its first
  // valid relation.
  const OverrideCase overrides[] = {
      {4, 1, 1, 1}, {4, -1, 1, -1}, {5, 2, 1, -1}, {5, -2, 1, -1}, {5, 0, 2, 0},
  };
  for (const OverrideCase& c : overrides) {
    run({{op::agent_set_relation_override, a.id, c.other, c.relation}});
    EXPECT_EQ(a.overrideAgents.size(), c.entries) << c.other << " " << c.relation;
    // The ids and relations are parallel lists, so the last relation belongs to the last id. After
    // a refused call it is still agent 4's -1.
    EXPECT_EQ(a.overrideRelations.back(), c.lastRelation) << c.other << " " << c.relation;
  }
  run({{op::agent_clear_relation_overrides, a.id}});
  EXPECT_TRUE(a.overrideAgents.empty());
  // Clearing must also reset the active marker and not just empty the lists.
  EXPECT_EQ(a.relationOverridesActive, 0);
}

TEST_F(AgentPositionOps, PerAgentListsStopAtTheirCap) {
  Agent& a = spawnAt(10.0f, 10.0f);
  // Fills both lists to the cap with ids from 1000 upwards, so id 1 is new to them while 1000 and
  // 1001 are known.
  for (int32_t k = 0; k < static_cast<int32_t>(Agent::kMaxScriptListEntries); ++k) {
    a.setRelationOverride(1000 + k, 1);
    a.addTimedMark(1000 + k, 0.0f);
  }
  struct CapCase {
    std::vector<int64_t> statement;
    const char* console;
  };
  // At the cap a new id is refused with an error, but a known one can still be updated because the
  // list does not grow.
  const CapCase cases[] = {
      {{op::agent_set_relation_override, a.id, 1, -1}, "SCRIPT ERROR: Too many relation overrides on agent "},
      {{op::agent_set_relation_override, a.id, 1000, -1}, ""},
      {{op::agent_add_timed_mark, a.id, 1, 0}, "SCRIPT ERROR: Too many timed marks on agent "},
      {{op::agent_add_timed_mark, a.id, 1001, 500}, ""},
  };
  for (const CapCase& c : cases) {
    EXPECT_TRUE(h_.runText(H::text({c.statement})));
    const std::string line = h_.console().substr(0, h_.console().find('\n'));
    // The error text ends with the agent's id, which is appended here; an empty expectation stays
    // empty.
    EXPECT_EQ(line, c.console[0] == '\0' ? std::string() : c.console + std::to_string(a.id));
  }
  EXPECT_EQ(a.overrideAgents.size(), Agent::kMaxScriptListEntries);
  EXPECT_EQ(a.overrideRelations.front(), -1) << "a known id still updates";
  EXPECT_EQ(a.timedMarkIds.size(), Agent::kMaxScriptListEntries);
  // The refused mark must not have replaced an older one.
  EXPECT_FALSE(a.hasTimedMark(1));
}

TEST_F(AgentPositionOps, NavigationFaceSwitchRefreshesEveryAiAgent) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  NavFace* first = mission_->navigationGraph.firstFace();
  ASSERT_NE(first, nullptr);
  first->faceId = 7;
  Agent& ai = spawnAt(10.0f, 10.0f);
  Agent& client = spawnAt(20.0f, 10.0f, Agent::kClientController);
  // 99 names no face, yet the statement must still make AI agents forget their cached face.
  for (const int64_t faceId : {int64_t{7}, int64_t{99}}) {
    // Looked up again in each round, because the statement of the round before cleared the AI
    // agent's cached face.
    ai.updateNavFace();
    client.updateNavFace();
    ASSERT_NE(ai.ai.navFace, nullptr);
    EXPECT_TRUE(run({{op::nav_faces_set_switch, faceId, 1}}));
    EXPECT_EQ(ai.ai.navFace, nullptr) << faceId;
    // The last checked position is moved far outside the scene, so the next update cannot take the
    // agent for unmoved and skip the search.
    EXPECT_EQ(ai.ai.lastNavCheck.x, 100000.0f) << "looked up afresh next time";
    EXPECT_NE(client.ai.navFace, nullptr);
    EXPECT_NE(ai.updateNavFace(), nullptr);
  }
  // Counts over the whole graph: face 7 was switched on, and the call for 99 must not have touched
  // another face.
  int32_t switched = 0;
  for (NavFace* f = mission_->navigationGraph.firstFace(); f != nullptr; f = f->nextInGraph) switched += f->scriptSwitch;
  EXPECT_EQ(switched, 1);
  // The low 32 bits of 2^32 are all zero, so a truncated switch would turn the face off here.
  run({{op::nav_faces_set_switch, 7, int64_t{1} << 32}});
  EXPECT_EQ(first->scriptSwitch, 1) << "the whole 64-bit switch counts";
  run({{op::nav_faces_set_switch, 7, 0}});
  EXPECT_EQ(first->scriptSwitch, 0);
}

TEST_F(AgentPositionOps, LineTestFromTheEye) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  // A wall across x = 60 from y 40 to 80, 0.9 high.
  auto* wall = new FaceBodyPart();
  wall->vertexCount = 4;
  wall->localVertices[0] = Vector3{60.0f, 40.0f, 0.0f};
  wall->localVertices[1] = Vector3{60.0f, 80.0f, 0.0f};
  wall->localVertices[2] = Vector3{60.0f, 80.0f, 0.9f};
  wall->localVertices[3] = Vector3{60.0f, 40.0f, 0.9f};
  wall->index = 100;
  // With the identity frame the scene coordinates equal the local ones. The vertices are
  // transformed before the part is added to the collision below.
  wall->transform(gIdentityFrame);
  mission_->sceneCollision->ownedParts.push_back(wall);
  mission_->sceneCollision->addPart(wall);

  Agent& a = spawnAt(50.0f, 60.0f);
  struct LineCase {
    float x;
    float y;
    float z;
    bool lowEye;
    bool clear;
  };
  // The eye is at (50, 60). The line to (62, 95) reaches x = 60 after 10/12 of its way, at y of
  // about 89, and so passes the wall's end at 80. The line to (70, 60) crosses the wall halfway,
  // so its height there is the mean of its two ends; lowering the eye brings it under the wall's
  // 0.9.
  const LineCase cases[] = {
      {70.0f, 60.0f, 0.0f, false, false},   // behind the wall
      {40.0f, 60.0f, 0.0f, false, true},    // open ground
      {62.0f, 95.0f, 0.0f, false, true},    // past the wall's end
      {70.0f, 60.0f, 1.0f, false, true},    // over the wall
      {70.0f, 60.0f, 1.0f, true, false},    // lowered eye: the line meets the wall
  };
  for (const LineCase& c : cases) {
    gPositionRegisters[8] = frameAt(c.x, c.y, c.z);
    a.lowEyeFlag = c.lowEye ? 1 : 0;
    EXPECT_EQ(run({{op::agent_has_clear_line_to_position, a.id, 8}}), c.clear)
        << c.x << "," << c.y << "," << c.z << " low=" << c.lowEye;
  }
  // No scene collision: nothing is in the way.
  delete mission_->sceneCollision;
  mission_->sceneCollision = nullptr;
  gPositionRegisters[8] = frameAt(70.0f, 60.0f, 0.0f);
  EXPECT_TRUE(run({{op::agent_has_clear_line_to_position, a.id, 8}}));
}

TEST_F(AgentPositionOps, EnemiesTargetingCountAndThinking) {
  Agent& a = spawnAt(10.0f, 10.0f);
  // The 9 must be replaced by 0 for a valid agent and must survive the call with agent 44, so a
  // count of zero differs from no answer.
  gRegisters[4] = 9;
  run({{op::agent_count_enemies_targeting, H::reg(4), a.id}});
  EXPECT_EQ(gRegisters[4], 0);
  std::string console;
  gRegisters[4] = 9;
  EXPECT_TRUE(run({{op::agent_count_enemies_targeting, H::reg(4), 44}}, &console));
  EXPECT_EQ(console, "SCRIPT ERROR: Invalid Agent ID: 44");
  EXPECT_EQ(gRegisters[4], 9);
  // An enemy chasing the agent counts, until it is removed.
  mission_->teamInfo(0).relations = {1, -1, 1, -1, -1, -1, -1, -1};
  a.setTeam(0);
  Agent& chaser = spawnAt(20.0f, 10.0f);
  chaser.setTeam(1);
  chaser.setChaseTarget(a.id);
  struct ChaseStep {
    bool removeChaser;
    int64_t count;
    int32_t chasing;
  };
  // Both steps use the same chaser, so their order matters: it counts once while present, and
  // releasing it must bring the register's count and the mission's own counter back to 0.
  for (const ChaseStep& s : {ChaseStep{false, 1, 1}, ChaseStep{true, 0, 0}}) {
    if (s.removeChaser) mission_->releaseAgent(chaser.id);
    run({{op::agent_count_enemies_targeting, H::reg(4), a.id}});
    EXPECT_EQ(gRegisters[4], s.count);
    EXPECT_EQ(mission_->chasingAgents, s.chasing);
  }
  EXPECT_TRUE(run({{op::agent_start_thinking, a.id}}));
  EXPECT_NE(a.ai.state, 0) << "the decision ran";
}

TEST_F(AgentPositionOps, SweepOnTheEmptyMissionLeavesOnlyScriptErrors) {
  installMissionOperationFamilies();
  EXPECT_GT(H::sweepFamily("agent positions and AI control"), 0);
}

// The ids cover an AI agent, a client's agent, a horse and a mission object, so the sweep has a
// real object of each kind to work on. The scene is built first, since several of these operations
// ask for ground, borders or navigation faces.
TEST_F(AgentPositionOps, SweepWithThreeAgentsLeavesOnlyScriptErrors) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  std::vector<int64_t> ids;
  ids.push_back(spawnAt(100.0f, 100.0f).id);
  ids.push_back(spawnAt(110.0f, 100.0f, Agent::kClientController).id);
  Agent& horse = spawnAt(120.0f, 100.0f);
  horse.creatureKind = Agent::kHorse;
  ids.push_back(horse.id);
  ids.push_back(mission_->allocateMissionObject());
  installMissionOperationFamilies();
  EXPECT_GT(H::sweepFamily("agent positions and AI control", ids), 0);
}

}  // namespace
