// The mission's pools, agent grid, groups and encounter advantage, and the
// agent record's setters and relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "base/clocks.h"
#include "campaign/campaign_fixture.h"
#include "mission/mission.h"
#include "mission/mission_players.h"
#include "settings/config.h"

namespace {

// Records every event the mission raises.
std::vector<MissionEventRecord> gMissionRecordEvents;
// The observer is a plain function, so the events go to a namespace-scope list that SetUp empties.
void recordMissionRecordEvent(const MissionEventRecord& record) { gMissionRecordEvents.push_back(record); }

// A mission of its own as the global one, with the event recorder.
class MissionRecordsTest : public ::testing::Test {
 protected:
  // The observer is installed before the mission is built, so events raised during construction
  // would be recorded too. Tests that check events clear the list just before the step they look
  // at.
  void SetUp() override {
    gMissionRecordEvents.clear();
    previousObserver_ = setMissionEventObserver(recordMissionRecordEvent);
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
  }
  // gMission is restored while mission_ still exists, so the global never points at a destroyed
  // mission.
  void TearDown() override {
    gMission = previousMission_;
    setMissionEventObserver(previousObserver_);
  }
  // Marks the agent alive and sets nothing else. The team stays at its spawn value of -1 until a
  // test assigns one.
  Agent& spawn() {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    return a;
  }

  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionEventObserver previousObserver_ = nullptr;
};

TEST_F(MissionRecordsTest, PoolHandsOutItsTopSlotFirstAndLowersTheUsedEndOnRelease) {
  Mission& m = *mission_;
  // One page holds 16 slots, so the ids handed out start at 15 and go down.
  m.agents.addPage();
  m.reset();
  EXPECT_EQ(m.allocateAgent(), 15);
  EXPECT_EQ(m.allocateAgent(), 14);
  EXPECT_EQ(m.allocateAgent(), 13);
  // The used end is one past the highest slot in use. Releasing 14 leaves it at 16 because 15 is
  // still held; releasing 15 then drops it past both free slots to 14, as 13 is the highest left.
  EXPECT_EQ(m.agents.usedEnd(), 16);
  m.releaseAgent(14);
  EXPECT_EQ(m.agents.usedEnd(), 16) << "a slot below the top leaves the used end";
  m.releaseAgent(15);
  EXPECT_EQ(m.agents.usedEnd(), 14) << "the top slot lowers it past the free slot 14";
  EXPECT_EQ(m.allocateAgent(), 15) << "the last released slot is the next one handed out";
  m.reset();
  EXPECT_EQ(m.agents.usedEnd(), 0);
  EXPECT_EQ(m.firstAgentIndex(), m.agents.slotCount());
}

// Member function pointers let one loop run the same check on three pools that differ only in
// their highest id.
struct IdCapCase {
  const char* pool;
  int32_t (Mission::*allocate)();
  bool (Mission::*isValid)(int32_t) const;
  int32_t highestId;
};

TEST_F(MissionRecordsTest, IdsBeyondTheWireWidthsAreRefused) {
  const IdCapCase kIdCapRows[] = {
      {"agents", &Mission::allocateAgent, &Mission::isValidAgentId, 1023},
      {"missiles", &Mission::allocateMissile, &Mission::isValidMissileId, 1024},
      {"mission objects", &Mission::allocateMissionObject, &Mission::isValidMissionObjectId, 16383},
  };
  for (const IdCapCase& c : kIdCapRows) {
    Mission& m = *mission_;
    int32_t highest = -1;
    // Ids do not arrive in ascending order, so the largest one seen is tracked. The loop makes
    // highestId + 1 allocations, enough to use every id from 0 to the cap.
    for (int32_t k = 0; k <= c.highestId; ++k) highest = std::max(highest, (m.*c.allocate)());
    EXPECT_EQ(highest, c.highestId) << c.pool;
    EXPECT_EQ((m.*c.allocate)(), -1) << c.pool;
    EXPECT_EQ((m.*c.allocate)(), -1) << c.pool << ": a refused id is not kept";
    EXPECT_FALSE((m.*c.isValid)(c.highestId + 1)) << c.pool;
  }
}

TEST_F(MissionRecordsTest, ResetClearsLeadersMembersAndPlayerAgents) {
  Mission& m = *mission_;
  Agent& a = spawn();
  // The group is chosen before the division, because the member count belongs to a division within
  // the agent's group. The count follows from setDivision, while the leader is written by hand;
  // reset must undo both.
  a.setGroup(0);
  ASSERT_TRUE(a.setDivision(3));
  m.groupAt(0).division(3).leader = a.id;
  EXPECT_EQ(m.groupAt(0).division(3).memberCount, 1);
  m.reset();
  EXPECT_EQ(m.groupAt(0).division(3).leader, -1);
  EXPECT_EQ(m.groupAt(0).division(3).memberCount, 0);
  EXPECT_EQ(m.groupCount(), iNumPlayersLimit + 1);
}

// Dirties one field of each sort, releases the slot and takes it again. The pool hands out the
// last released slot first, so the same id comes back and any leftover value would show.
TEST_F(MissionRecordsTest, ReusedAgentSlotStartsFromSpawnValues) {
  Mission& m = *mission_;
  Agent& a = spawn();
  const int32_t id = a.id;
  a.setRelationOverride(3, 1);
  a.addTimedMark(4, 10.0f);
  a.items[2] = ItemSlot(7);
  a.teamNumber = 5;
  m.releaseAgent(id);
  ASSERT_EQ(m.allocateAgent(), id);
  const Agent& b = m.agent(id);
  EXPECT_EQ(b.overrideAgents.size(), 0u);
  EXPECT_EQ(b.timedMarkIds.size(), 0u);
  EXPECT_EQ(b.items[2].kindId, -1);
  EXPECT_EQ(b.teamNumber, -1);
  EXPECT_EQ(b.id, id);
  EXPECT_EQ(b.state, PooledRecord::kUsed);
}

// Two positions and whether the grid should put them in the same cell.
struct GridProbeCase {
  Vector3 a;
  Vector3 b;
  bool sameCell;
};

TEST(AgentGrid, CellsWrapEvery384Units) {
  // The rows fit cells of 1.5 units, 256 to a side, giving 384. 10 and 394 share a cell because
  // they differ by 384; 10 / 1.5 and 11.6 / 1.5 fall in cells 6 and 7. The last row needs rounding
  // toward zero: -0.5 and 0.5 both land in cell 0, where rounding down would part them.
  const GridProbeCase kGridProbeRows[] = {
      {{10.0f, 10.0f, 0.0f}, {394.0f, 10.0f, 0.0f}, true},
      {{10.0f, 10.0f, 0.0f}, {10.0f, 394.0f, 0.0f}, true},
      {{10.0f, 10.0f, 0.0f}, {11.6f, 10.0f, 0.0f}, false},
      {{0.2f, 0.2f, 0.0f}, {1.4f, 1.4f, 0.0f}, true},
      {{-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, true},
  };
  for (const GridProbeCase& c : kGridProbeRows) {
    EXPECT_EQ(AgentGrid::cellOf(c.a.x, c.a.y) == AgentGrid::cellOf(c.b.x, c.b.y), c.sameCell)
        << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;
  }
}

TEST(AgentGrid, QuerySpanningTheWrapVisitsEachAgentOnce) {
  AgentGrid grid;
  // x runs to 299 * 1.37 = 409.6, past the 384 wrap, so some agents share cells with others far
  // away.
  for (int32_t k = 0; k < 300; ++k) {
    grid.insert(k, Vector3{static_cast<float>(k) * 1.37f, static_cast<float>(k % 17) * 23.0f, 0.0f});
  }
  AgentGridCursor cursor;
  // A multiset keeps duplicates. The radius of 1000 is wider than the whole grid, so a query that
  // walked the wrapped cells again would report agents twice. All 300 agents lie within the
  // radius.
  std::multiset<int32_t> seen;
  // beginQuery gives the first hit and nextInQuery the rest; the cursor carries the position
  // between calls, and -1 ends the walk.
  for (int32_t a = grid.beginQuery(Vector3{100.0f, 100.0f, 0.0f}, 1000.0f, cursor); a != -1;
       a = grid.nextInQuery(cursor)) {
    seen.insert(a);
  }
  EXPECT_EQ(seen.size(), 300u);
  for (int32_t k = 0; k < 300; ++k) EXPECT_EQ(seen.count(k), 1u) << k;
}

// The handle is passed to move so it can be kept up to date. Both moves return true, so the return
// value does not tell whether the cell changed; the node pointer and the queries do.
TEST(AgentGrid, MoveKeepsTheNodeWithinACellAndRelinksAcrossCells) {
  AgentGrid grid;
  AgentGridHandle h = grid.insert(7, Vector3{3.0f, 3.0f, 0.0f});
  AgentGridNode* node = h.node;
  EXPECT_TRUE(grid.move(7, Vector3{3.2f, 3.1f, 0.0f}, h));
  EXPECT_EQ(h.node, node);
  EXPECT_TRUE(grid.move(7, Vector3{30.0f, 3.0f, 0.0f}, h));
  AgentGridCursor cursor;
  // The old place must find nothing, which shows the agent was taken out of its former cell and
  // not just added to the new one.
  EXPECT_EQ(grid.beginQuery(Vector3{3.0f, 3.0f, 0.0f}, 0.1f, cursor), -1);
  EXPECT_EQ(grid.beginQuery(Vector3{30.0f, 3.0f, 0.0f}, 0.1f, cursor), 7);
  grid.clear();
  EXPECT_EQ(grid.nodesInUse(), 0);
  EXPECT_EQ(grid.beginQuery(Vector3{30.0f, 3.0f, 0.0f}, 0.1f, cursor), -1);
}

TEST(Division, ResetValues) {
  Group g;
  // The argument becomes the group's playerNumber. Division 8 is checked because it is the last of
  // the nine, so a reset that stopped early would show. A leader or merge link of -1 means none.
  g.reset(4);
  ASSERT_EQ(g.divisions.size(), 9u);
  const Division& d = g.division(8);
  EXPECT_EQ(g.playerNumber, 4);
  EXPECT_EQ(d.holdPosition.x, 20.0f);
  EXPECT_EQ(d.holdPosition.y, 20.0f);
  EXPECT_EQ(d.holdPosition.z, 20.0f);
  EXPECT_EQ(d.facing.x, 0.0f);
  EXPECT_EQ(d.facing.y, 0.001f);
  EXPECT_EQ(d.spacing, 4);
  EXPECT_EQ(d.rows, 2);
  EXPECT_EQ(d.mergeLink, -1);
  EXPECT_EQ(d.leader, -1);
  EXPECT_EQ(d.fireFlag, 1);
  EXPECT_EQ(d.fallBackAnchor.z, 20.0f);
}

struct ClampedCounterCase {
  int32_t start;
  int32_t add;
  bool advanced;
  int32_t want;
};

TEST(Mission, AddClampedCounterKeepsToItsRange) {
  // The range is 1 to 6, or 3 to 6 with advanced formations, so 4 - 3 gives 3 there and not 1. The
  // last row adds the largest int32_t to 5 and must still give 6, so the sum must not wrap to a
  // negative number.
  const ClampedCounterCase kClampedCounterRows[] = {
      {4, 1, false, 5}, {6, 1, false, 6}, {1, -1, false, 1}, {2, -5, false, 1},
      {4, -3, true, 3}, {3, 10, true, 6}, {5, 2147483647, false, 6},
  };
  // This is a global setting, so it is put back after the loop for the tests that follow.
  const bool saved = bUseAdvancedFormation;
  for (const ClampedCounterCase& c : kClampedCounterRows) {
    bUseAdvancedFormation = c.advanced;
    int32_t counter = c.start;
    Mission::addClampedCounter(counter, c.add);
    EXPECT_EQ(counter, c.want) << c.start << "+" << c.add;
  }
  bUseAdvancedFormation = saved;
}

struct AdvantageCase {
  int32_t state;
  int32_t attacker;
  int32_t defender;
  int32_t side;
  int32_t computed;
  int32_t wantSide;
  int32_t wantAdvantage;
  bool wantComputed;
};

// The hook is a plain function that ignores its arguments, so each row puts its answer here before
// calling computeAdvantage.
int32_t gAdvantageAnswer = 0;
int32_t fixedAdvantage(int32_t, int32_t) { return gAdvantageAnswer; }

TEST(EncounterState, ComputeAdvantageClampsToItsSettings) {
  // With limits of -10 and 10, an answer of 50 is held to 10 and -50 to -10, while 7 passes. In
  // the fourth row side 0 has no defender, so nothing is computed: the advantage is 0 and the flag
  // stays clear, though the side is still stored.
  const AdvantageCase kAdvantageRows[] = {
      {0, 3, 4, 0, 50, 0, 0, true},     {0, 3, 4, 1, -50, 1, 0, true},  {0, 3, 4, 1, 7, 1, 7, true},
      {0, 3, -1, 0, 7, 0, 0, false},    {1, 3, 4, 0, 7, 9, 7, true},
  };
  const int32_t savedMin = iMinBattleAdvantage;
  const int32_t savedMax = iMaxBattleAdvantage;
  iMinBattleAdvantage = -10;
  iMaxBattleAdvantage = 10;
  setBattleAdvantageHook(fixedAdvantage);
  for (const AdvantageCase& c : kAdvantageRows) {
    EncounterState e;
    e.state = c.state;
    // 9 is not a side used by the rows, so it shows whether the call wrote the field. In state 1
    // the side is kept as it was.
    e.side = 9;
    e.attackerPartyId = c.attacker;
    e.defenderPartyId = c.defender;
    gAdvantageAnswer = c.computed;
    e.computeAdvantage(c.side);
    const int32_t want = c.wantComputed ? std::clamp(c.computed, -10, 10) : 0;
    EXPECT_EQ(e.advantage, want) << c.computed;
    EXPECT_EQ((e.flags & EncounterState::kAdvantageComputed) != 0, c.wantComputed);
    EXPECT_EQ(e.side, c.state == 1 ? 9 : c.side);
  }
  // Without a hook the encounter uses the campaign's own computation, which EncounterAdvantageTest
  // depends on.
  setBattleAdvantageHook(nullptr);
  iMinBattleAdvantage = savedMin;
  iMaxBattleAdvantage = savedMax;
}

struct TeamSetCase {
  int32_t set;
  int32_t stored;
  int32_t reads;
};

TEST_F(MissionRecordsTest, SetTeamKeepsMinusOneToSeven) {
  // The rows run in order on one agent, so a refused value leaves the previous row's result: 8
  // keeps 3 and -2 keeps -1. A stored -1 reads as 7 through team().
  const TeamSetCase kTeamSetRows[] = {{3, 3, 3}, {8, 3, 3}, {-1, -1, 7}, {-2, -1, 7}, {7, 7, 7}, {0, 0, 0}};
  Agent& a = spawn();
  for (const TeamSetCase& c : kTeamSetRows) {
    a.setTeam(c.set);
    EXPECT_EQ(a.teamNumber, c.stored) << c.set;
    EXPECT_EQ(a.team(), c.reads) << c.set;
  }
}

// Yaw 0 faces +y and x is -sin(yaw), which the direction checks below rely on.
TEST_F(MissionRecordsTest, YawLookAndHealthSetters) {
  Agent& a = spawn();
  // 7 is beyond pi, so one full turn is taken off, leaving about 0.717.
  a.setYawDirect(7.0f);
  EXPECT_FLOAT_EQ(a.yaw, 7.0f - 2.0f * 3.14159265f);
  EXPECT_NEAR(a.movementDirection.x, -std::sin(a.yaw), 1e-6);
  // The look's z is held at 0.999, and the horizontal part is sized so that the vector keeps unit
  // length: sqrt(1 - 0.998001), about 0.045.
  a.setLookPitch(1.0f);
  EXPECT_FLOAT_EQ(a.lookDirection.z, 0.999f);
  EXPECT_NEAR(std::hypot(a.lookDirection.x, a.lookDirection.y), std::sqrt(1.0f - 0.998001f), 1e-6);
  // A direction with no horizontal part has no yaw, so it falls back to +y. The next one is
  // flattened to (-1, 0), and -sin(yaw) = -1 gives pi / 2.
  a.setDirection(Vector3{0.0f, 0.0f, 5.0f});
  EXPECT_EQ(a.movementDirection.y, 1.0f);
  a.setDirection(Vector3{-3.0f, 0.0f, 1.0f});
  EXPECT_FLOAT_EQ(a.yaw, 3.14159265f / 2.0f);
  // Health rounds up, so 41.2 shows as 42, and a value below zero shows as 0.
  a.setHealth(41.2f);
  EXPECT_EQ(a.roundedHealth, 42);
  a.setHealth(-0.5f);
  EXPECT_EQ(a.roundedHealth, 0);
}

TEST_F(MissionRecordsTest, TimedMarksExpire) {
  Agent& a = spawn();
  // Advancing the mission clock affects every later test in the process, so its value is saved
  // here and restored at the end.
  const int64_t saved = gameClockNow(kMissionClock);
  a.addTimedMark(1, 0.0f);
  a.addTimedMark(2, 5.0f);
  ASSERT_EQ(a.timedMarkExpiries.size(), 2u);
  // A duration of 0 is stored as 100000 seconds, so mark 1 outlives the 6 second advance that ends
  // mark 2.
  EXPECT_FLOAT_EQ(a.timedMarkExpiries[0] - Agent::nowSeconds(), 100000.0f);
  advanceGameClock(kMissionClock, 6.0f);
  EXPECT_TRUE(a.hasTimedMark(1));
  EXPECT_FALSE(a.hasTimedMark(2));
  // Expired entries stay in the arrays until a new mark needs room. Mark 3 takes over index 1 from
  // mark 2, so the size stays at 2.
  a.addTimedMark(3, 1.0f);
  EXPECT_EQ(a.timedMarkIds.size(), 2u) << "an expired entry is reused";
  EXPECT_EQ(a.timedMarkIds[1], 3);
  gGameClocks[kMissionClock] = saved;
}

struct DivisionSetCase {
  int32_t set;
  bool accepted;
  int32_t stored;
};

TEST_F(MissionRecordsTest, SetDivisionRefusesOutsideMinusOneToEight) {
  // Rows build on each other: 9 and -2 are refused and leave division 2 in place, -1 takes the
  // agent out of any division, and 8 is the highest accepted.
  const DivisionSetCase kDivisionSetRows[] = {{2, true, 2}, {9, false, 2}, {-2, false, 2}, {-1, true, -1}, {8, true, 8}};
  Agent& a = spawn();
  a.setGroup(1);
  for (const DivisionSetCase& c : kDivisionSetRows) {
    EXPECT_EQ(a.setDivision(c.set), c.accepted) << c.set;
    EXPECT_EQ(a.divisionNumber, c.stored) << c.set;
  }
  // Summing over all divisions shows that each change also took the agent out of its old one. A
  // missed decrement would leave division 2 with a member and make the total 2.
  int32_t members = 0;
  for (const Division& d : mission_->groupAt(1).divisions) members += d.memberCount;
  EXPECT_EQ(members, 1);
  EXPECT_EQ(mission_->groupAt(1).division(8).memberCount, 1);
}

TEST_F(MissionRecordsTest, WieldingRaisesUnwieldThenWield) {
  Agent& a = spawn();
  a.items[0] = ItemSlot(11);
  a.items[2] = ItemSlot(12);
  a.setWieldedSlot(0, 0);
  // The first wield raises an event of its own, so the list is emptied to leave just the change
  // from slot 0 to slot 2.
  gMissionRecordEvents.clear();
  a.setWieldedSlot(0, 2);
  ASSERT_EQ(gMissionRecordEvents.size(), 2u);
  // The old item is reported before the new one. The parameters are the agent id, the item kind
  // and the item slot: kind 11 in slot 0 goes away, then kind 12 in slot 2 comes up.
  EXPECT_EQ(gMissionRecordEvents[0].code, -58);
  EXPECT_EQ(gMissionRecordEvents[0].params, (std::array<int64_t, 4>{a.id, 11, 0, 0}));
  EXPECT_EQ(gMissionRecordEvents[1].code, -57);
  EXPECT_EQ(gMissionRecordEvents[1].params, (std::array<int64_t, 4>{a.id, 12, 2, 0}));
  gMissionRecordEvents.clear();
  // Choosing the slot already in hand, or clearing a hand that holds nothing, is no change and
  // raises no event.
  a.setWieldedSlot(0, 2);
  a.setWieldedSlot(1, -1);
  EXPECT_TRUE(gMissionRecordEvents.empty());
  a.setWieldedSlot(1, 5);
  EXPECT_TRUE(gMissionRecordEvents.empty()) << "an empty slot raises nothing";
}

// The override uses -9 for none because -1, 0 and 1 are all real relations.
struct RelationCase {
  const char* name;
  int32_t teamA;
  int32_t teamB;
  int32_t overrideRelation;  // -9: none
  bool aIsRiddenHorse;
  int32_t want;
};

TEST_F(MissionRecordsTest, AgentRelationOverridesFirstThenTeams) {
  const RelationCase kRelationRows[] = {
      {"team table", 0, 1, -9, false, -1},
      {"allied teams", 0, 2, -9, false, 1},
      {"override wins", 0, 1, 1, false, 1},
      {"no team", -1, 1, -9, false, 0},
      {"horse as its rider", 0, 2, -9, true, 1},
  };
  Mission& m = *mission_;
  // Only team 0's row is filled in, as every lookup here goes from the first agent's team to the
  // second's. It is set before the loop and must outlast each reset.
  m.teamInfo(0).relations = {1, -1, 1, -1, -1, -1, -1, -1};
  for (const RelationCase& c : kRelationRows) {
    m.reset();
    Agent& a = spawn();
    Agent& b = spawn();
    a.setTeam(c.teamA);
    b.setTeam(c.teamB);
    int32_t first = a.id;
    if (c.aIsRiddenHorse) {
      // The horse gets no team of its own, so the expected 1 can come only from its rider's team.
      // Rider and mount are linked in both directions.
      Agent& horse = spawn();
      horse.creatureKind = Agent::kHorse;
      horse.rider = a.id;
      a.horse = horse.id;
      first = horse.id;
    }
    if (c.overrideRelation != -9) a.setRelationOverride(b.id, c.overrideRelation);
    EXPECT_EQ(m.agentRelation(first, b.id), c.want) << c.name;
  }
  // Team numbers outside 0 to 7 give a neutral 0 on either side of the lookup.
  EXPECT_EQ(m.teamRelation(0, 8), 0);
  EXPECT_EQ(m.teamRelation(-1, 0), 0);
  EXPECT_EQ(m.teamRelation(0, 1), -1);
}

}  // namespace

namespace {

// A player table with one priority per slot.
class PriorityPlayers final : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 4; }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t) const override { return true; }
  int32_t agent(int32_t slot) const override { return agents[static_cast<size_t>(slot)]; }
  void setAgent(int32_t slot, int32_t agent) override { agents[static_cast<size_t>(slot)] = agent; }
  uint16_t priority(int32_t slot) const override { return priorities[static_cast<size_t>(slot)]; }
  // Starting at 7 makes it visible that the mission's reset writes -1 to every slot.
  std::array<int32_t, 4> agents{7, 7, 7, 7};
  // Slots 1 and 2 lie on either side of the margin over slot 0: five more does not win and six
  // more does.
  std::array<uint16_t, 4> priorities{0, 5, 6, 900};
};

// want is true when the second agent takes precedence over the first. Controller 0 is a player
// here and 1 is the AI; player indexes the priorities and is -1 for none.
struct PriorityCase {
  const char* name;
  int32_t controllerA;
  int32_t playerA;
  int32_t controllerB;
  int32_t playerB;
  bool aAlive;
  bool want;
};

TEST_F(MissionRecordsTest, AgentPriorityByControllerAndPlayer) {
  // Rules apply in order: a dead first agent loses even with priority 900, then a player beats the
  // AI even when the AI agent's slot has 900. Priorities decide only between equal controllers.
  const PriorityCase kPriorityRows[] = {
      {"equal", 0, 0, 0, 0, true, false},
      {"five more is not enough", 0, 0, 0, 1, true, false},
      {"six more wins", 0, 0, 0, 2, true, true},
      {"a player over the AI", 1, -1, 0, -1, true, true},
      {"the AI under a player", 0, -1, 1, -1, true, false},
      {"a dead agent always loses", 0, 3, 1, -1, false, true},
      {"a high priority AI player", 0, 0, 1, 3, true, false},
  };
  PriorityPlayers players;
  MissionPlayers* previous = setMissionPlayers(&players);
  for (const PriorityCase& c : kPriorityRows) {
    mission_->reset();
    Agent& a = spawn();
    Agent& b = spawn();
    a.controller = c.controllerA;
    a.player = c.playerA;
    b.controller = c.controllerB;
    b.player = c.playerB;
    if (!c.aAlive) a.lifeState = Agent::kKilled;
    EXPECT_EQ(mission_->compareAgentPriority(a.id, b.id), c.want) << c.name;
  }
  // With no first agent, the second one wins.
  EXPECT_TRUE(mission_->compareAgentPriority(-1, 0));
  EXPECT_EQ(players.agents, (std::array<int32_t, 4>{-1, -1, -1, -1})) << "reset clears the players' agents";
  // The table is a local object, so the global must let go of it before the test returns.
  setMissionPlayers(previous);
}

TEST_F(MissionRecordsTest, EnemiesChasingCountTheirHorses) {
  mission_->teamInfo(0).relations = {1, -1, 1, -1, -1, -1, -1, -1};
  Agent& me = spawn();
  me.setTeam(0);
  Agent& foot = spawn();
  foot.setTeam(1);
  foot.setChaseTarget(me.id);
  Agent& rider = spawn();
  rider.setTeam(1);
  rider.setChaseTarget(me.id);
  Agent& horse = spawn();
  // The horse has no chase target of its own and counts through its rider. The total of 3 is the
  // foot soldier, the rider and the horse; the ally is left out despite its target, and the last
  // enemy for having none.
  horse.creatureKind = Agent::kHorse;
  rider.horse = horse.id;
  horse.rider = rider.id;
  Agent& ally = spawn();
  ally.setTeam(2);
  ally.setChaseTarget(me.id);
  Agent& elsewhere = spawn();
  elsewhere.setTeam(1);
  EXPECT_EQ(me.countEnemiesTargetingMe(), 3);
}

}  // namespace

namespace {

struct ClientYawCase {
  float yaw;
  float secondsBefore;  // mission clock advanced before the input
  float wantBodyYaw;
  float wantTurning;
};

TEST_F(MissionRecordsTest, ClientYawClampsWrapsAndMeasuresTurning) {
  const float pi = 3.14159265f;
  // The rows share one agent, so each starts from the state before it. Turning gains 0.01 per
  // radian of change, fades to nothing over half a second and is capped at 1. Row four: 0.015 +
  // 0.07 = 0.085, with the change taken from the unwrapped 3 to 10. Row five clamps 1000 to 100
  // pi.
  const ClientYawCase kClientYawRows[] = {
      {1.0f, 0.0f, 1.0f, 0.01f},                   // d = 1 from 0
      {3.0f, 0.0f, 3.0f, 0.03f},                   // 0.01 kept, + 0.02
      {3.0f, 0.25f, 3.0f, 0.015f},                 // half decays in 0.25 s, no turn
      {10.0f, 0.0f, 10.0f - 4.0f * pi, 0.085f},    // d = 7 from 3
      {1000.0f, 0.6f, 314.15927f - 100.0f * pi, 1.0f},  // clamped; decay gone, capped at 1
  };
  Agent& a = spawn();
  // Looking straight up is outside the pitch limits, so the inputs have to bring it back to 0.999.
  a.lookDirection = Vector3{0.0f, 0.0f, 1.0f};
  const int64_t saved = gameClockNow(kMissionClock);
  for (const ClientYawCase& c : kClientYawRows) {
    advanceGameClock(kMissionClock, c.secondsBefore);
    a.setYaw(c.yaw);
    EXPECT_NEAR(a.bodyYaw, c.wantBodyYaw, 1e-4) << c.yaw;
    EXPECT_NEAR(a.turning, c.wantTurning, 1e-4) << c.yaw;
    EXPECT_NEAR(a.bodyDirection.x, -std::sin(a.bodyYaw), 1e-6) << c.yaw;
  }
  EXPECT_FLOAT_EQ(a.lookDirection.z, 0.999f) << "the look is kept within its pitch limits";
  // The final yaw is close to 0, so the whole horizontal part of the look points along +y.
  EXPECT_NEAR(a.lookDirection.y, std::sqrt(1.0f - 0.999f * 0.999f), 1e-6);
  gGameClocks[kMissionClock] = saved;
}

TEST_F(MissionRecordsTest, PoolWalksStopAtTheSlotCount) {
  Mission& m = *mission_;
  // With no page in the pool yet the slot count is 0, so the end marker is 0 as well and must not
  // be taken for an agent id.
  EXPECT_EQ(m.firstAgentIndex(), 0);
  Agent& a = spawn();
  Agent& b = spawn();
  Agent& c = spawn();
  a.troop = 4;
  b.troop = 5;
  c.troop = 4;
  // Ids are handed out downwards, so c, spawned last, comes first in the upward walk, then b, then
  // a. The last agent of troop 4 is therefore a, the highest index, and a released slot is
  // skipped.
  EXPECT_EQ(m.firstAgentIndex(), c.id);
  EXPECT_EQ(m.nextAgentIndex(c.id), b.id);
  EXPECT_EQ(m.nextAgentIndex(a.id), m.agents.slotCount());
  EXPECT_EQ(m.lastAgentOfTroop(4), a.id);
  EXPECT_EQ(m.lastAgentOfTroop(6), -1);
  m.releaseAgent(b.id);
  EXPECT_EQ(m.nextAgentIndex(c.id), a.id);
}

}  // namespace

// Adds nothing to the campaign fixture; the separate name groups the tests that need a real
// campaign instead of the advantage hook.
class EncounterAdvantageTest : public campaign_test::CampaignTest {};

// Without a test hook the encounter asks the campaign: 100 troops of the
// main party against 10 give 9, clamped to the default maximum 6; 20
// against 10 give 1.
TEST_F(EncounterAdvantageTest, ComesFromTheCampaignsComputation) {
  struct Row {
    int32_t own;
    int32_t other;
    int32_t want;
  } const kEncounterRows[] = {{100, 10, 6}, {20, 10, 1}, {10, 20, -1}};
  for (const Row& r : kEncounterRows) {
    Party& main = newParty();
    main.addTroops(campaign_test::kFootman, r.own, 0, 0, true);
    // Each row makes new parties and repoints the main party, so troops from earlier rows do not
    // count.
    game_.mainPartyId = main.id;
    Party& other = newParty();
    other.addTroops(campaign_test::kFootman, r.other, 0, 0, true);
    EncounterState e;
    e.attackerPartyId = other.id;
    // Seen from side 1 the opponent is the attacker, so a missing defender does not stop the
    // computation, unlike for side 0.
    e.defenderPartyId = -1;
    e.computeAdvantage(1);
    EXPECT_EQ(e.advantage, r.want) << r.own << " against " << r.other;
  }
}
