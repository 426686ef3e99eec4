// Division orders: what each order code does, the readers of the
// operations, the orders that reach the members, leadership and the
// announcement of an order to the player who gave it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "campaign/game.h"
#include "mission/group.h"
#include "mission/group_orders.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "settings/config.h"

namespace {

// The sink takes a plain function, so captured messages live in a namespace variable, not in the
// fixture. SetUp empties it, and a test whose preparation already sends messages clears it again
// before it counts.
std::vector<MissionMessageFields> gOrderMessages;
void recordOrderMessage(const MissionMessageFields& f) { gOrderMessages.push_back(f); }

// Three slots; slot 2 is not ready.
class OrderPlayers final : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 3; }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t slot) const override { return slot != 2; }
  int32_t agent(int32_t) const override { return -1; }
  void setAgent(int32_t, int32_t) override {}
  uint16_t priority(int32_t) const override { return 0; }
  // Slot 1 has a name of its own and the other slots share another, so a phrase that starts with
  // "[Ada]" proves that the announcement's player number was used for the lookup.
  EngineString displayName(int32_t slot, bool) const override { return slot == 1 ? EngineString("Ada") : EngineString("Bo"); }
};

// Puts a private Mission, Game, player table and message sink behind the globals that the order
// code reads, and keeps the former values for TearDown. GoogleTest runs TearDown before it
// destroys the fixture, so the globals stop pointing at mission_, game_ and players_ while those
// still exist.
class GroupOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    previousSink_ = setMissionMessageSink(recordOrderMessage);
    previousPlayers_ = setMissionPlayers(&players_);
    gOrderMessages.clear();
    previousGame_ = gGame;
    gGame = &game_;
    // Naming the groups D0, D1 and so on makes an expected phrase show which division number was
    // looked up.
    for (int32_t i = 0; i < Game::kPartyGroups; ++i) {
      game_.partyGroupNames[static_cast<size_t>(i)].assign(EngineString(("D" + std::to_string(i)).c_str()));
    }
    // Each line is a key, a bar and the text. The hold text has more slots than the phrase has
    // arguments, which AddresseesAndPhrases relies on.
    for (const char* line : {"ui_everyone|all", "ui_everyone_around_me|near", "ui_str_comma_str|%s, %s",
                             "ui_str_and_str|%s & %s", "ui_str_hear_me|%s, hear me", "ui_charge_e_|%s, charge!",
                             "ui_hold_this_position_e_|%s %s %d hold"}) {
      addLanguageLine(line);
    }
    savedAdvanced_ = bUseAdvancedFormation;
    // This global changes the spacing minimum and the way firing orders are stored and read. Tests
    // start with it off and switch it on where they need it.
    bUseAdvancedFormation = false;
  }
  void TearDown() override {
    bUseAdvancedFormation = savedAdvanced_;
    gGame = previousGame_;
    setMissionPlayers(previousPlayers_);
    setMissionMessageSink(previousSink_);
    gMission = previousMission_;
  }
  // Makes a living, AI-controlled member of the given division. It sets the agent's own fields and
  // makes it leader of nothing; tests assign leadership themselves. Several tests keep the
  // reference while they spawn more agents, so allocateAgent must not move agents that already
  // exist.
  Agent& spawn(int32_t group, int32_t division) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    a.group = group;
    a.divisionNumber = division;
    return a;
  }
  // Both rectangles are the same 400 by 400 square, so a hold position stops at 400 - 15 = 385 on
  // either axis.
  void setBounds() {
    mission_->hasSceneBounds = true;
    mission_->outerBounds = SceneRectangle{0.0f, 0.0f, 400.0f, 400.0f};
    mission_->innerBounds = SceneRectangle{0.0f, 0.0f, 400.0f, 400.0f};
  }
  Division& division(int32_t g, int32_t d) { return mission_->groupAt(g).division(d); }

  std::unique_ptr<Mission> mission_;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  OrderPlayers players_;
  Game game_;
  Game* previousGame_ = nullptr;
  bool savedAdvanced_ = false;
};

struct SpacingCase {
  bool advanced;
  int32_t start;
  int32_t code;
  int32_t want;
};

TEST_F(GroupOrdersTest, SpacingStaysInItsRange) {
  // Code 7 takes one off the spacing and code 8 adds one. The range ends at 6, and starts at 1
  // normally or at 3 in advanced formation. A start of 4 gives 3 or 5; an advanced start of 2 with
  // code 7 is lifted to 3 instead of dropping to 1.
  const SpacingCase kSpacingRows[] = {
      {false, 6, 8, 6}, {false, 1, 7, 1}, {true, 2, 7, 3}, {false, 4, 7, 3},
      {false, 4, 8, 5}, {true, 3, 7, 3},  {true, 6, 8, 6},
  };
  for (const SpacingCase& c : kSpacingRows) {
    bUseAdvancedFormation = c.advanced;
    division(0, 0).spacing = c.start;
    mission_->dispatchGroupOrder(0, 0, c.code);
    EXPECT_EQ(division(0, 0).spacing, c.want) << c.advanced << " " << c.start << " " << c.code;
  }
}

// One order on a fresh division and the four readers afterwards (-9: the
// reader is not checked).
struct OrderEffectCase {
  int32_t code;
  int32_t movement;
  int32_t riding;
  int32_t weapons;
  int32_t firing;
  int32_t rows;
};

TEST_F(GroupOrdersTest, EachCodeSetsItsStateAndTheReadersMapIt) {
  // A fresh division reads as movement 2, riding, weapons and firing 0, and 2 rows, so a code's
  // effect is the column that differs: code 3 gives riding 1, code 17 gives firing -1, and code 26
  // gives 5 rows. Codes 2, 10 and 13 end at the fresh values.
  const OrderEffectCase kOrderEffectRows[] = {
      {1, 1, 0, 0, 0, 2},  {2, 2, 0, 0, 0, 2},  {3, 2, 1, 0, 0, 2},  {4, 2, 2, 0, 0, 2},  {9, 2, 0, 1, 0, 2},
      {10, 2, 0, 0, 0, 2}, {11, 11, 0, 0, 0, 2}, {12, 2, 0, 0, 1, 2}, {13, 2, 0, 0, 0, 2}, {14, 14, 0, 0, 0, 2},
      {15, 2, 0, 2, 0, 2}, {16, 2, 0, 3, 0, 2}, {17, 2, 0, 0, -1, 2}, {18, 2, 0, 0, 1, 2}, {21, 2, 0, 0, 1, 2},
      {22, 2, 0, 0, 0, 1}, {24, 2, 0, 0, 0, 3}, {26, 2, 0, 0, 0, 5},
  };
  for (const OrderEffectCase& c : kOrderEffectRows) {
    // Without this reset the orders would add up, and a riding or weapon state from one row would
    // show in the next.
    mission_->groupAt(1).reset(1);
    mission_->dispatchGroupOrder(1, 4, c.code);
    EXPECT_EQ(mission_->divisionMovementOrder(1, 4), c.movement) << c.code;
    EXPECT_EQ(mission_->divisionRidingOrder(1, 4), c.riding) << c.code;
    EXPECT_EQ(mission_->divisionWeaponUsageOrder(1, 4), c.weapons) << c.code;
    EXPECT_EQ(mission_->divisionFiringOrder(1, 4), c.firing) << c.code;
    EXPECT_EQ(division(1, 4).rows, c.rows) << c.code;
  }
  // A hold order without a leader only changes the movement.
  mission_->groupAt(1).reset(1);
  division(1, 4).leader = -1;
  mission_->dispatchGroupOrder(1, 4, 0);
  EXPECT_EQ(mission_->divisionMovementOrder(1, 4), 0);
  EXPECT_EQ(division(1, 4).holdPosition.x, 20.0f);
}

TEST_F(GroupOrdersTest, ReadersClampTheDivisionAndMapUnknownStates) {
  // The reader does not return the stored state: a stored 1 reads as 0 and a stored 3 as 11.
  // Giving the two end divisions different states shows which way an index was clamped: -5 goes to
  // division 0 and 12 to division 8.
  division(0, 0).movementOrder = 1;
  division(0, 8).movementOrder = 3;
  EXPECT_EQ(mission_->divisionMovementOrder(0, -5), 0);
  EXPECT_EQ(mission_->divisionMovementOrder(0, 12), 11);
  division(0, 3).movementOrder = 7;
  division(0, 3).ridingOrder = 5;
  division(0, 3).weaponUsageOrder = -2;
  EXPECT_EQ(mission_->divisionMovementOrder(0, 3), -1);
  EXPECT_EQ(mission_->divisionRidingOrder(0, 3), -1);
  EXPECT_EQ(mission_->divisionWeaponUsageOrder(0, 3), -1);
  // In advanced formation the firing reader follows fireFlag, which runs the other way round: flag
  // 0 reads as 1. Code 17 therefore reads as 1 here, but as -1 in the table above, where the mode
  // is off.
  bUseAdvancedFormation = true;
  EXPECT_EQ(mission_->divisionFiringOrder(0, 3), 0);
  mission_->dispatchGroupOrder(0, 3, 17);
  EXPECT_EQ(division(0, 3).fireFlag, 0);
  EXPECT_EQ(mission_->divisionFiringOrder(0, 3), 1);
  // Index 9 is one past the last division. The expected position is that of division 0, not of
  // division 8 as clamping would give.
  EXPECT_EQ(mission_->groupAt(0).divisionHoldPosition(9).x, division(0, 0).holdPosition.x);
}

TEST_F(GroupOrdersTest, AdvanceAndFallBackMoveAlongTheFormationFacing) {
  setBounds();
  Division& d = division(0, 2);
  d.holdPosition = Vector3{100.0f, 100.0f, 3.0f};
  d.facing = Vector3{0.0f, 1.0f, 0.0f};
  d.movementOrder = 0;
  mission_->dispatchGroupOrder(0, 2, 5);
  EXPECT_EQ(d.holdPosition.y, 100.0f) << "advance while charging does nothing";
  EXPECT_EQ(d.movementOrder, 0);
  // One step is 7 units along the facing, here the y axis. Falling back from the anchor gives 60 -
  // 7 = 53 and turns the charge into a hold, stored as 1. The advance that follows is then
  // accepted and returns to 60.
  d.fallBackAnchor = Vector3{50.0f, 60.0f, 0.0f};
  mission_->dispatchGroupOrder(0, 2, 6);
  EXPECT_EQ(d.holdPosition.x, 50.0f) << "fall back while charging starts at the anchor";
  EXPECT_FLOAT_EQ(d.holdPosition.y, 53.0f);
  EXPECT_EQ(d.movementOrder, 1);
  mission_->dispatchGroupOrder(0, 2, 5);
  EXPECT_FLOAT_EQ(d.holdPosition.y, 60.0f);
  // A division merged into division 2 advances along division 2's facing
  // from division 2's hold position.
  Division& merged = division(0, 5);
  merged.mergeLink = 2;
  merged.movementOrder = 1;
  // The division's own facing points along x, so using it by mistake would change x. The result is
  // division 2's position plus one step along y: x stays 50 and y is 60 + 7 = 67.
  merged.facing = Vector3{1.0f, 0.0f, 0.0f};
  mission_->dispatchGroupOrder(0, 5, 5);
  EXPECT_FLOAT_EQ(merged.holdPosition.x, 50.0f);
  EXPECT_FLOAT_EQ(merged.holdPosition.y, 67.0f);
  // The advance stops 15 units inside the edge.
  d.holdPosition = Vector3{100.0f, 383.0f, 0.0f};
  mission_->dispatchGroupOrder(0, 2, 5);
  EXPECT_FLOAT_EQ(d.holdPosition.y, 385.0f);
}

TEST_F(GroupOrdersTest, HoldAtAPointBeyondTheEdgeIsClampedAndAnnouncedAsOrderZero) {
  setBounds();
  Agent& leader = spawn(1, 0);
  leader.player = 1;
  leader.controller = Agent::kClientController;
  leader.position = Vector3{150.0f, 150.0f, 0.0f};
  // The agent leads divisions 0 and 2 but not 1, so the test can tell the divisions it leads from
  // the rest. Changing a leader sends messages too, hence the clear before the order.
  mission_->groupAt(1).setDivisionLeader(0, leader.id);
  mission_->groupAt(1).setDivisionLeader(2, leader.id);
  gOrderMessages.clear();
  leader.orderHoldAtPosition(Vector3{500.0f, 500.0f, 7.0f});
  for (int32_t d : {0, 2}) {
    EXPECT_EQ(division(1, d).holdPosition.x, 385.0f);
    EXPECT_EQ(division(1, d).holdPosition.y, 385.0f);
    EXPECT_EQ(division(1, d).holdPosition.z, 7.0f);
    EXPECT_EQ(division(1, d).movementOrder, 1);
  }
  EXPECT_EQ(division(1, 1).movementOrder, 0) << "a division it does not lead";
  ASSERT_EQ(gOrderMessages.size(), 1u);
  const MissionMessageFields& m = gOrderMessages[0];
  EXPECT_EQ(m.kind, 40);
  EXPECT_EQ(m.slot, 1);
  ASSERT_EQ(m.intCount, 6);
  // The third value, 3, counts what follows it: order code 0, then divisions 0 and 2. Both
  // divisions share one message.
  EXPECT_EQ((std::array<int64_t, 6>{m.ints[0], m.ints[1], m.ints[2], m.ints[3], m.ints[4], m.ints[5]}),
            (std::array<int64_t, 6>{1, 1, 3, 0, 0, 2}));
}

TEST_F(GroupOrdersTest, LeadershipChangesTellTheGroupsReadyPlayer) {
  Agent& a = spawn(1, 0);
  Agent& b = spawn(1, 0);
  Group& g = mission_->groupAt(1);
  // The offer makes the agent leader of divisions 0 to 2, with one message for each change.
  g.offerLeadership(a.id);
  EXPECT_EQ(g.division(0).leader, a.id);
  EXPECT_EQ(g.division(2).leader, a.id);
  EXPECT_EQ(gOrderMessages.size(), 3u);
  g.setDivisionLeader(1, a.id);
  EXPECT_EQ(gOrderMessages.size(), 3u) << "already the leader";
  g.setAgentLeadership(b.id, 1, false);
  EXPECT_EQ(g.division(1).leader, a.id) << "an equal score does not take over";
  a.lifeState = Agent::kKilled;
  g.setAgentLeadership(b.id, 1, false);
  EXPECT_EQ(g.division(1).leader, b.id);
  g.removeLeader(a.id);
  EXPECT_EQ(g.division(0).leader, -1);
  EXPECT_EQ(g.division(0).lastLeader, a.id);
  EXPECT_EQ(g.division(1).leader, b.id);
  // Three messages came from the offer, one from b taking division 1 after a was killed, and two
  // from removing a from divisions 0 and 2. Division 1 already belonged to b, so removeLeader left
  // it alone. The last message reports division 2 with leader -1.
  ASSERT_EQ(gOrderMessages.size(), 6u);
  const MissionMessageFields& last = gOrderMessages.back();
  EXPECT_EQ(last.kind, 57);
  EXPECT_EQ(last.slot, 1);
  EXPECT_EQ(last.ints[0], 2);
  EXPECT_EQ(last.ints[1], -1);
  // Slot 2 is not ready: its group's changes are kept but not sent.
  gOrderMessages.clear();
  mission_->groupAt(2).setDivisionLeader(4, b.id);
  EXPECT_EQ(mission_->groupAt(2).division(4).leader, b.id);
  EXPECT_TRUE(gOrderMessages.empty());
}

struct AddresseeCase {
  const char* name;
  int32_t kind;
  std::vector<int32_t> entries;
  const char* want;
};

TEST_F(GroupOrdersTest, AddresseesAndPhrases) {
  // With kind 1 the first entry is the order code and is not an addressee: {2, 1, 2} is order 2 to
  // divisions 1 and 2. With kind 0 there is no code, so each entry is named. Entry -1 stands for
  // everyone and 12 for those nearby.
  const AddresseeCase kAddresseeRows[] = {
      {"everyone", 1, {2, -1}, "all"},
      {"one division", 1, {2, 4}, "D4"},
      {"two", 1, {2, 1, 2}, "D1 & D2"},
      {"three", 1, {2, 0, 1, 12}, "D0, D1 & near"},
      {"call for attention names every entry", 0, {3, 5}, "D3 & D5"},
      {"no addressee", 1, {2}, ""},
  };
  for (const AddresseeCase& c : kAddresseeRows) {
    OrderAnnouncement a;
    a.kind = c.kind;
    for (int32_t e : c.entries) a.add(e);
    EXPECT_STREQ(buildOrderAddressees(a).c_str(), c.want) << c.name;
  }
  OrderAnnouncement a;
  a.player = 1;
  a.add(2);
  a.add(-1);
  EXPECT_STREQ(buildOrderPhrase(a).c_str(), "[Ada]: all, charge!");
  a.kind = 0;
  // Setting the count to 0 restarts the list, so 7 becomes its first entry. Otherwise the old code
  // and addressee would still come before it.
  a.count = 0;
  a.add(7);
  EXPECT_STREQ(buildOrderPhrase(a).c_str(), "[Ada]: D7, hear me");
  a.kind = 3;
  EXPECT_STREQ(buildOrderPhrase(a).c_str(), "");
  // A translation with more slots than arguments reads no missing argument.
  OrderAnnouncement hold;
  hold.player = 1;
  hold.add(0);
  hold.add(3);
  // The text "%s %s %d hold" gets one addressee, D3. The second %s becomes empty, which leaves two
  // spaces, and %d stays as written.
  EXPECT_STREQ(buildOrderPhrase(hold).c_str(), "[Ada]: D3  %d hold");
}

TEST_F(GroupOrdersTest, LedDivisionsAndWhoHearsTheAnnouncement) {
  Agent& a = spawn(1, 0);
  a.player = 1;
  Group& g = mission_->groupAt(1);
  for (int32_t d = 0; d < 3; ++d) g.division(d).leader = a.id;
  OrderAnnouncement all;
  // Leading divisions 0 to 2 is shortened to the single entry -1, for everyone. Once division 0
  // has no leader, the divisions still led are listed one by one.
  all.addLedDivisions(1, a.id);
  EXPECT_EQ(all.count, 1);
  EXPECT_EQ(all.entries[0], -1);
  g.division(0).leader = -1;
  OrderAnnouncement some;
  some.addLedDivisions(1, a.id);
  EXPECT_EQ(some.count, 2);
  EXPECT_EQ(some.entries[0], 1);
  EXPECT_EQ(some.entries[1], 2);
  OrderAnnouncement full;
  // The list holds 32 entries; the last eight of these 40 are dropped without an error.
  for (int32_t i = 0; i < 40; ++i) full.add(i);
  EXPECT_EQ(full.count, 32);

  struct HearCase {
    int32_t player;
    size_t messages;
  };
  const HearCase kHearRows[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
  for (const HearCase& c : kHearRows) {
    gOrderMessages.clear();
    a.player = c.player;
    mission_->announceGroupOrder(1, 9, a.id, 2);
    EXPECT_EQ(gOrderMessages.size(), c.messages) << c.player;
  }
  gOrderMessages.clear();
  a.player = 1;
  // Division -1 stands for the divisions the agent leads, so the message carries code 2 followed
  // by divisions 1 and 2.
  mission_->announceGroupOrder(1, -1, a.id, 2);
  ASSERT_EQ(gOrderMessages.size(), 1u);
  ASSERT_EQ(gOrderMessages[0].intCount, 6);
  EXPECT_EQ(gOrderMessages[0].ints[2], 3) << "the code and the two led divisions";
  EXPECT_EQ(gOrderMessages[0].ints[3], 2);
  EXPECT_EQ(gOrderMessages[0].ints[4], 1);
  EXPECT_EQ(gOrderMessages[0].ints[5], 2);
}

TEST_F(GroupOrdersTest, FiringAndWeaponOrdersReachTheMembers) {
  advanceGameClock(kMissionClock, 10.0f);
  Agent& ranged = spawn(0, 3);
  ranged.ai.state = AgentAi::kRanged;
  Agent& melee = spawn(0, 3);
  melee.ai.state = AgentAi::kMelee;
  Agent& other = spawn(0, 4);
  Agent& dead = spawn(0, 3);
  dead.lifeState = Agent::kKilled;
  // Known starting values make a changed member stand out. The freshly reset timer reads about 0,
  // so the huge elapsed time checked below can come from nothing but the order.
  for (Agent* x : {&ranged, &melee, &other, &dead}) {
    x->ai.rechooseWeapon = 0;
    x->ai.decisionPeriod = 5.0f;
    x->ai.decisionTimer.reset();
  }
  setDivisionFiringOrder(0, 3, 1);
  EXPECT_EQ(division(0, 3).firingOrder, 1);
  EXPECT_GT(ranged.ai.decisionTimer.elapsedSeconds(), 9999.0f) << "a shooter decides at once";
  EXPECT_EQ(ranged.ai.rechooseWeapon, 0);
  EXPECT_EQ(melee.ai.rechooseWeapon, 1);
  EXPECT_EQ(melee.ai.decisionPeriod, 0.0f);
  EXPECT_EQ(melee.ai.chosenWeaponKind, -1);
  EXPECT_EQ(dead.ai.rechooseWeapon, 0) << "only alive members";
  EXPECT_EQ(other.ai.rechooseWeapon, 0) << "another division";

  // Unlike the firing order, a weapon order makes the shooter choose its weapon again too. The new
  // decision period is checked as a range, from 1 up to 2 seconds, and not as an exact value.
  mission_->dispatchGroupOrder(0, 3, 9);
  EXPECT_EQ(ranged.ai.rechooseWeapon, 1);
  EXPECT_GE(ranged.ai.decisionPeriod, 1.0f) << "every order stamps the division's decision timers";
  EXPECT_LT(ranged.ai.decisionPeriod, 2.0f);
  EXPECT_EQ(ranged.ai.decisionTimer.elapsedSeconds(), 0.0f);
  EXPECT_EQ(other.ai.decisionPeriod, 5.0f);

  bUseAdvancedFormation = true;
  setDivisionFiringOrder(0, 3, 1);
  EXPECT_EQ(division(0, 3).fireFlag, 0);
  // The volley timer is checked against a range as well. A negative elapsed time means that the
  // timer starts in the future, here by up to about 0.7 seconds.
  EXPECT_LE(ranged.ai.volleyTimer.elapsedSeconds(), 0.3f);
  EXPECT_GT(ranged.ai.volleyTimer.elapsedSeconds(), -0.71f);
  setDivisionFiringOrder(0, 3, 0);
  EXPECT_EQ(division(0, 3).fireFlag, 1);
}

// The exception carries the fatal text out of dispatchGroupOrder to the test, so the order code
// does not go on after the fatal error.
[[noreturn]] void throwOnOrderFatal(const EngineString& text) { throw std::runtime_error(text.c_str()); }

TEST_F(GroupOrdersTest, AnUnknownOrderCodeIsFatal) {
  const FatalErrorHook previous = fatalErrorHook();
  setFatalErrorHook(throwOnOrderFatal);
  // The two codes lie just outside the range: 0 and 26 are both accepted by
  // EachCodeSetsItsStateAndTheReadersMapIt.
  for (int32_t code : {-1, 27}) {
    try {
      mission_->dispatchGroupOrder(0, 0, code);
      ADD_FAILURE() << code;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("invalid order type " + std::to_string(code)), std::string::npos);
    }
  }
  // ADD_FAILURE and EXPECT_NE do not leave the test, so the hook is put back after a failed check
  // as well.
  setFatalErrorHook(previous);
}

}  // namespace
