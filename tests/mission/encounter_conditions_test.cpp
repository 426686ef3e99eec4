// The mission conditions of the party band and the encounter state
// operations: enemies defeated for a time, teams with living agents, the
// fallen player agent, the encounter's flags and menu, and the battle
// advantage with its bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "mission/team.h"
#include "module/game_menu.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// A fixed advantage in place of the campaign's.
int32_t encounterTestAdvantage(int32_t, int32_t) { return 1000; }

class EncounterConditionOps : public ::testing::Test {
 protected:
  // The bounds are saved before they are replaced by -4 and 6, the range the advantage rows are
  // worked out for. The hook is not touched here; the destructor resets it.
  EncounterConditionOps() : mission_(std::make_unique<Mission>()), saved_(gMission) {
    gMission = mission_.get();
    installMissionOperationFamilies();
    resetEncounterState();
    savedMin_ = iMinBattleAdvantage;
    savedMax_ = iMaxBattleAdvantage;
    iMinBattleAdvantage = -4;
    iMaxBattleAdvantage = 6;
    // With all relations at 0 first, teams 0 and 1 are the only hostile pair. The relation is
    // stored once per side, so both entries are written.
    for (int32_t t = 0; t < TeamInfo::kTeamCount; ++t) mission_->teamInfo(t).relations.fill(0);
    mission_->teamInfo(0).relations[1] = -1;
    mission_->teamInfo(1).relations[0] = -1;
  }
  ~EncounterConditionOps() override {
    gMission = saved_;
    iMinBattleAdvantage = savedMin_;
    iMaxBattleAdvantage = savedMax_;
    setBattleAdvantageHook(nullptr);
    resetEncounterState();
  }
  // Life state and team are filled in before noteAgentAliveState, because the note puts the agent
  // into its team's alive count and has to see both.
  int32_t agentOfTeam(int32_t team, bool alive = true) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = alive ? Agent::kAlive : Agent::kKilled;
    a.teamNumber = team;
    mission_->noteAgentAliveState(a);
    return id;
  }
  // A change of life state, noted in the teams' alive counts as the
  // mission's own code notes it.
  void setLife(int32_t id, int32_t state) {
    mission_->agent(id).lifeState = state;
    mission_->noteAgentAliveState(mission_->agent(id));
  }
  // Returns the truth value of a script of one statement, which is how a condition reports its
  // result.
  bool conditionOf(std::vector<int64_t> statement) { return h_.runText(H::text({statement})); }

  ScriptHarness h_;
  std::unique_ptr<Mission> mission_;
  Mission* saved_;
  int32_t savedMin_ = 0;
  int32_t savedMax_ = 0;
};

TEST_F(EncounterConditionOps, PlayerAgentFallenNeedsAValidDeadAgent) {
  // No player agent has been named yet, and a missing player does not count as a fallen one.
  EXPECT_FALSE(conditionOf({op::main_hero_fallen}));
  const int32_t player = agentOfTeam(0);
  mission_->playerAgentId = player;
  EXPECT_FALSE(conditionOf({op::main_hero_fallen}));
  // The life state is written without noting it in the team counts: this condition looks at the
  // agent's own state, unlike the team conditions tested below.
  mission_->agent(player).lifeState = Agent::kKilled;
  EXPECT_TRUE(conditionOf({op::main_hero_fallen}));
  // No agent has the id 4000, so the answer turns false again although the former player agent is
  // still dead.
  mission_->playerAgentId = 4000;
  EXPECT_FALSE(conditionOf({op::main_hero_fallen}));
}

TEST_F(EncounterConditionOps, TeamsAndEnemiesLeft) {
  // With no agents there are zero teams to count, and zero is at most 0.
  EXPECT_TRUE(conditionOf({op::teams_with_agents_at_most, 0}));
  mission_->playerAgentId = agentOfTeam(0);
  const int32_t enemy = agentOfTeam(1);
  // A dead agent does not bring its team into the count. Teams 0 and 1 are left, so the limit 1
  // fails, 2 holds and -1 can hold for no count.
  agentOfTeam(2, false);
  struct TeamsCase {
    int64_t count;
    bool want;
  };
  for (const TeamsCase& c : {TeamsCase{1, false}, TeamsCase{2, true}, TeamsCase{-1, false}}) {
    EXPECT_EQ(conditionOf({op::teams_with_agents_at_most, c.count}), c.want) << c.count;
  }
  // The last sighting is set to now, and the limit of 0 seconds is already met. The false result
  // below can therefore only come from the living enemy.
  mission_->lastEnemySeen = gameClockNow(kMissionClock);
  EXPECT_FALSE(conditionOf({op::all_enemies_defeated_for, 0}));
  setLife(enemy, Agent::kKilled);
  EXPECT_TRUE(conditionOf({op::teams_with_agents_at_most, 1}));
  EXPECT_TRUE(conditionOf({op::all_enemies_defeated_for, 0}));
  // Almost no mission time has passed since the sighting, far less than an hour.
  EXPECT_FALSE(conditionOf({op::all_enemies_defeated_for, 3600}));
  // Once the player agent is dead the condition fails, even with no enemy left and a limit of 0
  // seconds.
  setLife(mission_->playerAgentId, Agent::kKilled);
  EXPECT_FALSE(conditionOf({op::all_enemies_defeated_for, 0}));
}

// The time since the last enemy is counted on the mission clock: it runs
// while the server clock stands still.
TEST_F(EncounterConditionOps, EnemiesDefeatedCountsOnTheMissionClock) {
  mission_->playerAgentId = agentOfTeam(0);
  mission_->lastEnemySeen = gameClockNow(kMissionClock);
  // Ten seconds pass on this clock alone. The limit is inclusive, so 5 and 10 hold and 11 does
  // not.
  advanceGameClock(kMissionClock, 10.0f);
  struct DefeatedForCase {
    int64_t seconds;
    bool want;
  };
  for (const DefeatedForCase& c : {DefeatedForCase{5, true}, DefeatedForCase{10, true}, DefeatedForCase{11, false}}) {
    EXPECT_EQ(conditionOf({op::all_enemies_defeated_for, c.seconds}), c.want) << c.seconds;
  }
}

// An agent without a team (a riderless horse) is in no team's count.
TEST_F(EncounterConditionOps, AgentsWithoutATeamCountInNoTeam) {
  agentOfTeam(0);
  agentOfTeam(-1);
  EXPECT_TRUE(conditionOf({op::teams_with_agents_at_most, 1}));
  EXPECT_EQ(mission_->countTeamsWithAgents(), 1);
}

TEST_F(EncounterConditionOps, AdvantageBoundsAndFlags) {
  struct AdvantageCase {
    int64_t value;
    int32_t want;
  };
  // A set value stops one below the maximum of 6, so 6 becomes 5, while the minimum itself can be
  // reached: -10 becomes -4. Only the low 32 bits count, and they are zero in both 2^40 and
  // INT64_MIN.
  const AdvantageCase kAdvantageCases[] = {{6, 5}, {5, 5}, {-10, -4}, {int64_t{1} << 40, 0}, {INT64_MIN, 0}, {-1, -1}};
  for (const AdvantageCase& c : kAdvantageCases) {
    h_.runText(H::text({{op::set_battle_advantage, c.value}, {op::store_battle_advantage, H::reg(0)}}));
    EXPECT_EQ(gEncounterState.advantage, c.want) << c.value;
    EXPECT_EQ(gRegisters[0], c.want) << c.value;
  }

  // The hook returns 1000, far above the maximum, so the result below shows the clamp and not the
  // hook's own number.
  setBattleAdvantageHook(encounterTestAdvantage);
  gEncounterState.attackerPartyId = 3;
  gEncounterState.defenderPartyId = 4;
  // With the operand 2 nothing is computed: the advantage keeps the 0 just set and the flag stays
  // clear. The operand 0 further down does compute.
  h_.runText(H::text({{op::set_battle_advantage, 0}, {op::compute_battle_advantage, 2}}));
  EXPECT_EQ(gEncounterState.advantage, 0);
  EXPECT_EQ(gEncounterState.flags, 0);
  // A computed advantage reaches the maximum itself.
  h_.runText(H::text({{op::compute_battle_advantage, 0}}));
  EXPECT_EQ(gEncounterState.advantage, 6);
  EXPECT_EQ(gEncounterState.flags, EncounterState::kAdvantageComputed);

  h_.runText(H::text({{op::set_encounter_flag_c}, {op::set_encounter_flag_b}, {op::clear_encounter_flag_a}}));
  EXPECT_EQ(gEncounterState.flagC, 1);
  EXPECT_EQ(gEncounterState.flagB, 1);
  EXPECT_EQ(gEncounterState.flagA, 0);
  h_.runText(H::text({{op::clear_encounter_flag_c}}));
  EXPECT_EQ(gEncounterState.flagC, 0);

  // Three menus make 0 to 2 the valid ids, so 3 is the first one refused, and the refusal keeps
  // menu 2.
  gGameMenus = std::vector<GameMenu>(3);
  h_.runText(H::text({{op::set_encounter_menu, 2}}));
  EXPECT_EQ(gEncounterState.menuId, 2);
  h_.runText(H::text({{op::set_encounter_menu, 3}}));
  EXPECT_EQ(h_.console().substr(0, h_.console().find('\n')), "SCRIPT ERROR: Invalid Menu ID: 3");
  EXPECT_EQ(gEncounterState.menuId, 2);
  // The menu table is global and the fixture does not restore it, so the test empties it itself.
  gGameMenus.clear();
}

TEST_F(EncounterConditionOps, FamilySurvivesHostileOperands) {
  agentOfTeam(0);
  // The 11 equals the number of different operations the tests above run. The second sweep expects
  // the same number with no mission, so each operation has to cope with a null gMission.
  EXPECT_EQ(H::sweepFamily("encounter and mission conditions"), 11);
  gMission = nullptr;
  EXPECT_EQ(H::sweepFamily("encounter and mission conditions"), 11);
}

}  // namespace
