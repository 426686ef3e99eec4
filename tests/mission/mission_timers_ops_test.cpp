// The mission timer rows, the scene and last-team rows, a team's scaled
// strength by team and by side, the AI switch, and the per-team alive
// counts that the mission keeps through spawns, deaths, team changes and
// removals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/position.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "mission/test_seam.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// The sink for the whole fixture: whatever messages spawns and deaths send are dropped, since no
// test here looks at them.
void dropTimerTestMessage(const MissionMessageFields&) {}

// Each test gets its own Mission and Game behind the globals gMission and gGame. A test either
// writes mission fields by hand and reads them back through script, or spawns real agents on the
// flat scene and compares what the mission keeps.
class MissionTimerOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // One default template and one skin at scale 1 give both tables a valid index 0. TearDown
    // empties the two tables; it does not bring back what they held before.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    gFace.skins.assign(1, Skin());
    gFace.skins[0].scale = 1.0f;
    savedGame_ = gGame;
    gGame = &game_;
    savedMission_ = gMission;
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    savedSink_ = setMissionMessageSink(dropTimerTestMessage);
    savedBattleSize_ = fBattleSize;
    savedEncounter_ = gEncounterState;
  }
  void TearDown() override {
    gEncounterState = savedEncounter_;
    fBattleSize = savedBattleSize_;
    setMissionMessageSink(savedSink_);
    // The global is put back before the mission is destroyed, so it does not point at a dead
    // object. The fixture's game stays in gGame until the mission is gone.
    gMission = savedMission_;
    mission_.reset();
    gGame = savedGame_;
    gMissionTemplates.clear();
    gFace.skins.clear();
  }
  bool run(std::initializer_list<std::vector<int64_t>> statements) {
    installMissionOperationFamilies();
    return h_.runText(H::text(statements));
  }
  int64_t storeOne(int64_t opcode, int64_t operand2 = 0) {
    // A marker value: an operation that succeeds without storing shows up as 12345 instead of
    // passing on the result of the call before.
    gRegisters[9] = 12345;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_TRUE(run({{opcode, H::reg(9), operand2}}));
    return gRegisters[9];
  }
  // An agent spawned on the flat test scene.
  int32_t spawnOn(int32_t team) {
    Position frame = gIdentityFrame;
    // Places on a grid of 20 to a row, 3 apart, so no two agents share a spot: spawn 0 stands at
    // (50, 50), spawn 19 at (107, 50) and spawn 20 at (50, 53).
    frame.o.set(50.0f + static_cast<float>(spawned_ % 20) * 3.0f, 50.0f + static_cast<float>(spawned_ / 20) * 3.0f,
                0.0f);
    ++spawned_;
    std::array<int32_t, Agent::kItemSlotCount> overrides;
    // The array is declared without initial values, so every slot has to be filled before the call
    // reads it.
    overrides.fill(-1);
    ItemSlot horseOut;
    return mission_->spawnAgent(frame, -1, team, 0, 1, 0, overrides, horseOut, ItemSlot(), -1);
  }
  // The alive agents of each team, counted over the pool.
  std::array<int32_t, TeamInfo::kTeamCount> recountAlive() const {
    std::array<int32_t, TeamInfo::kTeamCount> counts{};
    const Mission& m = *mission_;
    for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
      const Agent& a = m.agent(id);
      // An agent may be on team -1, which would index in front of the array, so the range is
      // tested before the count is raised.
      if (a.isAlive() && a.teamNumber >= 0 && a.teamNumber < TeamInfo::kTeamCount) {
        ++counts[static_cast<size_t>(a.teamNumber)];
      }
    }
    return counts;
  }
  std::array<int32_t, TeamInfo::kTeamCount> keptAlive() const {
    std::array<int32_t, TeamInfo::kTeamCount> counts{};
    for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) {
      // Entry 0 of a team's counts is the one set against the recount; the test does not look at
      // further entries.
      counts[static_cast<size_t>(t)] = mission_->teamAliveCounts[static_cast<size_t>(t)][0];
    }
    return counts;
  }

  H h_;
  Game game_;
  Game* savedGame_ = nullptr;
  std::unique_ptr<Mission> mission_;
  Mission* savedMission_ = nullptr;
  MissionMessageSink savedSink_ = nullptr;
  float savedBattleSize_ = 1.0f;
  EncounterState savedEncounter_;
  // The grid place of the next spawn. It starts at 0 in each test, because gtest builds a new
  // fixture for every one.
  int32_t spawned_ = 0;
};

TEST_F(MissionTimerOps, TimersReadWhatTheMissionClockGives) {
  struct MissionTimerCase {
    int64_t reset;
    int64_t milliseconds;
    int64_t seconds;
    int32_t timer;
  };
  const MissionTimerCase kMissionTimerCases[] = {
      {op::reset_mission_timer_0, op::store_mission_timer_0_ms, op::store_mission_timer_0, 0},
      {op::reset_mission_timer_1, op::store_mission_timer_1_ms, op::store_mission_timer_1, 1},
      {op::reset_mission_timer_2, op::store_mission_timer_2_ms, op::store_mission_timer_2, 2},
  };
  for (const MissionTimerCase& c : kMissionTimerCases) {
    EXPECT_TRUE(run({{c.reset}}));
    // Exactly 0 is right here because nothing advances the mission clock between the reset and the
    // reading.
    EXPECT_EQ(storeOne(c.milliseconds), 0) << c.timer;
    EXPECT_EQ(storeOne(c.seconds), 0) << c.timer;
  }
  // Rounding of a timer that has run (stamps set back by hand): an exact
  // half goes down.
  struct TimerRoundingCase {
    int64_t ticksAgo;
    int64_t milliseconds;
    int64_t seconds;
  };
  // A millisecond is 100 ticks and a second 100000. 150 ticks are 1.5 ms and read 1, which
  // rounding half to even would make 2. -50000 ticks are -0.5 s and read -1, so down means towards
  // minus infinity and not towards zero.
  const TimerRoundingCase kTimerRoundingCases[] = {
      {250000, 2500, 2}, {260000, 2600, 3}, {150, 1, 0}, {151, 2, 0}, {149, 1, 0}, {-50000, -500, -1}, {-60000, -600, -1},
  };
  for (const TimerRoundingCase& c : kTimerRoundingCases) {
    // A negative ticksAgo puts the stamp ahead of the clock, which gives the readings below zero.
    mission_->timers[1].stamp = gameClockNow(kMissionClock) - c.ticksAgo;
    EXPECT_EQ(storeOne(op::store_mission_timer_1_ms), c.milliseconds) << c.ticksAgo;
    EXPECT_EQ(storeOne(op::store_mission_timer_1), c.seconds) << c.ticksAgo;
    EXPECT_EQ(storeOne(op::store_mission_timer_0_ms), 0) << "the other timers stay";
  }
}

TEST_F(MissionTimerOps, SceneTeamsAndSwitch) {
  mission_->scene = 17;
  EXPECT_EQ(storeOne(op::store_current_scene), 17);
  EXPECT_EQ(storeOne(op::store_last_team_with_agents), -1) << "no living agent";
  // Counts without agents behind them: the operation answers from the kept counts, not from the
  // pool. The highest team number with a count wins, so team 6 with one agent goes before team 3
  // with two.
  mission_->teamAliveCounts[3][0] = 2;
  mission_->teamAliveCounts[6][0] = 1;
  EXPECT_EQ(storeOne(op::store_last_team_with_agents), 6);

  struct AiSwitchCase {
    int64_t operand;
    uint8_t stored;
  };
  // Any nonzero operand is stored as 1. The last case has only zeros in its low 32 bits, so it
  // would store 0 if the operand were cut to 32 bits before the test.
  for (const AiSwitchCase& c : {AiSwitchCase{0, 0}, AiSwitchCase{7, 1}, AiSwitchCase{0x100000000LL, 1}}) {
    EXPECT_TRUE(run({{op::set_mission_ai_switch, c.operand}}));
    EXPECT_EQ(mission_->aiSwitch, c.stored) << c.operand;
  }
  mission_->reset();
  EXPECT_EQ(mission_->aiSwitch, 1);
}

TEST_F(MissionTimerOps, StrengthByTeamAndSide) {
  fBattleSize = 1.0f;
  // Teams 0 and 2 are allies, teams 1 and 3 are allies, and the two pairs are enemies. Each
  // relation is entered from both ends.
  mission_->teamInfo(0).relations = {1, -1, 1, -1, 0, 0, 0, 0};
  mission_->teamInfo(1).relations = {-1, 1, -1, 1, 0, 0, 0, 0};
  mission_->teamInfo(2).relations = {1, -1, 1, -1, 0, 0, 0, 0};
  mission_->teamInfo(3).relations = {-1, 1, -1, 1, 0, 0, 0, 0};
  // Without a player agent every strength is 0 (a mission's allies are
  // seen from the player's side).
  mission_->teamAliveCounts[0][0] = 30;
  mission_->teamAliveCounts[1][0] = 12;
  EXPECT_EQ(storeOne(op::store_strength_of_team_1), 0);
  EXPECT_EQ(storeOne(op::store_strength_of_team_0), 0);

  ASSERT_TRUE(setUpFlatTestScene(0));
  // The spawn itself adds to team 0's alive count, which is why both counts are written again
  // before the next readings.
  mission_->playerAgentId = spawnOn(0);
  ASSERT_GE(mission_->playerAgentId, 0);
  // Teams 0 and 2 with 30 alive: 30 / 5.25 = 5.71 -> 6; teams 1 and 3
  // with 12: 12 / 5.25 = 2.29 -> 2.
  mission_->teamAliveCounts[0][0] = 30;
  mission_->teamAliveCounts[1][0] = 12;
  EXPECT_EQ(storeOne(op::store_strength_of_team_1), 2);
  EXPECT_EQ(storeOne(op::store_strength_of_team_0), 6);

  struct TeamStrengthCase {
    int64_t team;
    int64_t stored;
  };
  // Team 2 has nobody alive and still gets 6, as its ally's 30 count for it; team 3 gets 2 from
  // team 1 in the same way. 8 and -1 are no teams and give 0. The last operand is cut to its low
  // 32 bits and read as team 1.
  const TeamStrengthCase kTeamStrengthCases[] = {
      {0, 6}, {1, 2}, {2, 6}, {3, 2}, {4, 0}, {7, 0}, {8, 0}, {-1, 0}, {0x100000001LL, 2},
  };
  for (const TeamStrengthCase& c : kTeamStrengthCases) {
    EXPECT_EQ(storeOne(op::store_strength_of_team, c.team), c.stored) << c.team;
  }

  struct SideStrengthCase {
    int32_t sideMode;
    int32_t encounterSide;
    int64_t own;
    int64_t other;
  };
  // Side mode 0 or 1 decides alone: 0 makes the strength of teams 0 and 2 the own one, 1 that of
  // teams 1 and 3. Any other mode here falls back on the encounter side, where 0 gives own 2 and 1
  // gives own 6. Encounter side 2 gives 6 for both operations.
  const SideStrengthCase kSideStrengthCases[] = {
      {1, 0, 2, 6}, {0, 0, 6, 2}, {1, 1, 2, 6}, {0, 1, 6, 2},
      {5, 0, 2, 6}, {5, 1, 6, 2}, {5, 2, 6, 6}, {-1, 0, 2, 6}, {2, 1, 6, 2},
  };
  for (const SideStrengthCase& c : kSideStrengthCases) {
    mission_->sideWords[0] = c.sideMode;
    gEncounterState.side = c.encounterSide;
    EXPECT_EQ(storeOne(op::store_strength_of_own_side), c.own) << c.sideMode << " " << c.encounterSide;
    EXPECT_EQ(storeOne(op::store_strength_of_other_side), c.other) << c.sideMode << " " << c.encounterSide;
  }
}

TEST_F(MissionTimerOps, AliveCountsFollowTheAgents) {
  ASSERT_TRUE(setUpFlatTestScene(0));
  std::vector<int32_t> ids;
  // Teams 0..7 and -1 (not counted); team 9 leaves the spawn team at -1.
  for (int32_t k = 0; k < 24; ++k) ids.push_back(spawnOn(k % 10 == 9 ? 9 : k % 9 - 1));
  for (int32_t id : ids) ASSERT_GE(id, 0);
  EXPECT_EQ(keptAlive(), recountAlive()) << "after the spawns";
  // Spawns 2, 11 and 20 land on team 1. The fixed number catches a mistake that the kept counts
  // and the recount would share.
  EXPECT_EQ(keptAlive()[1], 3);

  struct AliveCountStep {
    const char* name;
    int32_t agentIndex;
    int32_t newTeam;  // -2: kill, -3: remove
  };
  // The steps build on each other and must stay in this order: agent 1 is dead when it is moved,
  // and agent 0 has to join team 7 before it is killed there. The index is the place in ids, not
  // an agent id.
  const AliveCountStep kAliveCountSteps[] = {
      {"kill a team 0 agent", 1, -2},     {"kill it again", 1, -2},         {"move to team 5", 2, 5},
      {"move to no team", 3, -1},         {"a refused team 8", 4, 8},       {"move a dead agent", 1, 6},
      {"remove a living agent", 5, -3},   {"remove a dead agent", 1, -3},   {"remove it again", 1, -3},
      {"move from no team to 7", 0, 7},   {"kill a team 7 agent", 0, -2},
  };
  for (const AliveCountStep& s : kAliveCountSteps) {
    const int32_t id = ids[static_cast<size_t>(s.agentIndex)];
    if (s.newTeam == -3) {
      // Removal comes ahead of the validity test on purpose, so that the repeated removal reaches
      // removeAgent with an id that is already gone.
      mission_->removeAgent(id);
    } else if (!mission_->isValidAgentId(id)) {
      continue;
    } else if (s.newTeam == -2) {
      if (mission_->agent(id).isAlive()) mission_->agent(id).die(-1, 0, {-10000, -10000, -10000});
    } else {
      mission_->agent(id).setTeam(s.newTeam);
    }
    // Compared after every step, so a count that drifts is reported under the step that caused it.
    EXPECT_EQ(keptAlive(), recountAlive()) << s.name;
  }
  // A slot given out again starts uncounted.
  const int32_t again = spawnOn(4);
  ASSERT_GE(again, 0);
  EXPECT_EQ(keptAlive(), recountAlive()) << "a reused slot";

  mission_->clearDynamicContent();
  EXPECT_EQ(keptAlive(), (std::array<int32_t, TeamInfo::kTeamCount>{})) << "cleared";
  // One more agent gives reset a count above 0 to clear; after clearDynamicContent they are all 0
  // already.
  spawnOn(2);
  mission_->reset();
  EXPECT_EQ(keptAlive(), (std::array<int32_t, TeamInfo::kTeamCount>{})) << "reset";
}

TEST_F(MissionTimerOps, SweepLeavesOnlyScriptErrors) {
  installMissionOperationFamilies();
  EXPECT_GT(H::sweepFamily("mission timers and team strength"), 0);
  // The family is swept in three states: an empty mission, a scene with a player and agents on
  // three teams, and no mission at all.
  ASSERT_TRUE(setUpFlatTestScene(0));
  mission_->playerAgentId = spawnOn(0);
  spawnOn(1);
  spawnOn(2);
  EXPECT_GT(H::sweepFamily("mission timers and team strength"), 0);
  // Only the global is cleared. The fixture still owns the mission, and TearDown sets gMission
  // from its saved pointer.
  gMission = nullptr;
  EXPECT_GT(H::sweepFamily("mission timers and team strength"), 0);
}

}  // namespace
