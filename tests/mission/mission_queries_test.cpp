// Mission-wide queries: teams with agents and their strength, a player
// taking an agent, clearing the dynamic content, the spawn entry score and
// the timed transitions.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "settings/config.h"

namespace {

// The sink is a plain function, so what it captures has to live at namespace scope. SetUp empties
// the list, so a test reads its own messages only.
std::vector<MissionMessageFields> gQueryMessages;
void recordQueryMessage(const MissionMessageFields& f) { gQueryMessages.push_back(f); }

// Three slots that are always active and ready, with equal priority, so the tests depend only on
// which agent a slot holds. The array is public: tests preset it and read back what the mission
// wrote.
class QueryPlayers final : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 3; }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t) const override { return true; }
  // The slot is not range-checked here; callers must stay within 0 to 2.
  int32_t agent(int32_t slot) const override { return agents[static_cast<size_t>(slot)]; }
  void setAgent(int32_t slot, int32_t agent) override { agents[static_cast<size_t>(slot)] = agent; }
  uint16_t priority(int32_t) const override { return 0; }
  std::array<int32_t, 3> agents{-1, -1, -1};
};

class MissionQueriesTest : public ::testing::Test {
 protected:
  // Points the mission, message sink, player table and campaign globals at objects this fixture
  // owns. The two setters return what they replace, and that is kept so TearDown can put it back.
  void SetUp() override {
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    previousSink_ = setMissionMessageSink(recordQueryMessage);
    previousPlayers_ = setMissionPlayers(&players_);
    previousGame_ = gGame;
    gGame = &game_;
    gQueryMessages.clear();
    savedBattleSize_ = fBattleSize;
  }
  // Runs before the fixture's members are destroyed, so no global is left pointing at the dead
  // mission, player table or game.
  void TearDown() override {
    fBattleSize = savedBattleSize_;
    gGame = previousGame_;
    setMissionPlayers(previousPlayers_);
    setMissionMessageSink(previousSink_);
    gMission = previousMission_;
  }
  // Writes the fields directly instead of using the agent's setters. It does not touch
  // teamAliveCounts, so tests that need head counts set them by hand. The returned reference
  // points into the mission's pool and is stale once the mission is reset.
  Agent& spawn(int32_t team, const Vector3& at) {
    Agent& a = mission_->agent(mission_->allocateAgent());
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    a.teamNumber = team;
    a.position = at;
    return a;
  }
  // Entry i is this team's view of team i: positive for allied, negative for hostile, zero for
  // neutral. Only this team's row changes; a mutual relation needs a second call for the other
  // team.
  void setRelations(int32_t team, std::array<int32_t, 8> relations) { mission_->teamInfo(team).relations = relations; }

  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  QueryPlayers players_;
  Game game_;
  Game* previousGame_ = nullptr;
  float savedBattleSize_ = 1.0f;
};

TEST_F(MissionQueriesTest, TeamsWithAgents) {
  EXPECT_EQ(mission_->countTeamsWithAgents(), 0);
  EXPECT_EQ(mission_->lastTeamWithAgents(), -1);
  // Teams 1 and 5 have a nonzero first word, while team 7 has only its second word set. The
  // highest team found is therefore 5, not 7.
  mission_->teamAliveCounts[1][0] = 4;
  mission_->teamAliveCounts[5][0] = 1;
  mission_->teamAliveCounts[7][1] = 9;
  EXPECT_EQ(mission_->countTeamsWithAgents(), 2) << "only the first word counts";
  EXPECT_EQ(mission_->lastTeamWithAgents(), 5);
}

// One row of inputs for the ally strength. The allies are split over teams 0 and 2, the enemies go
// to team 1, and want is the result after rounding to the nearest whole number.
struct StrengthCase {
  const char* name;
  int32_t allies;
  int32_t enemies;
  float battleSize;
  int32_t advantage;
  bool playerAgent;
  int32_t want;
};

TEST_F(MissionQueriesTest, ScaledAllyStrength) {
  // The divisors fit (4 * battleSize + 1.25) * f with f = 1 + advantage / 15 and a floor of 0.2.
  // Size 1 gives 5.25, size 0.25 gives 2.25, and advantage -100 gives 5.25 * 0.2 = 1.05. The first
  // row is 3 / 5.25 = 0.57, which rounds up to 1.
  const StrengthCase kStrengthRows[] = {
      {"three allies", 3, 0, 1.0f, 0, true, 1},
      {"thirty allies: 30 / 5.25 = 5.71", 30, 0, 1.0f, 0, true, 6},
      {"advantage 15 doubles f: 30 / 10.5 = 2.86", 30, 0, 1.0f, 15, true, 3},
      {"small battles weigh more: 30 / 2.25 = 13.3", 30, 0, 0.25f, 0, true, 13},
      {"the f floor at 0.2: 10 / 1.05 = 9.52", 10, 0, 1.0f, -100, true, 10},
      {"no allies", 0, 50, 1.0f, 0, true, 0},
      {"no player agent", 30, 0, 1.0f, 0, false, 0},
  };
  // Teams 0 and 2 are allied and team 1 is hostile to both. This is set once, ahead of the loop,
  // so the rows count on reset leaving the relations alone.
  setRelations(0, {1, -1, 1, 0, 0, 0, 0, 0});
  setRelations(1, {-1, 1, -1, 0, 0, 0, 0, 0});
  for (const StrengthCase& c : kStrengthRows) {
    // The last row expects no player agent although earlier rows set one, so reset has to drop
    // playerAgentId as well.
    mission_->reset();
    fBattleSize = c.battleSize;
    mission_->battleAdvantage = c.advantage;
    // Splitting the allies proves that allied teams are summed: 3 becomes 2 for team 0 and 1 for
    // team 2.
    mission_->teamAliveCounts[0][0] = c.allies - c.allies / 2;
    mission_->teamAliveCounts[2][0] = c.allies / 2;
    mission_->teamAliveCounts[1][0] = c.enemies;
    if (c.playerAgent) mission_->playerAgentId = spawn(0, Vector3{0.0f, 0.0f, 0.0f}).id;
    EXPECT_EQ(mission_->scaledAllyStrength(0), c.want) << c.name;
  }
  // Seen from a team hostile to the player's the advantage is negated:
  // a = -15 gives f = 0, clamped to 0.2, so 30 / 1.05 = 28.6.
  mission_->playerAgentId = spawn(0, Vector3{0.0f, 0.0f, 0.0f}).id;
  mission_->battleAdvantage = 15;
  mission_->teamAliveCounts[1][0] = 30;
  EXPECT_EQ(mission_->scaledAllyStrength(1), 29);
}

TEST_F(MissionQueriesTest, NoEnemiesLeftFor) {
  setRelations(0, {1, -1, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(mission_->noEnemiesLeftFor(0.0f)) << "no player agent";
  mission_->playerAgentId = spawn(0, Vector3{0.0f, 0.0f, 0.0f}).id;
  // The question is answered from the time since this stamp. Five seconds later a wait of 4.5 has
  // passed and one of 6 has not; both stay clear of the exact boundary.
  mission_->lastEnemySeen = gameClockNow(kMissionClock);
  advanceGameClock(kMissionClock, 5.0f);
  EXPECT_TRUE(mission_->noEnemiesLeftFor(4.5f));
  EXPECT_FALSE(mission_->noEnemiesLeftFor(6.0f));
  mission_->teamAliveCounts[2][0] = 3;
  EXPECT_TRUE(mission_->noEnemiesLeftFor(4.5f)) << "a neutral team";
  // One living enemy makes the answer false even for a wait of zero, whatever the stamp says.
  mission_->teamAliveCounts[1][0] = 1;
  EXPECT_FALSE(mission_->noEnemiesLeftFor(0.0f));
}

TEST_F(MissionQueriesTest, SetPlayerAgentHandsControlAndLeadership) {
  Agent& a = spawn(0, Vector3{12.0f, 34.0f, 1.0f});
  // Starting values differ from the expected ones, so the checks show that the troop is copied to
  // the game and that group 7 is replaced by the slot number, 0.
  a.troop = 3;
  a.group = 7;
  Agent& b = spawn(0, Vector3{0.0f, 0.0f, 0.0f});
  mission_->setPlayerAgent(0, a.id);
  EXPECT_EQ(a.controller, Agent::kMissionPlayerController);
  EXPECT_EQ(mission_->playerAgentId, a.id);
  EXPECT_EQ(mission_->cameraFrame.o.x, 12.0f);
  EXPECT_EQ(game_.playerTroop, 3);
  EXPECT_EQ(mission_->cameraValue, 1);
  EXPECT_EQ(a.group, 0);
  EXPECT_EQ(players_.agents[0], a.id);
  mission_->setPlayerAgent(1, b.id);
  EXPECT_EQ(b.controller, Agent::kClientController);
  EXPECT_EQ(b.player, 1);
  // Slot 1 gets a client controller and does not displace slot 0's agent as the mission's own
  // player agent.
  EXPECT_EQ(mission_->playerAgentId, a.id);
  // Three leaders of slot 1's group, then the announcement to everyone.
  std::vector<int32_t> kinds;
  for (const MissionMessageFields& m : gQueryMessages) kinds.push_back(m.kind);
  // Each call sends three messages of kind 57 and then one of kind 50. Indices 0 to 3 belong to
  // the first call and 4 to 7 to the second, so index 6 is the last leader message for slot 1.
  EXPECT_EQ(kinds, (std::vector<int32_t>{57, 57, 57, 50, 57, 57, 57, 50}));
  const MissionMessageFields& last = gQueryMessages.back();
  EXPECT_EQ(last.audience, MissionAudience::kAll);
  EXPECT_EQ(last.ints[0], 1);
  EXPECT_EQ(last.ints[1], b.id);
  EXPECT_EQ(gQueryMessages[4].slot, 1);
  EXPECT_EQ(gQueryMessages[6].ints[0], 2);
  EXPECT_EQ(gQueryMessages[6].ints[1], b.id);
}

TEST_F(MissionQueriesTest, ClearDynamicContentLeavesTheSceneEmpty) {
  spawn(0, Vector3{1.0f, 1.0f, 0.0f});
  spawn(1, Vector3{2.0f, 1.0f, 0.0f});
  mission_->allocateMissile();
  const int32_t kept = mission_->allocateMissionObject();
  const int32_t pruned = mission_->allocateMissionObject();
  // Two objects differing only in this field show that clearing removes the marked one and keeps
  // the other.
  mission_->missionObject(pruned).prunable = 1;
  players_.agents = {4, 5, 6};
  EntrySpawnRecord& entry = mission_->entrySpawnRecords[3];
  // Start and live frames differ, so the later checks can tell that clearing copies the start
  // frame into both the live frame and the row frame.
  entry.startFrame.o.set(5.0f, 6.0f, 7.0f);
  entry.liveFrame.o.set(50.0f, 60.0f, 70.0f);
  entry.rowCount = 2;
  entry.placeCount = 9;
  EntrySpawnRecord& late = mission_->entrySpawnRecords[40];
  late.placeCount = 9;
  mission_->groupAt(2).division(4).movementOrder = 3;
  mission_->clearDynamicContentAndNotify();
  // With no agent in use, the walk's first index is the slot count, which is its end marker.
  EXPECT_EQ(mission_->firstAgentIndex(), mission_->agents.slotCount());
  EXPECT_EQ(mission_->missiles.usedEnd(), 0);
  EXPECT_TRUE(mission_->isValidMissionObjectId(kept));
  EXPECT_FALSE(mission_->isValidMissionObjectId(pruned));
  EXPECT_EQ(players_.agents, (std::array<int32_t, 3>{-1, -1, -1}));
  EXPECT_EQ(entry.liveFrame.o.x, 5.0f);
  EXPECT_EQ(entry.rowFrame.o.z, 7.0f);
  EXPECT_EQ(entry.rowCount, 0);
  EXPECT_EQ(entry.placeCount, 0);
  EXPECT_EQ(late.placeCount, 9) << "only the first 32 entries";
  EXPECT_EQ(mission_->groupAt(2).division(4).movementOrder, 0);
  EXPECT_EQ(mission_->groupAt(2).playerNumber, 2);
  EXPECT_EQ(mission_->clearedFlag, 1);
  // The timer is left three seconds short of zero, so elapsed time reads negative at first.
  EXPECT_NEAR(mission_->missionTimer.elapsedSeconds(), -3.0f, 1e-4f);
  // An assertion that stops the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(gQueryMessages.empty());
  EXPECT_EQ(gQueryMessages.back().kind, 41);
  EXPECT_EQ(gQueryMessages.back().intCount, 0);
  EXPECT_EQ(gQueryMessages.back().audience, MissionAudience::kAll);
}

// The score carries a factor between 0.9 and 1, so a row gives a range instead of one value. Where
// low and high are both 0, the factor makes no difference.
struct SpawnScoreCase {
  const char* name;
  std::vector<std::array<float, 3>> team0;  // positions of team-0 agents
  std::vector<std::array<float, 3>> team1;
  int32_t flags;
  float low;
  float high;
};

TEST_F(MissionQueriesTest, SpawnEntryScore) {
  // Entry 5 at (100, 100, 0); an empty mission scores 1 - 0.2 - 0.12 = 0.68
  // (no teammates: both teammate terms at their full weight), times 0.9..1.
  const SpawnScoreCase kSpawnScoreRows[] = {
      {"empty", {}, {}, 0, 0.68f * 0.9f, 0.68f},
      {"enemy within 2", {}, {{101.5f, 100.0f, 0.0f}}, 0, 0.0f, 0.0f},
      {"enemy within 2, a teammate within 0.8 later", {{100.5f, 100.0f, 0.0f}}, {{101.5f, 100.0f, 0.0f}}, 0,
       0.12f * 0.9f, 0.12f},
      {"teammate ignored by bit 0 counts as other", {{100.5f, 100.0f, 0.0f}}, {}, 1, 0.0f, 0.0f},
      {"light crowding weights", {}, {}, 0x1000, 0.84f * 0.9f, 0.84f},
  };
  for (const SpawnScoreCase& c : kSpawnScoreRows) {
    mission_->reset();
    mission_->entrySpawnRecords[5].liveFrame.o.set(100.0f, 100.0f, 0.0f);
    // Ids are handed out downwards and walked upwards: team 0 is spawned
    // first so that a teammate is met after the enemy.
    for (const auto& p : c.team0) spawn(0, Vector3{p[0], p[1], p[2]});
    for (const auto& p : c.team1) spawn(1, Vector3{p[0], p[1], p[2]});
    const float v = mission_->scoreSpawnEntry(0, c.flags, 5);
    EXPECT_GE(v, c.low - 1e-5f) << c.name;
    EXPECT_LE(v, c.high + 1e-5f) << c.name;
  }
  // Every entry but 9 has an enemy on it: the choice is 9.
  mission_->reset();
  // Entries lie 10 apart with an enemy 0.5 from each one except 9. Entry 9's nearest enemies are
  // about 10 away, well outside the radius of 2.
  for (int32_t e = 0; e < 64; ++e) {
    mission_->entrySpawnRecords[static_cast<size_t>(e)].liveFrame.o.set(10.0f * static_cast<float>(e), 0.0f, 0.0f);
    if (e != 9) spawn(1, Vector3{10.0f * static_cast<float>(e), 0.5f, 0.0f});
  }
  int32_t nine = 0;
  // The choice is random and a pass may not consider entry 9, so the test asks only for one hit in
  // 50 rounds, with every result in range.
  for (int32_t round = 0; round < 50; ++round) {
    const int32_t chosen = mission_->chooseSpawnPoint(0, 0);
    ASSERT_GE(chosen, 0);
    ASSERT_LT(chosen, 64);
    nine += chosen == 9 ? 1 : 0;
  }
  EXPECT_GT(nine, 0) << "the one free entry wins whenever a pass considers it";
}

TEST_F(MissionQueriesTest, TimedTransitions) {
  Mission& m = *mission_;
  m.firstTransition.from = 2.0f;
  m.firstTransition.to = 6.0f;
  m.firstTransition.duration = 4.0f;
  m.firstTransition.timer.reset();
  EXPECT_EQ(m.currentTransitionValueA(), 2.0f);
  // One of four seconds has passed: 2 + (6 - 2) * 1 / 4 = 3.
  advanceGameClock(kMissionClock, 1.0f);
  EXPECT_FLOAT_EQ(m.currentTransitionValueA(), 3.0f);
  m.secondTransition.from = 9.0f;
  EXPECT_EQ(m.currentTransitionValueB(), 9.0f) << "duration 0 reads the start";

  m.colourTransition.from = 0xFF000000u;
  m.colourTransition.to = 0xFF0000FFu;
  m.colourTransition.duration = 2.0f;
  m.colourTransition.timer.reset();
  // 2.5 seconds is past the duration of 2, so the next read returns the end colour and also closes
  // the transition, setting the duration to 0 and copying to into from. Reading therefore changes
  // state, and a later change of to has no effect.
  advanceGameClock(kMissionClock, 2.5f);
  EXPECT_EQ(m.currentTransitionColor(), 0xFF0000FFu);
  EXPECT_EQ(m.colourTransition.duration, 0.0f) << "it ended itself";
  EXPECT_EQ(m.colourTransition.from, 0xFF0000FFu);
  m.colourTransition.to = 0u;
  EXPECT_EQ(m.currentTransitionColor(), 0xFF0000FFu) << "later reads keep the colour";

  m.vectorTransition.from = gIdentityFrame;
  m.vectorTransition.to = gIdentityFrame;
  m.vectorTransition.to.o.x = 10.0f;
  m.vectorTransition.duration = 4.0f;
  m.vectorTransition.timer.reset();
  // With -1 here the transition runs; the value 3 further down switches it off, and the read then
  // gives 0 for x.
  m.transitionWord = -1;
  advanceGameClock(kMissionClock, 1.0f);
  EXPECT_FLOAT_EQ(m.currentTransitionVector().o.x, 2.5f);
  // One oscillation: sin((0.25 - 0.5) pi) / (2 sin(pi / 2)) + 0.5 = 0.146.
  m.transitionOscillations = 1;
  // Same clock time as the linear read of 2.5, but eased: 10 * 0.1464 = 1.464.
  EXPECT_NEAR(m.currentTransitionVector().o.x, 1.464f, 1e-3f);
  m.transitionWord = 3;
  EXPECT_EQ(m.currentTransitionVector().o.x, 0.0f) << "owned: inactive";
}

TEST_F(MissionQueriesTest, ClampToSceneBounds) {
  Mission& m = *mission_;
  EXPECT_EQ(m.clampToSceneBounds(Vector3{-50.0f, 999.0f, 4.0f}).x, -50.0f) << "no scene: unchanged";
  // The bounds apply only while this flag is set. The result is then kept 15 units inside each
  // edge, so x = 0 becomes 15 and y = 400 becomes 385, while z passes through.
  m.hasSceneBounds = true;
  m.innerBounds = SceneRectangle{0.0f, 0.0f, 400.0f, 400.0f};
  const Vector3 edge = m.clampToSceneBounds(Vector3{0.0f, 400.0f, 4.0f});
  EXPECT_EQ(edge.x, 15.0f);
  EXPECT_EQ(edge.y, 385.0f);
  EXPECT_EQ(edge.z, 4.0f);
}

}  // namespace
