// The party, troop and quest conditions: room in the main party under the
// limits the hook scripts give, parties that fit into others, waiting
// parties, what the main party and the player troop hold, troop equipment
// and guarantees, quest status; the ids each row refuses and what a refusal
// leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_settings.h"
#include "campaign/campaign_fixture.h"
#include "campaign/game_queries.h"
#include "campaign/ops/families.h"
#include "module/item_kind.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;
using campaign_test::kArcher;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::kPlayer;
using campaign_test::kRider;

// The hook numbers of the member and prisoner limits.
constexpr int32_t kMemberLimitHook = 21;
constexpr int32_t kPrisonerLimitHook = 22;

// The main party (0) holds 6 footmen and 3 archers as prisoners under the
// limits 10 and 4 that the hook scripts give; party 1 holds 2 riders, party
// 2 one footman.
class PartyTroopConditions : public campaign_test::CampaignTest {
 protected:
  // The pool hands out ids in the order of the newParty calls, and the tests rely on 0, 1 and 2,
  // with 5, 7, 8 and 9 not in use. Adding or reordering a party here changes which rows are
  // refused and the sums the limits are checked against.
  PartyTroopConditions() {
    // Kinds 0 to 3 exist, which covers kinds 1, 2 and 3 that the equipment and inventory rows
    // place.
    gItemKinds.resize(4);
    Party& main = newParty();
    main.addTroops(kFootman, 6, 0, 0, true);
    main.addTroops(kArcher, 3, PartyStack::kPrisoner, 0, true);
    newParty().addTroops(kRider, 2, 0, 0, true);
    newParty().addTroops(kFootman, 1, 0, 0, true);
    game_.mainPartyId = 0;
    // Quest ids 0 and 1 are good, so 2 is the first refused one.
    game_.quests.resize(2);
    savedEditMode_ = bEditMode;
  }
  // The edit mode flag is a global. Restoring it in the destructor also covers a test that an
  // ASSERT ends early.
  ~PartyTroopConditions() override { bEditMode = savedEditMode_; }

  // Dereferences without a check, so it may be called only with an id that is in use.
  Party& party(int32_t id) { return *game_.party(id); }

  // Runs one statement with the limit hooks bound; returns its condition
  // and keeps the first console line.
  bool runCondition(const std::vector<int64_t>& statement) {
    // A fresh harness for each statement keeps the console of one row out of the next. The limit
    // scripts are added to this harness, so both hooks have to be bound again on each call.
    H h;
    installCampaignOperationFamilies();
    gHookScripts[kMemberLimitHook] = h.addScript("member_limit", H::text({{op::set_trigger_result, 10}}));
    gHookScripts[kPrisonerLimitHook] = h.addScript("prisoner_limit", H::text({{op::set_trigger_result, 4}}));
    const bool result = h.runText(H::text({statement}));
    // With no newline in the console, find gives npos and substr keeps the whole text; an empty
    // console therefore leaves console_ empty, which is what rows with the message "" expect.
    console_ = h.console().substr(0, h.console().find('\n'));
    return result;
  }

  std::string console_;
  bool savedEditMode_ = false;
};

// One statement with its expected outcome. The statement is the opcode followed by its operands,
// and want is the result of the whole script, so a refused id can still want true.
struct ConditionCase {
  const char* name;
  std::vector<int64_t> statement;
  bool want;
  const char* message;  // the first console line
};

// A number fits when the count already held plus the number stays at or under the limit. Members:
// 6 + 4 = 10 passes and 6 + 5 = 11 fails. Prisoners: 3 + 1 = 4 passes and 3 + 2 = 5 fails. Adding
// 6 to INT32_MAX in 32 bits would turn negative and pass by mistake, which is why those rows want
// false.
TEST_F(PartyTroopConditions, RoomInTheMainParty) {
  const int64_t mainId = 0;
  const ConditionCase kRoomRows[] = {
      {"101 main party: 6 members under 10", {op::hero_can_join, mainId}, true, ""},
      {"101 another party, whatever its size", {op::hero_can_join, 1}, true, ""},
      {"101 invalid party: true after the message", {op::hero_can_join, 9}, true, "SCRIPT ERROR: Invalid Party ID: 9"},
      {"102 main party: 3 prisoners under 4", {op::hero_can_join_as_prisoner, mainId}, true, ""},
      {"105 with 4 exactly fills 10", {op::troops_can_join, 4}, true, ""},
      {"105 with 5 is one too many", {op::troops_can_join, 5}, false, ""},
      {"105 with 0", {op::troops_can_join, 0}, true, ""},
      {"105 with a negative number", {op::troops_can_join, -3}, true, ""},
      {"105 with 2^31 - 1 never wraps", {op::troops_can_join, INT32_MAX}, false, ""},
      {"105 reads the low 32 bits: 2^32 + 1 is 1", {op::troops_can_join, (int64_t{1} << 32) + 1}, true, ""},
      {"106 with 1 exactly fills 4", {op::troops_can_join_as_prisoner, 1}, true, ""},
      {"106 with 2", {op::troops_can_join_as_prisoner, 2}, false, ""},
      {"106 with 2^31 - 1", {op::troops_can_join_as_prisoner, INT32_MAX}, false, ""},
  };
  for (const ConditionCase& c : kRoomRows) {
    EXPECT_EQ(runCondition(c.statement), c.want) << c.name;
    EXPECT_EQ(console_, c.message) << c.name;
  }
  // Full: 10 members, 4 prisoners.
  party(0).addTroops(kFootman, 4, 0, 0, true);
  party(0).addTroops(kArcher, 1, PartyStack::kPrisoner, 0, true);
  // A hero needs one free place, and both counts now sit at their limits: 10 + 1 is over 10 and 4
  // + 1 is over 4.
  EXPECT_FALSE(runCondition({op::hero_can_join, 0}));
  EXPECT_FALSE(runCondition({op::hero_can_join_as_prisoner, 0}));
  // The limit binds the main party only, so party 1 still takes a hero, and adding 0 troops to a
  // full party still fits because 10 + 0 is not over 10.
  EXPECT_TRUE(runCondition({op::hero_can_join, 1}));
  EXPECT_TRUE(runCondition({op::troops_can_join, 0}));
  // Negated, a refused party is false.
  EXPECT_FALSE(runCondition({H::neg(op::hero_can_join), 9}));
}

TEST_F(PartyTroopConditions, PartiesThatFit) {
  // The rows for 103 and 104 take the joining party from this global and not from an operand, so
  // their sums hold only while it is 0.
  ASSERT_EQ(gConversationPartyId, 0);
  // The low 32 bits are all zero, so a flag cut to 32 bits would read as not swapped. The row
  // would then count 6 + 2 = 8 members and pass, where the swapped count of 3 + 2 = 5 prisoners
  // must fail.
  const int64_t swapOn = int64_t{1} << 40;  // a 64-bit flag: only its high half is set
  // Unswapped, the joining party's members count as members: party 0 into itself gives 6 + 6 = 12
  // over 10. Swapped, its members count as prisoners: 3 + 6 = 9 over 4 for party 0, and 3 + 1 = 4
  // for the single footman, which still fits.
  const std::vector<ConditionCase> kFitRows = {
      {"103: the conversation party 0 into the main party", {op::party_can_join}, false, ""},
      {"104: swapped", {op::party_can_join_as_prisoner}, false, ""},
      {"107: 2 riders into the main party", {op::party_can_join_party, 1, 0, 0}, true, ""},
      {"107 swapped: 2 prisoners onto 3 under 4", {op::party_can_join_party, 1, 0, swapOn}, false, ""},
      {"107 one footman swapped: 3 + 1 prisoners", {op::party_can_join_party, 2, 0, 1}, true, ""},
  };
  // Without the limits flag on the target everything fits.
  for (const ConditionCase& c : kFitRows) {
    // The want column is left aside here, since even the rows that want false must pass. This loop
    // has to run before the flag is set below, because nothing clears it again.
    EXPECT_TRUE(runCondition(c.statement)) << "no limits: " << c.name;
  }
  party(0).flags |= party_flag::kLimitsApply;
  for (const ConditionCase& c : kFitRows) {
    EXPECT_EQ(runCondition(c.statement), c.want) << "limits: " << c.name;
    EXPECT_EQ(console_, c.message) << c.name;
  }

  // A refused id on either side, the target first and then the joining party, gives its message
  // and leaves the condition true.
  EXPECT_TRUE(runCondition({op::party_can_join_party, 1, -1, 0}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Party ID: -1");
  EXPECT_TRUE(runCondition({op::party_can_join_party, 7, 0, 0}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Party ID: 7");

  // Without a conversation party both conditions fail, unlike an invalid operand id, which passes.
  // The global is put back to 0 at the end because it outlives the test.
  gConversationPartyId = -1;
  EXPECT_FALSE(runCondition({op::party_can_join}));
  EXPECT_FALSE(runCondition({op::party_can_join_as_prisoner}));
  gConversationPartyId = 0;
}

TEST_F(PartyTroopConditions, WaitingAndActiveParties) {
  // Waiting takes both fields: the behaviour must be arrived and the object must be the place
  // asked about. Party 2 has an object too but is attacking, so it counts as waiting nowhere.
  party(1).behaviour = party_behaviour::kArrived;
  party(1).object = 2;
  party(2).behaviour = party_behaviour::kAttack;
  party(2).object = 1;
  // An invalid id passes with a message in 130 and 131, but in 132 it is simply an inactive party:
  // false and no message.
  const ConditionCase kWaitRows[] = {
      {"130 waits at party 2", {op::party_is_in_town, 1, 2}, true, ""},
      {"130 not at party 0", {op::party_is_in_town, 1, 0}, false, ""},
      {"130 moving toward its object is not waiting", {op::party_is_in_town, 2, 1}, false, ""},
      {"130 invalid party", {op::party_is_in_town, 5, 2}, true, "SCRIPT ERROR: Invalid Party ID: 5"},
      {"131 waits", {op::party_is_in_any_town, 1}, true, ""},
      {"131 moves", {op::party_is_in_any_town, 2}, false, ""},
      {"131 invalid party", {op::party_is_in_any_town, INT32_MIN}, true,
       "SCRIPT ERROR: Invalid Party ID: -2147483648"},
      {"132 an active party", {op::party_is_active, 1}, true, ""},
      {"132 a party not in use fails silently", {op::party_is_active, 5}, false, ""},
      {"132 id -1 fails silently", {op::party_is_active, -1}, false, ""},
  };
  for (const ConditionCase& c : kWaitRows) {
    EXPECT_EQ(runCondition(c.statement), c.want) << c.name;
    EXPECT_EQ(console_, c.message) << c.name;
  }
  // The flags are assigned one at a time, not combined, so each is shown to make the party
  // inactive by itself.
  for (uint64_t flag : {party_flag::kDisabled, party_flag::kInactive, party_flag::kUnseen}) {
    party(1).flags = flag;
    EXPECT_FALSE(runCondition({op::party_is_active, 1})) << flag;
  }
  // The assignment also drops the last flag of the loop. It shows that other flags leave the party
  // active.
  party(1).flags = party_flag::kShip | party_flag::kLimitsApply;
  EXPECT_TRUE(runCondition({op::party_is_active, 1}));
}

TEST_F(PartyTroopConditions, PartyEndBattleEndsItsMapEvent) {
  // The event joins parties 1 and 2. The cases that must leave it alone run first, since the final
  // call ends it for good.
  const int32_t slot = game_.createMapEvent(Vector2{0.0f, 0.0f}, 1, 2);
  ASSERT_EQ(party(1).mapEvent, slot);
  // A party in no map event: nothing happens.
  EXPECT_TRUE(runCondition({op::party_end_battle, 0}));
  EXPECT_EQ(game_.mapEvents.recordAt(slot).state, PooledRecord::kUsed);
  EXPECT_TRUE(runCondition({op::party_end_battle, 8}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Party ID: 8");
  // Ending the battle through party 2 has to release party 1 as well, so both are checked along
  // with the record itself.
  EXPECT_TRUE(runCondition({op::party_end_battle, 2}));
  EXPECT_EQ(console_, "");
  EXPECT_NE(game_.mapEvents.recordAt(slot).state, PooledRecord::kUsed);
  EXPECT_FALSE(party(1).inMapEvent());
  EXPECT_FALSE(party(2).inMapEvent());
}

TEST_F(PartyTroopConditions, TroopsAndItems) {
  Troop& player = game_.troops[kPlayer];
  player.inventory[4].reset(2);
  // The player troop is a hero without the inventory skill: 30 slots count.
  ASSERT_EQ(player.inventoryCapacity(), 30);
  player.inventory[30].reset(3);
  // Kind 3 lies only in places the search must skip, slot 30 and the equipment, so a true answer
  // would show that one of them was read.
  player.equipment[0].reset(3);
  Troop& rider = game_.troops[kRider];
  rider.equipment[2].reset(1);
  rider.equipment[8].reset(2);
  // Each guarantee flag goes to a different troop, so the rider and the footman serve as each
  // other's counterexample in 153 and 154.
  rider.flags |= troop_flag::kGuaranteeHorse;
  game_.troops[kFootman].flags |= troop_flag::kGuaranteeRanged;
  // A refused troop id makes these conditions false after the message, the opposite of a refused
  // party id in 101, 107, 130 and 131. The rows with kind -1 keep empty places from matching as if
  // they held an item.
  const ConditionCase kHoldRows[] = {
      {"110 member troop", {op::main_party_has_troop, kFootman}, true, ""},
      {"110 held only as prisoners", {op::main_party_has_troop, kArcher}, true, ""},
      {"110 not in the main party", {op::main_party_has_troop, kRider}, false, ""},
      {"110 an empty troop id", {op::main_party_has_troop, -1}, false, ""},
      {"150 inventory slot 4", {op::player_has_item, 2}, true, ""},
      {"150 ignores slot 30 and the equipment", {op::player_has_item, 3}, false, ""},
      {"150 kind -1 is no item", {op::player_has_item, -1}, false, ""},
      {"151 equipped", {op::troop_has_item_equipped, kRider, 1}, true, ""},
      {"151 the horse slot counts", {op::troop_has_item_equipped, kRider, 2}, true, ""},
      {"151 not equipped", {op::troop_has_item_equipped, kRider, 3}, false, ""},
      {"151 kind -1 is no item", {op::troop_has_item_equipped, kFootman, -1}, false, ""},
      {"151 invalid troop fails", {op::troop_has_item_equipped, 5, 1}, false, "SCRIPT ERROR: Invalid Troop ID: 5"},
      {"152 a horse in slot 8", {op::troop_is_mounted, kRider}, true, ""},
      {"152 an empty horse slot", {op::troop_is_mounted, kHero}, false, ""},
      {"152 invalid troop fails", {op::troop_is_mounted, -1}, false, "SCRIPT ERROR: Invalid Troop ID: -1"},
      {"153 guarantee ranged", {op::troop_is_guarantee_ranged, kFootman}, true, ""},
      {"153 without it", {op::troop_is_guarantee_ranged, kRider}, false, ""},
      {"153 invalid troop fails", {op::troop_is_guarantee_ranged, 5}, false, "SCRIPT ERROR: Invalid Troop ID: 5"},
      {"154 guarantee horse", {op::troop_is_guarantee_horse, kRider}, true, ""},
      {"154 without it", {op::troop_is_guarantee_horse, kFootman}, false, ""},
      {"154 invalid troop fails", {op::troop_is_guarantee_horse, 5}, false, "SCRIPT ERROR: Invalid Troop ID: 5"},
  };
  for (const ConditionCase& c : kHoldRows) {
    EXPECT_EQ(runCondition(c.statement), c.want) << c.name;
    EXPECT_EQ(console_, c.message) << c.name;
  }
  // Negated, a refused troop holds.
  EXPECT_TRUE(runCondition({H::neg(op::troop_is_mounted), 5}));
}

TEST_F(PartyTroopConditions, QuestStatusAndFixedAnswers) {
  // Three bits are set at once, so each check has to test its own bit and not compare the whole
  // status.
  game_.quests[1].status = Quest::kActive | Quest::kSucceeded | Quest::kConcluded;
  // The expected answers for quest 0, whose status is still untouched, and for quest 1 with its
  // three bits.
  struct QuestStatusRow {
    int32_t opcode;
    bool quest0;
    bool quest1;
  };
  const QuestStatusRow kQuestRows[] = {
      {op::check_quest_active, false, true},     {op::check_quest_finished, false, false},
      {op::check_quest_succeeded, false, true},  {op::check_quest_failed, false, false},
      {op::check_quest_concluded, false, true},
  };
  for (const QuestStatusRow& r : kQuestRows) {
    EXPECT_EQ(runCondition({r.opcode, 0}), r.quest0) << r.opcode;
    EXPECT_EQ(runCondition({r.opcode, 1}), r.quest1) << r.opcode;
    // Quest 2 is one past the last. Like a refused party id, it gives the message and leaves the
    // condition true.
    EXPECT_TRUE(runCondition({r.opcode, 2})) << r.opcode;
    EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Quest ID: 2") << r.opcode;
  }
  // These are the two bits the rows above saw only as unset, so after this each of the five checks
  // has answered both true and false.
  game_.quests[0].status = Quest::kCompleted | Quest::kFailed;
  EXPECT_TRUE(runCondition({op::check_quest_finished, 0}));
  EXPECT_TRUE(runCondition({op::check_quest_failed, 0}));

  EXPECT_FALSE(runCondition({op::is_trial_version}));
  // Both values are set explicitly, so the result does not depend on the flag's state before the
  // test.
  bEditMode = false;
  EXPECT_FALSE(runCondition({op::is_edit_mode_enabled}));
  bEditMode = true;
  EXPECT_TRUE(runCondition({op::is_edit_mode_enabled}));
}

TEST_F(PartyTroopConditions, NoGame) {
  gGame = nullptr;
  // Every id is refused without a game; the room and holding tests fail.
  EXPECT_FALSE(runCondition({op::troops_can_join, 1}));
  EXPECT_FALSE(runCondition({op::party_can_join}));
  EXPECT_FALSE(runCondition({op::main_party_has_troop, 0}));
  EXPECT_FALSE(runCondition({op::player_has_item, 0}));
  EXPECT_FALSE(runCondition({op::party_is_active, 0}));
  // This one passes because it takes the path of an invalid party id: message first, then true.
  // Party 0 exists in game_, but without gGame it cannot be found.
  EXPECT_TRUE(runCondition({op::hero_can_join, 0}));
  EXPECT_EQ(console_, "SCRIPT ERROR: Invalid Party ID: 0");
  // The pointer is put back before the fixture is torn down.
  gGame = &game_;
}

TEST_F(PartyTroopConditions, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  // The number equals the operations run above: 7 for room and fitting, 1 for troops held, 3 for
  // waiting and active parties, 1 that ends a battle, 5 for items and guarantees, 5 for quests and
  // 2 fixed answers.
  EXPECT_EQ(H::sweepFamily("party, troop and quest conditions"), 24);
}

}  // namespace
