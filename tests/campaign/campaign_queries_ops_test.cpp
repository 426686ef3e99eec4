// The troop, party and faction queries and the conversation, encounter,
// quest, calendar and random pick operations: one table per group of rows,
// the edge cases of rounding, the two-pass random party of a template and
// hostile operands.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/conversation.h"
#include "module/faction.h"
#include "module/item_kind.h"
#include "module/party_template.h"
#include "module/quest.h"
#include "module/skill.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;
using campaign_test::kArcher;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::kPlayer;
using campaign_test::kRider;

// Adds script-facing state to the base fixture's game. This destructor runs before the base one,
// so the game is still in place while the globals changed here are put back. Those globals outlive
// a test, which is why each one filled by a test needs a reset here or in the constructor.
class CampaignQueryOps : public campaign_test::CampaignTest {
 protected:
  CampaignQueryOps() {
    // The base constructor has already made the five troops. Their slots are emptied so that item
    // counts and free slot counts depend only on what a test puts in.
    for (Troop& t : game_.troops) {
      t.attributes = {15, 9, 8, 7};
      t.hitPoints = 50.0f;
      for (ItemSlot& s : t.inventory) s = ItemSlot();
      for (ItemSlot& s : t.equipment) s = ItemSlot();
    }
    // The sizes set the bounds that the hostile operand rows probe: with 3 factions, 4 quests and
    // 3 templates, the ids 3, 4 and 3 are the first invalid ones. Each faction needs one relation
    // per faction, hence the 3 zeros.
    game_.factions.resize(3);
    for (Faction& fa : game_.factions) fa.relations.assign(3, 0.0f);
    game_.quests.resize(4);
    gPartyTemplates.resize(3);
    gConversation.partnerTroop = 0;
    gConversation.speakerOverrideTroop = -1;
    // The clock is a global that the calendar test overwrites, so its value is kept for the
    // destructor.
    savedCampaignClock_ = gGameClocks[kCampaignClock];
  }
  ~CampaignQueryOps() override {
    gGameClocks[kCampaignClock] = savedCampaignClock_;
    gPartyTemplates.clear();
    gItemKinds.clear();
    gConversation.partnerTroop = 0;
  }
  // Runs the statements; returns the first console line.
  std::string runQueryOps(std::initializer_list<std::vector<int64_t>> statements, bool wantTrue = true) {
    // Each call gets its own harness. The result is checked here, so a caller has to pass wantTrue
    // as false when its script should fail; the console text is left for the caller to compare.
    H h;
    installCampaignOperationFamilies();
    EXPECT_EQ(h.runText(H::text(statements)), wantTrue);
    // Without a newline, find gives npos and substr returns the whole text, so a silent script
    // yields an empty string.
    return h.console().substr(0, h.console().find('\n'));
  }
  // Returns the id rather than the party, since statements take ids. The id is worked out as one
  // below the next new id, which holds only while nothing else allocates between newParty and the
  // return.
  int32_t partyOf(int32_t templateId, int32_t faction = 0) {
    Party& p = newParty();
    p.templateId = templateId;
    p.faction = faction;
    return game_.parties.nextNewId() - 1;
  }
  // Sets the time since the calendar's stamp, with 100000 units to the hour: 3050000 is 30.5
  // hours. Clock and stamp share a large base so that an operation reading the raw clock gives
  // another answer: 10030.5 hours is 22.5 o'clock, while 30.5 hours is 6.5.
  void setCampaignHours(int64_t hundredThousandths) {
    gGameClocks[kCampaignClock] = 1000000000 + hundredThousandths;
    game_.calendarTimer.stamp = 1000000000;
  }
  int64_t savedCampaignClock_ = 0;
};

struct CampaignQueryCase {
  const char* name;
  // The operation code followed by its operands; the destination register comes first among them
  // where the operation stores a value.
  std::vector<int64_t> statement;
  // The value register 1 holds after the statement (55 when nothing is stored).
  int64_t want;
};

// Runs every row as a one-statement script in a harness of its own. A row passes only if the
// script succeeds, the console stays empty and register 1 holds the wanted value, so operations
// that store -1 or nothing must still count as successful here.
void expectCampaignQueryRows(CampaignQueryOps* fixture, std::initializer_list<CampaignQueryCase> rows) {
  for (const CampaignQueryCase& c : rows) {
    H h;
    installCampaignOperationFamilies();
    // Written after the harness is built and the families are installed, so that neither can
    // disturb it. A row that wants 55 proves that the statement left the register alone, so 55
    // should not be used as a real result.
    gRegisters[1] = 55;
    EXPECT_TRUE(h.runText(H::text({c.statement}))) << c.name;
    EXPECT_EQ(gRegisters[1], c.want) << c.name;
    EXPECT_EQ(h.console(), "") << c.name;
  }
  (void)fixture;
}

TEST_F(CampaignQueryOps, TroopGetters) {
  Troop& hero = game_.troops[kHero];
  hero.gold = 1234;
  hero.level = 17;
  hero.faction = 2;
  // The fractions show that proficiencies are cut, not rounded: 87.9 gives 87 and 999.99 gives
  // 999, where rounding would give 88 and 1000. There are seven entries, so index 7 is the first
  // that stores nothing.
  hero.proficiencies = {87.9f, 0.5f, 999.99f, 0, 0, 0, 42.0f};
  hero.setSkillLevel(skill_role::kInventory, 0);  // capacity 30
  for (int32_t i = 0; i < 10; ++i) hero.inventory[static_cast<size_t>(i)].reset(1);
  // Slot 40 lies beyond the capacity of 30, so it must not lower the free count: 30 less the ten
  // filled slots leaves 20.
  hero.inventory[40].reset(1);
  hero.equipment[3].reset(1);
  // 37.5 of 50 is 75 percent, and 37 as an absolute value with the fraction dropped.
  game_.troops[kFootman].hitPoints = 37.5f;
  game_.troops[kRider].hitPoints = 0.0f;
  gItemKinds.resize(3);
  const auto r1 = H::reg(1);
  // Indices just outside a table, such as attributes -1 and 4, store nothing and report no error.
  // The switch of the health query is tested with 1 << 33 because its low 32 bits are all zero:
  // narrowed to 32 bits it would select the percent form and give 75 instead of 37.
  expectCampaignQueryRows(this, {
                            {"gold", {op::store_troop_gold, r1, kHero}, 1234},
                            {"level", {op::store_character_level, r1, kHero}, 17},
                            {"faction", {op::store_troop_faction, r1, kHero}, 2},
                            {"attribute 0", {op::store_attribute_level, r1, kHero, 0}, 15},
                            {"attribute 3", {op::store_attribute_level, r1, kHero, 3}, 7},
                            {"attribute 4: nothing", {op::store_attribute_level, r1, kHero, 4}, 55},
                            {"attribute -1: nothing", {op::store_attribute_level, r1, kHero, -1}, 55},
                            {"proficiency 0 truncated", {op::store_proficiency_level, r1, kHero, 0}, 87},
                            {"proficiency 2", {op::store_proficiency_level, r1, kHero, 2}, 999},
                            {"proficiency 6", {op::store_proficiency_level, r1, kHero, 6}, 42},
                            {"proficiency 7: nothing", {op::store_proficiency_level, r1, kHero, 7}, 55},
                            {"health at full, percent", {op::store_troop_health, r1, kHero, 0}, 100},
                            {"37.5 of 50, percent", {op::store_troop_health, r1, kFootman, 0}, 75},
                            {"37.5 of 50, absolute", {op::store_troop_health, r1, kFootman, 1}, 37},
                            {"absolute by a 64-bit switch", {op::store_troop_health, r1, kFootman, int64_t{1} << 33}, 37},
                            {"no hit points", {op::store_troop_health, r1, kRider, 0}, 0},
                            {"item in inventory and equipment counted twice",
                             {op::store_item_kind_count, r1, 1, kHero},
                             11},
                            {"free slots below the capacity only", {op::store_free_inventory_capacity, r1, kHero}, 20},
                            {"free slots of a regular troop", {op::store_free_inventory_capacity, r1, kFootman}, 90},
                            {"join cost of a regular", {op::store_troop_join_cost, r1, kFootman}, 5 * 25 + 2},
                        });
}

TEST_F(CampaignQueryOps, PartyGetters) {
  const int32_t main = partyOf(0, 1);
  // The queries without a party operand, such as the wounded and regular prisoner counts, read
  // this party.
  game_.mainPartyId = main;
  Party& m = *game_.party(main);
  game_.troops[kHero].hitPoints = 45.0f;  // 5 missing: ceil(0.75) = 1
  // The arguments after the troop are the count, the stack flags and the wounded. The members add
  // up to 1 + 6 + 3 = 10 and the prisoners to 4 + 1 + 2 = 7, which makes a size of 17. The player
  // troop carries the same 0x10 flag as the hero, so the regular prisoners are only 4 + 2 = 6.
  m.addTroops(kHero, 1, 0, 0, true);
  m.addTroops(kFootman, 6, 0, 2, true);
  m.addTroops(kRider, 3, 0, 1, true);
  m.addTroops(kFootman, 4, PartyStack::kPrisoner, 0, true);
  m.addTroops(kPlayer, 1, PartyStack::kPrisoner, 0, true);
  m.addTroops(kArcher, 2, PartyStack::kPrisoner, 0, true);
  const int32_t other = partyOf(2, 2);
  Party& o = *game_.party(other);
  // The square root of 9 + 16 + 144 is 13; leaving out the height would give 5.
  o.position = {3.0f, 4.0f, 12.0f, 0.0f};
  m.position = {0.0f, 0.0f, 0.0f, 0.0f};
  // The default and current orders get different values, so a query that reads the wrong pair
  // fails. The plain behaviour and object queries read the default fields, and the "current" ones
  // read the others.
  o.defaultBehaviour = 4;
  o.defaultObject = main;
  o.defaultTargetPosition = {7.5f, -2.25f};
  o.behaviour = 6;
  o.object = 11;
  // Three different numbers tie each counter query to its own entry. They are set by hand and have
  // nothing to do with the parties this test makes.
  gPartyTemplates[2].counters = {5, 3, 1};
  const auto r1 = H::reg(1);
  expectCampaignQueryRows(this, {
                            {"free stacks: 10", {op::store_free_stack_count, r1}, 10},
                            {"free prisoner stacks: 10 with operands", {op::store_free_prisoner_stack_count, r1, 99, -4}, 10},
                            {"party size", {op::store_party_size, r1, main}, 17},
                            {"members", {op::store_party_size_wo_prisoners, r1, main}, 10},
                            {"footmen as members and prisoners", {op::store_troop_kind_count, r1, kFootman}, 10},
                            {"a troop no stack holds", {op::store_troop_kind_count, r1, 77}, 0},
                            {"regular prisoners: the hero prisoner skipped", {op::store_num_regular_prisoners, r1}, 6},
                            {"footmen as members", {op::store_troop_count_companions, r1, kFootman, main}, 6},
                            {"footmen as prisoners", {op::store_troop_count_prisoners, r1, kFootman, main}, 4},
                            {"wounded: hero 1 + 2 + 1", {op::store_main_party_wounded, r1}, 4},
                            {"faction of party", {op::store_faction_of_party, r1, other}, 2},
                            {"distance over x, y, height", {op::store_distance_to_party_from_party, r1, main, other}, 13},
                            {"ai behaviour", {op::get_party_ai_behavior, r1, other}, 4},
                            {"ai object", {op::get_party_ai_object, r1, other}, main},
                            {"current behaviour", {op::get_party_ai_current_behavior, r1, other}, 6},
                            {"current object", {op::get_party_ai_current_object, r1, other}, 11},
                            {"parties created", {op::store_num_parties_created, r1, 2}, 5},
                            {"parties removed", {op::store_num_parties_destroyed, r1, 2}, 3},
                            {"parties counted at events", {op::store_num_parties_destroyed_by_player, r1, 2}, 1},
                        });
  // The register starts with another origin and an altered rotation, so the operation has to write
  // the full frame, including a height of 0 in place of 3, to match the wanted one.
  gPositionRegisters[4] = frameAt(1.0f, 2.0f, 3.0f);
  gPositionRegisters[4].rot.s.x = 0.0f;
  EXPECT_EQ(runQueryOps({{op::party_get_ai_target_position, 4, other}}), "");
  Position want = frameAt(7.5f, -2.25f, 0.0f);
  EXPECT_TRUE(gPositionRegisters[4].equals(want));
}

// Stacks that scripts filled to the largest count: the sums over the main
// party's stacks saturate there instead of wrapping negative.
TEST_F(CampaignQueryOps, MainPartySumsSaturate) {
  constexpr int64_t kFull = INT32_MAX;
  const int32_t main = partyOf(0);
  game_.mainPartyId = main;
  Party& m = *game_.party(main);
  // Each query below adds two stacks of 2147483647. The true sum is 4294967294, which would wrap
  // to -2 in 32 bits; the wanted result is the 32-bit maximum, even though a register could hold
  // more.
  m.addTroops(kFootman, INT32_MAX, 0, INT32_MAX, true);
  m.addTroops(kRider, INT32_MAX, 0, INT32_MAX, true);
  m.addTroops(kFootman, INT32_MAX, PartyStack::kPrisoner, 0, true);
  m.addTroops(kArcher, INT32_MAX, PartyStack::kPrisoner, 0, true);
  const auto r1 = H::reg(1);
  expectCampaignQueryRows(this, {
                            {"footmen as members and prisoners", {op::store_troop_kind_count, r1, kFootman}, kFull},
                            {"two full regular prisoner stacks", {op::store_num_regular_prisoners, r1}, kFull},
                            {"two fully wounded member stacks", {op::store_main_party_wounded, r1}, kFull},
                        });
}

TEST_F(CampaignQueryOps, DistanceRoundsHalfDown) {
  const int32_t a = partyOf(0);
  const int32_t b = partyOf(0);
  // A half goes down, so 2.5 gives 2, but anything above it goes up, so 2.5001 gives 3, which also
  // rules out plain truncation.
  const struct {
    float x;
    int64_t want;
  } kDistanceRows[] = {{2.5f, 2}, {2.5001f, 3}, {0.4f, 0}};
  for (const auto& c : kDistanceRows) {
    // Only the second party moves. The x value is the whole distance because the first party stays
    // where its reset put it, at the origin.
    game_.party(b)->position = {c.x, 0.0f, 0.0f, 0.0f};
    runQueryOps({{op::store_distance_to_party_from_party, H::reg(1), a, b}});
    EXPECT_EQ(gRegisters[1], c.want) << c.x;
  }
}

TEST_F(CampaignQueryOps, PartiesOfATemplate) {
  // With no party of the template, this pick stores -1 and also fails the statement, hence the
  // false. The range picks tested further down store -1 but succeed.
  EXPECT_EQ(runQueryOps({{op::store_random_party_of_template, H::reg(1), 1}}, false), "");
  EXPECT_EQ(gRegisters[1], -1);
  runQueryOps({{op::store_num_parties_of_template, H::reg(1), 1}});
  EXPECT_EQ(gRegisters[1], 0);
  // Parties of templates 0 and 2 stand on either side of the wanted one, so a pick that ignored
  // the template could return them.
  partyOf(0);
  const int32_t only = partyOf(1);
  partyOf(2);
  runQueryOps({{op::store_random_party_of_template, H::reg(1), 1}});
  EXPECT_EQ(gRegisters[1], only);
  const int32_t second = partyOf(1);
  // Three parties of template 1 have been made, but the removed one must vanish from both the
  // count, which is 2, and the draws below.
  const int32_t removed = partyOf(1);
  game_.removeParty(removed);
  game_.purgeRemovedParties();
  // Template 999 does not exist, yet counting its parties gives 0 and the statement succeeds.
  runQueryOps({{op::store_num_parties_of_template, H::reg(1), 1}, {op::store_num_parties_of_template, H::reg(2), 999}});
  EXPECT_EQ(gRegisters[1], 2);
  EXPECT_EQ(gRegisters[2], 0);
  bool sawOnly = false;
  bool sawSecond = false;
  // With two equally likely parties, the chance that 64 draws miss one of them is 2 in 2^64, so
  // the check that both appear will not fail by bad luck in practice.
  for (int32_t i = 0; i < 64; ++i) {
    runQueryOps({{op::store_random_party_of_template, H::reg(1), 1}});
    EXPECT_TRUE(gRegisters[1] == only || gRegisters[1] == second) << gRegisters[1];
    sawOnly = sawOnly || gRegisters[1] == only;
    sawSecond = sawSecond || gRegisters[1] == second;
  }
  EXPECT_TRUE(sawOnly && sawSecond);
}

TEST_F(CampaignQueryOps, ConversationAndEncounterValues) {
  game_.troops[kRider].faction = 2;
  // Quests 0, 2 and 3 are all active and given by the rider. Quest 3 has the highest index but
  // lacks the flag, so the partner's quest must come out as 2, not 3 or 0.
  game_.quests[0].status = Quest::kActive;
  game_.quests[0].flags = Quest::kRepeatable;
  game_.quests[0].giver = kRider;
  game_.quests[2].status = Quest::kActive;
  game_.quests[2].flags = Quest::kRepeatable;
  game_.quests[2].giver = kRider;
  game_.quests[3].status = Quest::kActive;  // not flagged
  game_.quests[3].giver = kRider;
  // Different values show which entry each query reads: the troop query the first, the item query
  // the second and the number query the third.
  game_.quests[1].storedValues = {4, 5, 6};
  const auto r1 = H::reg(1);
  expectCampaignQueryRows(this, {
                            {"encountered party before any encounter", {op::store_encountered_party, r1}, -100000},
                            {"second encountered party", {op::store_encountered_party2, r1}, -100000},
                            {"partner troop at start", {op::store_conversation_troop, r1}, 0},
                            {"quest of partner 0: none", {op::store_partner_quest, r1}, -1},
                            {"third stored value", {op::store_quest_number, r1, 1}, 6},
                            {"second stored value", {op::store_quest_item, r1, 1}, 5},
                            {"first stored value", {op::store_quest_troop, r1, 1}, 4},
                        });
  // The same queries are repeated with the rider as partner, because the partner decides both the
  // faction and whose quests are searched.
  gConversation.partnerTroop = kRider;
  expectCampaignQueryRows(this, {
                            {"partner faction", {op::store_partner_faction, r1}, 2},
                            {"the higher of two flagged quests", {op::store_partner_quest, r1}, 2},
                        });
  const int32_t p = partyOf(0);
  // The encountered party is set and read back within one script, so the query must see the new
  // value at once.
  EXPECT_EQ(runQueryOps({{op::set_encountered_party, p}, {op::store_encountered_party, H::reg(1)},
                         {op::set_conversation_speaker_troop, kHero}}),
            "");
  EXPECT_EQ(gRegisters[1], p);
  EXPECT_EQ(gConversation.speakerOverrideTroop, kHero);
}

TEST_F(CampaignQueryOps, CalendarAt30AndAHalfHours) {
  setCampaignHours(3050000);
  // The passed hours and days are filled in by hand to agree with 30.5 hours: 30 whole hours and 1
  // whole day.
  game_.hoursPassed = 30;
  game_.daysPassed = 1;
  const auto r1 = H::reg(1);
  expectCampaignQueryRows(this, {
                            {"hour of day", {op::store_time_of_day, r1}, 6},
                            {"hours", {op::store_current_hours, r1}, 30},
                            {"days", {op::store_current_day, r1}, 1},
                        });
  // The day limits are global settings, so they are kept and put back at the end. The checks
  // between are non-fatal, so a failing row does not skip the restore.
  const float start = fDayStartHour;
  const float end = fDayEndHour;
  // The hour is the clock divided by 100000, modulo 24: 4400000 is hour 44, or 20 o'clock, which
  // is already night, while 4399000 is 19.99 and still day. 2400000 wraps to 0, which is before
  // the day starts.
  const struct {
    float dayStart, dayEnd;
    int64_t hundredThousandths;
    bool night;
  } kNightRows[] = {
      {6.0f, 20.0f, 3050000, false},   // 6.5 o'clock
      {7.0f, 20.0f, 3050000, true},    // before the day starts
      {6.0f, 20.0f, 4400000, true},    // 20 o'clock: the end is excluded
      {6.0f, 20.0f, 4399000, false},   // 19.99
      {6.0f, 20.0f, 2400000, true},    // midnight
  };
  for (const auto& c : kNightRows) {
    fDayStartHour = c.dayStart;
    fDayEndHour = c.dayEnd;
    // No base is added here, although the calendar's stamp still holds it: the night check reads
    // the clock itself, unlike the hour of day query above.
    gGameClocks[kCampaignClock] = c.hundredThousandths;
    EXPECT_EQ(runQueryOps({{op::is_currently_night}}, c.night), "") << c.hundredThousandths;
  }
  fDayStartHour = start;
  fDayEndHour = end;
}

TEST_F(CampaignQueryOps, RandomPicksGiveUpWithMinusOne) {
  const int32_t p = partyOf(0);
  const auto r1 = H::reg(1);
  // Ranges exclude their end, so p to p is empty and p to p + 1 holds one party. The reversed
  // range uses the two extremes because their difference does not fit in 32 bits. The archer has
  // no upgrade, so raising it gives back the archer itself.
  expectCampaignQueryRows(this, {
                            {"empty quest range", {op::store_random_quest_in_range, r1, 2, 2}, -1},
                            {"reversed quest range", {op::store_random_quest_in_range, r1, 3, 0}, -1},
                            {"no free quest", {op::store_random_quest_in_range, r1, 0, 4}, -1},
                            {"empty party range", {op::store_random_party_in_range, r1, p, p}, -1},
                            {"reversed party range", {op::store_random_party_in_range, r1, INT32_MAX, INT32_MIN}, -1},
                            {"the one party of the range", {op::store_random_party_in_range, r1, p, p + 1}, p},
                            {"no horse without item kinds", {op::store_random_horse, r1}, -1},
                            {"no equipment", {op::store_random_equipment, r1}, -1},
                            {"no armour", {op::store_random_armor, r1}, -1},
                            {"a troop without upgrade", {op::store_random_troop_to_raise, r1, kArcher}, kArcher},
                        });
  // Quest 3 becomes the only flagged quest and is not active, so the range that gave -1 above now
  // has exactly one candidate.
  game_.quests[3].flags = Quest::kRepeatable;
  runQueryOps({{op::store_random_quest_in_range, H::reg(1), 0, 4}});
  EXPECT_EQ(gRegisters[1], 3);
  // A single party: both registers hold it after all the draws of the second.
  runQueryOps({{op::store_two_random_parties_in_range, p, p + 1}});
  EXPECT_EQ(gRegisters[0], p);
  EXPECT_EQ(gRegisters[1], p);
  // A wide range that holds one party: the second party's draws share one
  // budget, so the statement ends with the party or -1 as the second.
  runQueryOps({{op::store_two_random_parties_in_range, 0, 1000}});
  // The first pick must find the single party among 1000 ids on every run; only the second may
  // come up empty.
  EXPECT_EQ(gRegisters[0], p);
  EXPECT_TRUE(gRegisters[1] == p || gRegisters[1] == -1) << gRegisters[1];
  runQueryOps({{op::store_two_random_parties_in_range, 5, 1}});
  EXPECT_EQ(gRegisters[0], -1);
  EXPECT_EQ(gRegisters[1], -1);
  // Item kinds of which none qualifies.
  gItemKinds.resize(50);
  runQueryOps({{op::store_random_horse, H::reg(1)}});
  EXPECT_EQ(gRegisters[1], -1);
}

TEST_F(CampaignQueryOps, HostileOperandsOnlyReportScriptErrors) {
  // Ids are cut to their low 32 bits before the check, as the messages show: INT64_MAX is reported
  // as -1 and INT64_MIN as 0. Other rows use the first id past the end of a table, such as troop 5
  // of five. When both parties are invalid, the first one is named.
  const struct {
    std::vector<int64_t> statement;
    const char* message;
  } kQueryHostileRows[] = {
      {{op::store_troop_gold, H::reg(1), 5}, "Invalid Troop ID: 5"},
      {{op::store_troop_health, H::reg(1), INT64_MAX, 0}, "Invalid Troop ID: -1"},
      {{op::store_skill_level, H::reg(1), 0, INT32_MIN}, "Invalid Troop ID: -2147483648"},
      {{op::store_party_size, H::reg(1), 0}, "Invalid Party ID: 0"},
      {{op::store_troop_count_prisoners, H::reg(1), 0, -1}, "Invalid Party ID: -1"},
      {{op::store_distance_to_party_from_party, H::reg(1), 3, 4}, "Invalid Party ID: 3"},
      {{op::party_get_ai_target_position, 128, 0}, "Invalid Register ID: 128"},
      {{op::store_num_parties_created, H::reg(1), 3}, "Invalid Party Template ID: 3"},
      {{op::store_relation, H::reg(1), 0, 3}, "Invalid Faction ID: 3"},
      {{op::store_quest_number, H::reg(1), 4}, "Invalid Quest ID: 4"},
      {{op::set_encountered_party, INT64_MIN}, "Invalid Party ID: 0"},
      {{op::set_conversation_speaker_troop, -7}, "Invalid Troop ID: -7"},
  };
  for (const auto& c : kQueryHostileRows) {
    // Register 1 gets 55 within the same script, so the next check shows that the failing
    // statement stored nothing. The script as a whole must still succeed: a bad operand is
    // reported on the console and does not make the run false.
    EXPECT_EQ(runQueryOps({{op::assign, H::reg(1), 55}, c.statement}), std::string("SCRIPT ERROR: ") + c.message);
    EXPECT_EQ(gRegisters[1], 55) << c.message;
  }
  // The setters must also leave their targets alone after a bad id, so both still hold their
  // starting values.
  EXPECT_EQ(game_.encounterPartyIds[0], -100000);
  EXPECT_EQ(gConversation.speakerOverrideTroop, -1);
}

TEST_F(CampaignQueryOps, SweepQueryAndCalendarFamilies) {
  // Two parties are made first so that the sweeps do not run over an empty pool.
  partyOf(0);
  partyOf(1);
  // No harness object is built in this test, so the families are installed directly before the
  // static sweep calls.
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("troop, party and faction queries"), 32);
  EXPECT_EQ(H::sweepFamily("conversation, quests and calendar"), 22);
}

}  // namespace
