// The operations of groups, divisions and orders: an agent's team, group,
// class and division, the divisions' orders and leaders, the team
// relations, orders given to divisions with their announcement, and the
// hold positions. The player table holds exactly iNumPlayersLimit slots, so
// a read of the last group's (missing) slot is caught under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/group.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "module/troop.h"
#include "net/mission_player_table.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Slots run from 0 to 249 while groups run from 0 to 250, so the last group's number equals the
// limit and has no player slot behind it. Group 251 is refused.
constexpr int32_t kOrdersPlayerLimit = 250;
constexpr int32_t kOrdersLastGroup = kOrdersPlayerLimit;
// Slot 1 controls an agent; slot 2 is connected without one; slot 3 is free.
constexpr int32_t kOrdersCommanderSlot = 1;
constexpr int32_t kOrdersIdleSlot = 2;
// Its group exists in the mission, yet the group operations refuse it with an error because no
// player is connected in the slot.
constexpr int32_t kOrdersFreeSlot = 3;

// The sink is a free function that cannot reach the fixture, so the messages are collected in a
// global. SetUp clears it, and a test that counts messages per row has to clear it again itself.
std::vector<MissionMessageFields> gGroupOrderMessages;
void recordGroupOrderMessage(const MissionMessageFields& f) { gGroupOrderMessages.push_back(f); }

// Builds a small world around one commander: troop 1, group 1, team 2, player slot 1. The tests
// write divisions and agents directly, run script statements through run(), then compare
// registers, the condition, the console and the recorded messages. Much of the state is global, so
// SetUp saves what it replaces and TearDown puts it back.
class GroupOrderOps : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPlayersLimit_ = iNumPlayersLimit;
    // The limit has to be in place before the player table is rebuilt below, since the table takes
    // its size from it.
    iNumPlayersLimit = kOrdersPlayerLimit;
    resetNetworkState();
    gNetServer.resetPlayers();
    // Spare capacity would let a read of slot 250 land in memory the vector owns, where
    // AddressSanitizer may not see it.
    gNetServer.players.shrink_to_fit();
    for (int32_t slot : {kOrdersCommanderSlot, kOrdersIdleSlot}) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.setState(NetPlayer::kConnected);
      p.ready = 1;
    }
    installNetOperationFamilies();
    // The current table is remembered before the next call replaces it; the other way round
    // TearDown would restore the wrong one.
    previousPlayers_ = missionPlayers();
    installMissionPlayerTable();
    previousSink_ = setMissionMessageSink(recordGroupOrderMessage);
    gGroupOrderMessages.clear();

    // Valid troops are 0 to 2. Troop 1 gets default division 3 and troop 2 the division-one flag;
    // the tests of divisions and classes below count on both.
    game_.troops.resize(3);
    game_.troops[1].classValue = 3;
    game_.troops[2].flags = troop_flag::kDivisionOne;
    // Named divisions, so that an order to one of them is announced.
    for (int32_t i = 0; i < Game::kPartyGroups; ++i) {
      game_.partyGroupNames[static_cast<size_t>(i)].assign(EngineString(("D" + std::to_string(i)).c_str()));
    }
    savedAdvanced_ = bUseAdvancedFormation;
    savedNoReset_ = bDisableDivisionReset;
    bUseAdvancedFormation = false;
    bDisableDivisionReset = false;
    previousGame_ = gGame;
    gGame = &game_;
    // Swapping in a fresh vector leaves exactly one template, whatever was loaded before. It is in
    // place, as is the game, before the mission is constructed.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();

    commander_ = spawn(1, 1, 2, -1);
    // The link between agent and player runs both ways: the agent names its slot, and the slot
    // names its agent and says that it has one. A test that moves the commander to another slot
    // must think of both sides.
    mission_->agent(commander_).player = kOrdersCommanderSlot;
    gNetServer.players[kOrdersCommanderSlot].agent = commander_;
    gNetServer.players[kOrdersCommanderSlot].hasAgent = 1;
  }
  void TearDown() override {
    // The global is turned away from the test's mission before that mission is destroyed, so it
    // does not dangle in between. The same holds for gGame, which must not outlive the fixture's
    // game_.
    gMission = previousMission_;
    mission_.reset();
    gMissionTemplates.clear();
    gGame = previousGame_;
    setMissionMessageSink(previousSink_);
    setMissionPlayers(previousPlayers_);
    resetNetworkState();
    iNumPlayersLimit = savedPlayersLimit_;
    bUseAdvancedFormation = savedAdvanced_;
    bDisableDivisionReset = savedNoReset_;
  }
  // Writes the agent's fields directly, so a division given here does not raise that division's
  // memberCount. A test that depends on the count sets it by hand. -1 leaves the troop, group,
  // team or division unset.
  int32_t spawn(int32_t troop, int32_t group, int32_t team, int32_t division) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    a.troop = troop;
    a.group = group;
    a.teamNumber = team;
    a.divisionNumber = division;
    return id;
  }
  // The first line the run printed ("" when none).
  std::string run(std::initializer_list<std::vector<int64_t>> statements) {
    // The statements are turned into script text and parsed, so the test takes the same way as a
    // real script block. The block's result stays in condition_ until the next run.
    StatementBlock block = h_.parse(H::text(statements));
    condition_ = h_.run(block);
    // With no newline in the console, find gives npos and substr returns the whole text, which is
    // "" after a silent run.
    return h_.console().substr(0, h_.console().find('\n'));
  }
  // Gives a reference into the mission, so tests can set up a division without going through the
  // operations under test.
  Division& division(int32_t g, int32_t d) { return mission_->groupAt(g).division(d); }
  // The announcements (message 40) queued so far, each as its entries.
  std::vector<std::vector<int64_t>> announcements() const {
    std::vector<std::vector<int64_t>> out;
    for (const MissionMessageFields& m : gGroupOrderMessages) {
      if (m.kind != 40) continue;
      std::vector<int64_t> entries;
      // The first three integers are skipped; the entries compared by the tests start at index 3.
      // Order 11 to division 4 comes out as {11, 4}.
      for (int32_t k = 3; k < m.intCount; ++k) entries.push_back(m.ints[static_cast<size_t>(k)]);
      out.push_back(entries);
    }
    return out;
  }

  H h_;
  Game game_;
  std::unique_ptr<Mission> mission_;
  int32_t commander_ = -1;
  // Holds the outcome of the latest run() and is overwritten by the next one, so it must be
  // checked before another statement is run.
  bool condition_ = false;
  int32_t savedPlayersLimit_ = 0;
  bool savedAdvanced_ = false;
  bool savedNoReset_ = false;
  Mission* previousMission_ = nullptr;
  Game* previousGame_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
};

// A setter, then a reader into register 0, in turn on one agent (troop 1,
// default division 3, team 2, group 1, division unset).
struct GroupAgentFieldStep {
  std::vector<int64_t> set;
  int32_t reader;
  int64_t read;
};

// The rows share one agent and build on each other, so their order matters. Teams -1 to 7 are
// accepted, while 12, 8 and -2 leave the old team in place. The group is stored unchecked, even
// -3. Division 9 and -1 both read back as 3, the troop's default. Group 1 is restored before the
// division rows because the member counts are checked there.
TEST_F(GroupOrderOps, TeamGroupAndDivisionOfAnAgent) {
  const int64_t a = commander_;
  const GroupAgentFieldStep kAgentFieldSteps[] = {
      {{op::agent_set_team, a, 12}, op::agent_get_team, 2},
      {{op::agent_set_team, a, -1}, op::agent_get_team, 7},
      {{op::agent_set_team, a, 5}, op::agent_get_team, 5},
      {{op::agent_set_team, a, 8}, op::agent_get_team, 5},
      {{op::agent_set_team, a, -2}, op::agent_get_team, 5},
      {{op::agent_set_group, a, 7}, op::agent_get_group, 7},
      {{op::agent_set_group, a, -3}, op::agent_get_group, -3},
      {{op::agent_set_group, a, 1}, op::agent_get_group, 1},
      {{op::agent_set_division, a, 9}, op::agent_get_division, 3},
      {{op::agent_set_division, a, -1}, op::agent_get_division, 3},
      {{op::agent_set_division, a, 4}, op::agent_get_division, 4},
      {{op::agent_set_division, a, 6}, op::agent_get_division, 6},
  };
  for (const GroupAgentFieldStep& s : kAgentFieldSteps) {
    // The marker shows whether the reader stored anything, since none of the expected values is
    // -99.
    gRegisters[0] = -99;
    EXPECT_EQ(run({s.set, {s.reader, H::reg(0), a}}), "");
    EXPECT_TRUE(condition_);
    EXPECT_EQ(gRegisters[0], s.read) << s.set[0] << " " << s.set[2];
  }
  // The move from division 4 to 6 kept both member counts.
  EXPECT_EQ(division(1, 4).memberCount, 0);
  // Entering division 4 counted the agent there; the move to 6 took that count back and added one
  // here.
  EXPECT_EQ(division(1, 6).memberCount, 1);
  // Team 7 read back as stored: -1 and 7 read alike.
  mission_->agent(commander_).teamNumber = 7;
  run({{op::agent_get_team, H::reg(0), a}});
  EXPECT_EQ(gRegisters[0], 7);

  // An agent id that names no agent: each prints, nothing is stored.
  for (int32_t opcode : {op::agent_get_group, op::agent_get_team, op::agent_get_class, op::agent_get_division}) {
    gRegisters[0] = -99;
    EXPECT_EQ(run({{opcode, H::reg(0), 99}}), "SCRIPT ERROR: Invalid Agent ID: 99") << opcode;
    EXPECT_EQ(gRegisters[0], -99) << opcode;
  }
  for (int32_t opcode : {op::agent_set_group, op::agent_set_team, op::agent_set_division}) {
    EXPECT_EQ(run({{opcode, 99, 1}}), "SCRIPT ERROR: Invalid Agent ID: 99") << opcode;
    // An invalid agent prints an error but does not fail the block: the condition stays true.
    EXPECT_TRUE(condition_);
  }
}

struct GroupAgentClassCase {
  int32_t troop;
  bool mounted;
  int64_t agentClass;
};

// Without a valid troop the class is 0, even on horseback; troop 7 lies beyond the three troops
// and counts as none. With a valid troop, a mount gives 2, and on foot the flag decides between 1
// and 0.
TEST_F(GroupOrderOps, ClassOfAnAgent) {
  // Troop 2 carries the division-one flag; a horse decides first, but only
  // for an agent with a troop.
  const GroupAgentClassCase kAgentClassRows[] = {
      {-1, false, 0}, {-1, true, 0}, {1, false, 0}, {2, false, 1}, {2, true, 2}, {1, true, 2}, {7, true, 0},
  };
  // One horse agent serves the mounted rows. It has no troop, group or team of its own.
  const int32_t horse = spawn(-1, -1, -1, -1);
  mission_->agent(horse).creatureKind = Agent::kHorse;
  for (const GroupAgentClassCase& c : kAgentClassRows) {
    const int32_t id = spawn(c.troop, 1, 0, -1);
    mission_->agent(id).horse = c.mounted ? horse : -1;
    run({{op::agent_get_class, H::reg(0), id}});
    EXPECT_EQ(gRegisters[0], c.agentClass) << c.troop << " " << c.mounted;
  }
}

// An order reader, with the value it stores (-99: nothing stored) and the
// first line it prints.
struct OrderReaderCase {
  std::vector<int64_t> statement;
  int64_t stored;
  std::string console;
};

// The stored movement order and the order code that scripts see are different numbers: 1, 2, 3 and
// 4 read as 0, 1, 11 and 14. The movement reader clamps the division, so 12 reads division 8 and
// -1 reads division 0. The script value does not clamp: division 9 stores nothing and prints
// nothing.
TEST_F(GroupOrderOps, OrderReadersLeadersAndTheScriptValue) {
  division(1, 0).movementOrder = 1;   // hold: code 0
  division(1, 8).movementOrder = 4;   // retreat: code 14
  division(1, 4).movementOrder = 3;   // stand ground: code 11
  division(1, 4).ridingOrder = 2;
  division(1, 4).weaponUsageOrder = 3;
  division(1, 4).firingOrder = 1;
  // The readers do not pass on riding order 7 or firing order 2 in the next line; both come back
  // as -1.
  division(1, 5).ridingOrder = 7;
  division(1, 5).firingOrder = 2;
  // The script value is cut towards zero, so 2.9 reads as 2 and -2.9 as -2, not -3.
  division(1, 2).scriptFloat = 2.9f;
  division(1, 3).scriptFloat = -2.9f;
  // The last group is readable although it has no player slot, unlike the group of a free slot.
  division(kOrdersLastGroup, 6).movementOrder = 2;
  const std::string kRefused = "SCRIPT ERROR: Invalid Group ID: ";
  const OrderReaderCase kOrderReaderRows[] = {
      {{op::group_get_movement_order, H::reg(0), 1, 4}, 11, ""},
      {{op::group_get_movement_order, H::reg(0), 1, 12}, 14, ""},
      {{op::group_get_movement_order, H::reg(0), 1, -1}, 0, ""},
      {{op::group_get_movement_order, H::reg(0), kOrdersLastGroup, 6}, 1, ""},
      {{op::group_get_riding_order, H::reg(0), 1, 4}, 2, ""},
      {{op::group_get_riding_order, H::reg(0), 1, 5}, -1, ""},
      {{op::group_get_weapon_usage_order, H::reg(0), 1, 4}, 3, ""},
      {{op::group_get_firing_order, H::reg(0), 1, 4}, 1, ""},
      {{op::group_get_firing_order, H::reg(0), 1, 5}, -1, ""},
      {{op::group_get_firing_order, H::reg(0), kOrdersFreeSlot, 4}, -99, kRefused + "3"},
      {{op::group_get_movement_order, H::reg(0), kOrdersLastGroup + 1, 4}, -99, kRefused + "251"},
      {{op::group_get_riding_order, H::reg(0), -1, 4}, -99, kRefused + "-1"},
      {{op::group_get_weapon_usage_order, H::reg(0), 0, 4}, -99, kRefused + "0"},
      {{op::group_get_leader, H::reg(0), 1}, -1, ""},
      {{op::group_get_leader, H::reg(0), kOrdersFreeSlot}, -99, kRefused + "3"},
      {{op::division_get_script_value, H::reg(0), 1, 2}, 2, ""},
      {{op::division_get_script_value, H::reg(0), 1, 3}, -2, ""},
      {{op::division_get_script_value, H::reg(0), 1, 9}, -99, ""},
      {{op::division_get_script_value, H::reg(0), kOrdersFreeSlot, 2}, -99, kRefused + "3"},
  };
  for (const OrderReaderCase& c : kOrderReaderRows) {
    // -99 survives in the rows that are refused and in the one that silently stores nothing.
    gRegisters[0] = -99;
    EXPECT_EQ(run({c.statement}), c.console) << c.statement[0] << " " << c.statement[2];
    EXPECT_TRUE(condition_);
    EXPECT_EQ(gRegisters[0], c.stored) << c.statement[0] << " " << c.statement[2] << " " << c.statement[3];
  }

  // The leader of the first division led by an agent in use: a stale id in
  // division 0 is passed over.
  const int32_t other = spawn(1, 1, 2, -1);
  // No agent has id 90. Division 3 comes before division 5, so its leader wins over the commander.
  division(1, 0).leader = 90;
  division(1, 3).leader = other;
  division(1, 5).leader = commander_;
  run({{op::group_get_leader, H::reg(0), 1}});
  EXPECT_EQ(gRegisters[0], other);
  division(kOrdersLastGroup, 8).leader = commander_;
  run({{op::group_get_leader, H::reg(0), kOrdersLastGroup}});
  EXPECT_EQ(gRegisters[0], commander_);
}

// Whether a division listens to the agent of the group's player slot.
struct ListeningOrderCase {
  const char* what;
  int64_t group;
  int64_t division;
  int32_t leader;
  bool condition;
  std::string console;
};

// The condition holds when the division's leader is the agent of the group's slot. A missing
// leader does not match a missing agent, though neither names anybody. A division outside 0 to 8
// gives true without a message, and a refused group prints its error and also leaves the condition
// true.
TEST_F(GroupOrderOps, ListeningToTheSlotsAgent) {
  const int32_t other = spawn(1, 1, 2, -1);
  const ListeningOrderCase kListeningRows[] = {
      {"led by the slot's agent", 1, 2, commander_, true, ""},
      {"led by another", 1, 2, other, false, ""},
      {"no leader", 1, 2, -1, false, ""},
      {"division out of range", 1, 9, other, true, ""},
      {"division -1", 1, -1, other, true, ""},
      {"slot without an agent, no leader", kOrdersIdleSlot, 2, -1, false, ""},
      {"the last group has no slot", kOrdersLastGroup, 2, -1, false, ""},
      {"the last group led by an agent", kOrdersLastGroup, 2, commander_, false, ""},
      {"a free slot's group", kOrdersFreeSlot, 2, commander_, true, "SCRIPT ERROR: Invalid Group ID: 3"},
  };
  for (const ListeningOrderCase& c : kListeningRows) {
    SCOPED_TRACE(c.what);
    const int32_t g = static_cast<int32_t>(c.group);
    // Division 2 gets the leader even in the rows that ask about 9 or -1, so their answer cannot
    // come from an unled division. The range test keeps the direct access inside the mission's
    // groups.
    if (g >= 0 && g < mission_->groupCount()) division(g, 2).leader = c.leader;
    EXPECT_EQ(run({{op::division_is_listening_order, c.group, c.division}}), c.console);
    EXPECT_EQ(condition_, c.condition);
  }
}

struct TeamRelationStep {
  std::vector<int64_t> set;
  int64_t a;
  int64_t b;
  bool enemies;
};

// Relations persist from row to row, so a refused change shows as the earlier relation still
// standing. Only -1, 0 and 1 are taken: 2 and -2 leave teams 1 and 3 enemies. A team may be its
// own enemy, as 7 is here. In the last row 1 << 32 is cut to 32 bits and becomes team 0, so the
// question is whether team 0 opposes itself.
TEST_F(GroupOrderOps, TeamRelationsBothWays) {
  const TeamRelationStep kRelationSteps[] = {
      {{op::team_set_relation, 1, 3, -1}, 1, 3, true},
      {{op::team_set_relation, 1, 3, -1}, 3, 1, true},
      {{op::team_set_relation, 1, 3, 1}, 1, 3, false},
      {{op::team_set_relation, 1, 3, 1}, 3, 1, false},
      {{op::team_set_relation, 1, 3, -1}, 3, 1, true},
      {{op::team_set_relation, 1, 3, 2}, 1, 3, true},
      {{op::team_set_relation, 1, 3, -2}, 1, 3, true},
      {{op::team_set_relation, 8, 3, 0}, 3, 1, true},
      {{op::team_set_relation, 1, -1, 0}, 1, 3, true},
      {{op::team_set_relation, 7, 7, -1}, 7, 7, true},
      {{op::team_set_relation, 0, 0, -1}, 9, 0, false},
      {{op::team_set_relation, 0, 0, -1}, 0, -1, false},
      {{op::team_set_relation, 0, 0, -1}, 0, int64_t{1} << 32, true},
  };
  for (const TeamRelationStep& s : kRelationSteps) {
    EXPECT_EQ(run({s.set, {op::teams_are_enemies, s.a, s.b}}), "");
    EXPECT_EQ(condition_, s.enemies) << s.set[1] << "," << s.set[2] << "," << s.set[3] << ": " << s.a << "," << s.b;
  }
  // 1796(0, 1, 2) changes no relation.
  const auto before = mission_->teamInfo(0).relations;
  run({{op::team_set_relation, 0, 1, 2}});
  EXPECT_EQ(mission_->teamInfo(0).relations, before);
}

// An order to a group: the movement order of each division afterwards (by
// order code), the announcements queued, the console.
struct GiveOrderCase {
  const char* what;
  std::vector<int64_t> statement;
  int32_t group;
  std::vector<int32_t> movement;
  std::vector<std::vector<int64_t>> announced;
  std::string console;
};

// A freshly reset division charges, which is code 2. Orders 27 and -1 change nothing and announce
// nothing. Division 9 and -1 both mean all nine, announced once with -1 as the division. Without
// an agent in the slot the order still takes effect, but silently.
TEST_F(GroupOrderOps, OrdersToOneDivisionOrAllNine) {
  const std::vector<int32_t> kCharging(9, 2);
  const GiveOrderCase kGiveOrderRows[] = {
      {"one division", {op::group_give_order, 1, 4, 11}, 1, {2, 2, 2, 2, 11, 2, 2, 2, 2}, {{11, 4}}, ""},
      {"division 9: all nine, to everyone", {op::group_give_order, 1, 9, 14}, 1, std::vector<int32_t>(9, 14),
       {{14, -1}}, ""},
      {"division -1: all nine, to everyone", {op::group_give_order, 1, -1, 1}, 1, std::vector<int32_t>(9, 1),
       {{1, -1}}, ""},
      {"order 27 does nothing", {op::group_give_order, 1, 4, 27}, 1, kCharging, {}, ""},
      {"order -1 does nothing", {op::group_give_order, 1, 4, -1}, 1, kCharging, {}, ""},
      {"a slot without an agent: no announcement", {op::group_give_order, kOrdersIdleSlot, 2, 11}, kOrdersIdleSlot,
       {2, 2, 11, 2, 2, 2, 2, 2, 2}, {}, ""},
      {"the last group: all nine, no announcement", {op::group_give_order, kOrdersLastGroup, 9, 11}, kOrdersLastGroup,
       std::vector<int32_t>(9, 11), {}, ""},
      {"a free slot's group", {op::group_give_order, kOrdersFreeSlot, 4, 11}, kOrdersFreeSlot, kCharging, {},
       "SCRIPT ERROR: Invalid Group ID: 3"},
  };
  for (const GiveOrderCase& c : kGiveOrderRows) {
    SCOPED_TRACE(c.what);
    // Each row starts from charging divisions and an empty message list, so the rows do not depend
    // on each other. The reset goes straight to the mission and therefore works for the free
    // slot's group too.
    mission_->groupAt(c.group).reset(c.group);
    gGroupOrderMessages.clear();
    EXPECT_EQ(run({c.statement}), c.console);
    EXPECT_TRUE(condition_);
    std::vector<int32_t> movement;
    // Asks the mission for the order code, since Division::movementOrder holds the stored number
    // and would not compare with the codes in the rows.
    for (int32_t d = 0; d < Division::kCount; ++d) movement.push_back(mission_->divisionMovementOrder(c.group, d));
    EXPECT_EQ(movement, c.movement);
    EXPECT_EQ(announcements(), c.announced);
  }
}

// The regrouping depends on who gives the order, not on which division gets it: both orders go to
// division 0, while the follower stands in 5.
TEST_F(GroupOrderOps, AnOrderRegroupsTheIssuersFollowersFirst) {
  // A follower of troop 1 (default division 3, led by the commander) stands
  // in division 5, which has no leader: the commander's order sends it home.
  const int32_t follower = spawn(1, 1, 2, 5);
  division(1, 3).leader = commander_;
  // spawn() placed the follower without counting it, so the count is set here; the move home then
  // has a member to take off.
  division(1, 5).memberCount = 1;
  // Slot 2 has no agent and the follower belongs to group 1, so this order leaves the follower
  // where it is.
  run({{op::group_give_order, kOrdersIdleSlot, 0, 2}});
  EXPECT_EQ(mission_->agent(follower).divisionNumber, 5);
  run({{op::group_give_order, 1, 0, 2}});
  // Going home means unset, not 3: with -1 the agent falls back to its troop's default division.
  EXPECT_EQ(mission_->agent(follower).divisionNumber, -1);
  EXPECT_EQ(division(1, 5).memberCount, 0);
}

TEST_F(GroupOrderOps, HoldPositionsMoveWithoutChangingTheOrders) {
  // The clamping and the test for points outside need scene bounds, so the flat scene comes before
  // the first move.
  ASSERT_TRUE(setUpFlatTestScene(0));
  // A stored order other than the charging default, so that a move which also changed the order
  // would be seen.
  division(1, 2).movementOrder = 3;
  gPositionRegisters[4] = frameAt(50.5f, 60.5f, 0.0f);
  EXPECT_EQ(run({{op::group_set_order_position, 1, 2, 4}}), "");
  const Division& moved = division(1, 2);
  EXPECT_EQ(Vector3(moved.holdPosition).x, 50.5f);
  EXPECT_EQ(Vector3(moved.holdPosition).y, 60.5f);
  EXPECT_EQ(moved.holdPosition.w, 0.0f);
  EXPECT_NE(moved.holdFace, nullptr);
  EXPECT_EQ(moved.movementOrder, 3);
  // A neighbouring division keeps its starting position of 20.
  EXPECT_EQ(division(1, 3).holdPosition.x, 20.0f);

  // Read back into another register: only the origin changes.
  Position target = frameAt(1.0f, 2.0f, 3.0f);
  // Gives the target a distinctive rotation. If the read replaced the whole frame and not just its
  // origin, the comparison below would fail.
  target.rot.f = Vector3{0.0f, 0.0f, 1.0f};
  struct HoldPositionReadCase {
    int64_t division;
    float x;
    float y;
    float z;
  };
  // Division 0 gets a position of its own because 12 and -1 both read from it. The movement order
  // reader differs here: it takes 12 as division 8.
  division(1, 0).holdPosition = Vector3{30.0f, 31.0f, 2.0f};
  const HoldPositionReadCase kHoldReadRows[] = {
      {2, 50.5f, 60.5f, 0.0f}, {12, 30.0f, 31.0f, 2.0f}, {-1, 30.0f, 31.0f, 2.0f}, {4, 20.0f, 20.0f, 20.0f},
  };
  for (const HoldPositionReadCase& c : kHoldReadRows) {
    gPositionRegisters[6] = target;
    EXPECT_EQ(run({{op::group_get_order_position, 6, 1, c.division}}), "");
    Position want = target;
    want.o = Vector3{c.x, c.y, c.z};
    EXPECT_TRUE(gPositionRegisters[6].equals(want)) << c.division;
  }

  // Every division, clamped 15 inside the scene, the second vector zeroed;
  // a point outside the scene moves nothing.
  for (int32_t d = 0; d < Division::kCount; ++d) division(1, d).holdOffset = Vector3{1.0f, 1.0f, 1.0f};
  // The point lies inside the scene but too near two edges: x goes from 5 up to 15 and y from 390
  // down to 385. The height 3 is kept. Division 9 in the next statement stands for all nine.
  gPositionRegisters[4] = frameAt(5.0f, 390.0f, 3.0f);
  run({{op::group_set_order_position, 1, 9, 4}});
  for (int32_t d = 0; d < Division::kCount; ++d) {
    EXPECT_EQ(division(1, d).holdPosition.x, 15.0f) << d;
    EXPECT_EQ(division(1, d).holdPosition.y, 385.0f) << d;
    EXPECT_EQ(division(1, d).holdPosition.z, 3.0f) << d;
    EXPECT_EQ(division(1, d).holdOffset.x, 0.0f) << d;
  }
  gPositionRegisters[4] = frameAt(-1.0f, 50.0f, 0.0f);
  run({{op::group_set_order_position, 1, 2, 4}});
  // 15 is left over from the step before; a clamped move would have given y 50 but the same x.
  EXPECT_EQ(division(1, 2).holdPosition.x, 15.0f);
  EXPECT_EQ(run({{op::group_set_order_position, 1, 2, 128}}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(run({{op::group_get_order_position, 128, 1, 2}}), "SCRIPT ERROR: Invalid Register ID: 128");
  EXPECT_EQ(run({{op::group_set_order_position, kOrdersFreeSlot, 2, 4}}), "SCRIPT ERROR: Invalid Group ID: 3");

  // The last group's divisions move like any other's.
  gPositionRegisters[4] = frameAt(50.5f, 60.5f, 0.0f);
  // Setting and reading in one block shows that the last group works for both, though it has no
  // player slot.
  run({{op::group_set_order_position, kOrdersLastGroup, 2, 4}, {op::group_get_order_position, 7, kOrdersLastGroup, 2}});
  EXPECT_EQ(gPositionRegisters[7].o.x, 50.5f);
}

// Who leads which of a group's nine divisions after a step.
struct LeadershipStep {
  const char* what;
  std::vector<int64_t> statement;
  std::vector<int32_t> leaders;
};

// The steps build on each other. 1793 takes the agent from its operand, while 1795 uses the agent
// of the group's slot. The last operand of 1795 decides whether earlier leaderships stay: with 0,
// division 5 replaces the first three. 1 << 32 counts as set, so it is tested at full width.
// Division 9 adds the first three and keeps 5 and 6 even with 0, and -1 leaves the commander
// leading none.
TEST_F(GroupOrderOps, LeadershipOfTheSlotsAgent) {
  const int32_t c = commander_;
  const LeadershipStep kLeadershipSteps[] = {
      {"1793: the first three", {op::group_set_leader, 1, commander_}, {c, c, c, -1, -1, -1, -1, -1, -1}},
      {"1795: division 5 alone", {op::group_set_order_listener, 1, 5, 0}, {-1, -1, -1, -1, -1, c, -1, -1, -1}},
      {"1795 keeping the others", {op::group_set_order_listener, 1, 6, int64_t{1} << 32},
       {-1, -1, -1, -1, -1, c, c, -1, -1}},
      {"1795 with 9: the first three as well", {op::group_set_order_listener, 1, 9, 0},
       {c, c, c, -1, -1, c, c, -1, -1}},
      {"1795 with -1: nothing", {op::group_set_order_listener, 1, -1, 0}, std::vector<int32_t>(9, -1)},
      {"1795 on a slot without an agent", {op::group_set_order_listener, kOrdersIdleSlot, 4, 0},
       std::vector<int32_t>(9, -1)},
  };
  for (const LeadershipStep& s : kLeadershipSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(run({s.statement}), "");
    std::vector<int32_t> leaders;
    // Group 1 is read in every step, also in the one that addresses the idle slot's group.
    for (int32_t d = 0; d < Division::kCount; ++d) leaders.push_back(division(1, d).leader);
    EXPECT_EQ(leaders, s.leaders);
  }

  // The last group: 1795 finds no slot and does nothing; 1793 works.
  EXPECT_EQ(run({{op::group_set_order_listener, kOrdersLastGroup, 4, 0}}), "");
  for (int32_t d = 0; d < Division::kCount; ++d) EXPECT_EQ(division(kOrdersLastGroup, d).leader, -1);
  EXPECT_EQ(run({{op::group_set_leader, kOrdersLastGroup, commander_}}), "");
  EXPECT_EQ(division(kOrdersLastGroup, 0).leader, commander_);
  // The group is valid here, so the agent id alone causes the refusal; in the next line it is the
  // other way round.
  EXPECT_EQ(run({{op::group_set_leader, kOrdersLastGroup, 99}}), "SCRIPT ERROR: Invalid Agent ID: 99");
  EXPECT_EQ(run({{op::group_set_leader, kOrdersFreeSlot, commander_}}), "SCRIPT ERROR: Invalid Group ID: 3");
}

// Runs the family twice: first with no mission at all, then in a flat scene with agents in groups
// 0, 1 and 250. Both runs must report 21, the number of this family's operations used in the tests
// above.
TEST_F(GroupOrderOps, SweepEmptyAndWithTheSeamAndThreeAgents) {
  Mission* const withMission = gMission;
  gMission = nullptr;
  EXPECT_EQ(H::sweepFamily("groups, divisions and orders"), 21);
  // The mission comes back before the scene is set up and agents are spawned.
  gMission = withMission;
  ASSERT_TRUE(setUpFlatTestScene(0));
  spawn(1, 0, 0, 0);
  spawn(2, kOrdersLastGroup, 1, -1);
  // Slot 0 takes part too, so that group 0 (the value the sweep's register
  // holds) is a valid group with an agent.
  gNetServer.players[0].setState(NetPlayer::kConnected);
  // The commander's own player field still names slot 1; the sweep's group 0 just needs a slot
  // that leads to an agent in use.
  gNetServer.players[0].agent = commander_;
  EXPECT_EQ(H::sweepFamily("groups, divisions and orders"), 21);
}

}  // namespace
