// Experience, upgrades, casualties, troop sharing, encounters and the battle
// advantage of the campaign's parties.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "campaign/campaign_world_fixture.h"
#include "campaign/troop_rules.h"
#include "module/faction.h"
#include "platform/process.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "settings/config.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

// Runs the campaign's battle rules on small parties built with addParty, then reads the result
// back from party stacks, troop records and battle records. Experience, level and hit points
// belong to the shared records in game_.troops, not to a party, so table tests that change them
// reset them for each row. The balance settings are globals that outlive a test; the destructor
// puts back those changed here. Casualties are drawn at random, so those tests either seed the
// generator or check only what holds for practically any draw. A battle is reached by its slot,
// which createMapEvent returns and each side keeps in mapEvent.
class PartyBattlesTest : public CampaignWorldTest {
 protected:
  PartyBattlesTest() {
    // The tests that need a main party set this id themselves; the encounters between AI parties
    // rely on neither side being the main one.
    game_.mainPartyId = 1000;
    // Level 1 with no experience is the base for the worked numbers below, such as the upgrade
    // cost of 38 and the one-in-five chance of a fall.
    for (Troop& t : game_.troops) {
      t.level = 1;
      t.experience = 0;
    }
  }
  ~PartyBattlesTest() override {
    // The wound threshold goes back to the value read at construction, the other settings to fixed
    // values. The points test depends on this: it never sets the boundary multiplier and counts on
    // 1.
    fHeroWoundedThreshold = heroThreshold_;
    fLevelBoundaryMultiplier = 1.0f;
    fWeaponPointsPerLevel = 10.0f;
    fSkillPointsPerLevel = 1.0f;
    fAttributePointsPerLevel = 1.0f;
  }

  // Read when the member is initialised, before the constructor body or a test can change the
  // setting.
  const float heroThreshold_ = fHeroWoundedThreshold;

  struct BattleStack {
    int32_t troop;
    int32_t count;
    int32_t wounded;
    bool operator==(const BattleStack&) const = default;
  };
  // Copies the stacks in their order, so a comparison also checks which stack comes first. Only
  // troop, count and wounded are compared; flags and readyToUpgrade are left out.
  std::vector<BattleStack> membersOf(int32_t id) {
    std::vector<BattleStack> out;
    const Party& p = *game_.party(id);
    for (int32_t i = 0; i < p.stackCount; ++i) out.push_back({p.stack(i).troop, p.stack(i).count, p.stack(i).wounded});
    return out;
  }
};

// One call adds at most 29999 experience, and the level then climbs past every boundary reached,
// several at once if need be: 1360 takes a troop from level 1 straight to 3. Meeting a boundary
// exactly is enough, as 599 stays at level 1 and 600 gives level 2.
TEST_F(PartyBattlesTest, TroopExperienceRaisesTheLevelAtEachBoundary) {
  struct XpCase {
    const char* name;
    int32_t xp;
    float multiplier;
    int32_t experience;
    int32_t level;
  };
  const XpCase cases[] = {
      {"40000 adds 29999", 40000, 1.0f, 29999, 14},
      {"one short of the first boundary", 599, 1.0f, 599, 1},
      {"the first boundary", 600, 1.0f, 600, 2},
      {"the second boundary", 1360, 1.0f, 1360, 3},
      {"a negative amount adds nothing", -50, 1.0f, 0, 1},
      {"boundaries doubled", 2719, 2.0f, 2719, 2},
      {"boundaries doubled, reached", 2720, 2.0f, 2720, 3},
  };
  for (const XpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Troop& t = game_.troops[kFootman];
    t.level = 1;
    t.experience = 0;
    // The multiplier scales the totals needed. At 2, level 3 takes 2 x 1360 = 2720, so 2719 stops
    // at level 2, although it is well past 2 x 600 = 1200.
    fLevelBoundaryMultiplier = c.multiplier;
    game_.addTroopXp(kFootman, c.xp);
    EXPECT_EQ(t.experience, c.experience);
    EXPECT_EQ(t.level, c.level);
  }
}

// Points come for each level gained, not for each call. A rate of 1 or more is rounded to whole
// points a level, a half going to the even number (2.5 gives 2). A rate between 0 and 1 gives one
// point every nearest(1 / rate) levels, judged by the level before the rise: at 0.5, 3426
// experience lifts level 1 to 5, and leaving levels 2 and 4 brings the two points.
TEST_F(PartyBattlesTest, EachLevelBringsItsPoints) {
  struct PointsCase {
    float weapon;
    float skill;
    float attribute;
    int32_t xp;
    int32_t weaponPoints;
    int32_t skillPoints;
    int32_t attributePoints;
  };
  const PointsCase cases[] = {
      {10.0f, 1.0f, 1.0f, 1360, 20, 2, 2},   // two levels of the defaults
      {0.5f, 1.0f, 1.0f, 3426, 2, 4, 4},     // levels 1..4 before: 2 and 4 bring one
      {2.6f, 0.0f, -1.0f, 1360, 6, 0, 0},    // nearest(2.6) = 3 a level; none for 0 or less
      {0.3f, 2.5f, 1.0f, 4768, 1, 10, 5},    // every nearest(3.33) = 3 levels (level 3); 2.5 -> 2
  };
  for (const PointsCase& c : cases) {
    SCOPED_TRACE(c.xp);
    fWeaponPointsPerLevel = c.weapon;
    fSkillPointsPerLevel = c.skill;
    fAttributePointsPerLevel = c.attribute;
    Troop& t = game_.troops[kFootman];
    t.level = 1;
    t.experience = 0;
    // Points add up on the troop record, so without this a row would also count those of the rows
    // before it.
    t.freeWeaponPoints = t.freeSkillPoints = t.freeAttributePoints = 0;
    game_.addTroopXp(kFootman, c.xp);
    EXPECT_EQ(t.freeWeaponPoints, c.weaponPoints);
    EXPECT_EQ(t.freeSkillPoints, c.skillPoints);
    EXPECT_EQ(t.freeAttributePoints, c.attributePoints);
  }
}

TEST_F(PartyBattlesTest, UpgradeCostWageAndHooks) {
  EXPECT_EQ(upgradeXpCost(kFootman), 38);  // 1360 x 0.006 + 30
  game_.troops[kFootman].level = 10;
  EXPECT_EQ(upgradeXpCost(kFootman), 148);  // 19806 x 0.006 + 30
  // An id that names no troop gets a fixed cost instead of a lookup in the troop table.
  EXPECT_EQ(upgradeXpCost(-1), 1000);
  // Installed last, because from here on the script's result replaces the formula.
  gHookScripts[43] = h_.addScript("game_get_upgrade_xp", H::text({{op::set_trigger_result, 55}}));
  EXPECT_EQ(upgradeXpCost(kFootman), 55);
}

// The total is split by weight and each share then varies by up to a quarter either way. The
// player's 10 units of 10 make 100, so 75 to 125; the hero's 3 units make 30, so 22 to 37 in whole
// numbers.
TEST_F(PartyBattlesTest, SharedExperienceFollowsTheShares) {
  const int32_t id = addParty(2.5f, 2.5f, 0);
  Party& p = *game_.party(id);
  p.addTroops(kPlayer, 1, 0, 0, true);
  p.addTroops(kFootman, 10, 0, 0, true);
  p.addTroops(kHero, 1, 0, 0, true);
  // W = 10 (player) + 10 (regulars) + 3 (hero) = 23, so a unit of 10.
  game_.sharePartyXp(id, 230.0f);
  EXPECT_GE(game_.troops[kPlayer].experience, 75);
  EXPECT_LE(game_.troops[kPlayer].experience, 125);
  EXPECT_GE(game_.troops[kHero].experience, 22);
  EXPECT_LE(game_.troops[kHero].experience, 37);
  // 75..125 experience at 38 an upgrade.
  EXPECT_GE(p.stack(1).readyToUpgrade, 1);
  // Regulars turn their share into ready upgrades, whole ones only: 75 / 38 gives 1 and 125 / 38
  // gives 3.
  EXPECT_LE(p.stack(1).readyToUpgrade, 3);
}

// Healthy soldiers are upgraded before wounded ones. Of five footmen with four wounded, two
// upgrades take the one healthy man and one wounded, which leaves three footmen, all wounded. When
// the whole stack goes, it changes troop where it stands or merges into the stack already there.
TEST_F(PartyBattlesTest, UpgradesMoveReadyTroopsToTheirUpgrade) {
  game_.troops[kFootman].upgrade1 = kArcher;
  game_.troops[kFootman].upgrade2 = kRider;
  struct UpgradeCase {
    const char* name;
    int32_t path;
    int32_t ready;
    bool archersBefore;
    std::vector<BattleStack> after;
  };
  const UpgradeCase cases[] = {
      {"part of a stack to a new stack", 1, 2, false, {{kFootman, 3, 3}, {kArcher, 2, 1}}},
      {"the second path", 2, 2, false, {{kFootman, 3, 3}, {kRider, 2, 1}}},
      {"part of a stack to an existing one", 1, 2, true, {{kFootman, 3, 3}, {kArcher, 3, 1}}},
      {"a whole stack in place", 1, 5, false, {{kArcher, 5, 4}}},
      {"a whole stack into an existing one", 1, 5, true, {{kArcher, 6, 4}}},
      {"more ready than the stack holds", 1, 9, false, {{kArcher, 5, 4}}},
  };
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = addParty(2.5f, 2.5f, 0);
    Party& p = *game_.party(id);
    p.addTroops(kFootman, 5, 0, 4, true);
    if (c.archersBefore) p.addTroops(kArcher, 1, 0, 0, true);
    // The number ready may exceed the stack; 9 ready in a stack of 5 upgrades 5.
    p.stack(0).readyToUpgrade = c.ready;
    game_.upgradePartyTroops(id, c.path, 0);
    EXPECT_EQ(membersOf(id), c.after);
  }
}

TEST_F(PartyBattlesTest, CasualtiesWoundOrKillAndFillTheCasualtyParty) {
  const int32_t id = addParty(2.5f, 2.5f, 50);
  // These three footmen must be gone afterwards: the casualty party is emptied before it is
  // filled, or its count below would be 3 too high.
  const int32_t dead = addParty(7.5f, 7.5f, 3);
  platform::cSrand(5);
  game_.inflictGroupCasualties(id, 200, dead);
  const PartyStack& s = game_.party(id)->stack(0);
  const Party& d = *game_.party(dead);
  ASSERT_EQ(d.stackCount, 1);
  const int32_t killed = 50 - s.count;
  EXPECT_GT(killed + s.wounded, 0);
  // A wounded soldier stays in his own party's count and is also entered in the casualty party,
  // while a killed one is only in the latter. The casualty party therefore holds both kinds.
  EXPECT_EQ(d.stack(0).count, killed + s.wounded);
  EXPECT_EQ(d.stack(0).wounded, s.wounded);
  EXPECT_LE(s.wounded, s.count);
}

TEST_F(PartyBattlesTest, CasualtiesReachEveryPartyOfAGroupPastOnesWithoutHealthySoldiers) {
  // A group whose host and two of its parties have nobody healthy: only the
  // footmen of the third and fifth parties can fall, and 500 attempts take
  // all of them (at level 1 one attempt in five falls).
  game_.troops[kFootman].flags |= troop_flag::kNeverWounded;
  const int32_t host = addParty(2.5f, 2.5f, 4);
  game_.party(host)->stack(0).wounded = 4;
  const int32_t empty = addParty(3.5f, 2.5f, 0);
  const int32_t three = addParty(4.5f, 2.5f, 3);
  const int32_t hurt = addParty(5.5f, 2.5f, 2);
  game_.party(hurt)->stack(0).wounded = 2;
  const int32_t two = addParty(6.5f, 2.5f, 2);
  for (int32_t id : {empty, three, hurt, two}) game_.attachParty(id, host);
  platform::cSrand(3);
  game_.inflictGroupCasualties(host, 500, -1);
  EXPECT_EQ(membersOf(host), (std::vector<BattleStack>{{kFootman, 4, 4}}));
  EXPECT_EQ(membersOf(hurt), (std::vector<BattleStack>{{kFootman, 2, 2}}));
  // A stack whose soldiers have all died is still listed, with a count of 0; the casualty call
  // does not remove it.
  EXPECT_EQ(membersOf(three), (std::vector<BattleStack>{{kFootman, 0, 0}}));
  EXPECT_EQ(membersOf(two), (std::vector<BattleStack>{{kFootman, 0, 0}}));
}

TEST_F(PartyBattlesTest, AHeroInTwoPartiesOfAGroupIsWoundedOnceForBoth) {
  // The same hero stands in the host and in an attached party. His first
  // fall wounds him (50 -> min(50, 20) - 15 = 5); from then on he counts as
  // healthy in neither party, so no attempt can hit him again (a second
  // fall would take him to 0).
  fHeroWoundedThreshold = 20.0f;
  const int32_t host = addParty(2.5f, 2.5f, 0);
  const int32_t other = addParty(3.5f, 2.5f, 0);
  game_.party(host)->addTroops(kHero, 1, 0, 0, true);
  game_.party(other)->addTroops(kHero, 1, 0, 0, true);
  game_.attachParty(other, host);
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // The seed before left him at 5, which counts as wounded, and a wounded hero would not be hit
    // at all.
    game_.troops[kHero].hitPoints = 50.0f;
    platform::cSrand(seed);
    game_.inflictGroupCasualties(host, 500, -1);
    EXPECT_FLOAT_EQ(game_.troops[kHero].hitPoints, 5.0f) << seed;
  }
}

TEST_F(PartyBattlesTest, TroopsThatAreNeverWoundedOnlyDie) {
  game_.troops[kFootman].flags |= troop_flag::kNeverWounded;
  const int32_t id = addParty(2.5f, 2.5f, 40);
  // No seed is set here: 300 attempts at about one fall in five leave practically no chance that
  // all 40 survive, whatever the generator's state.
  game_.inflictGroupCasualties(id, 300, -1);
  EXPECT_EQ(game_.party(id)->stack(0).wounded, 0);
  EXPECT_LT(game_.party(id)->stack(0).count, 40);
}

// A main party that holds nobody but the player loses nothing, even in 500 attempts. A hero in
// another party can fall, but he is wounded through his hit points and never killed.
TEST_F(PartyBattlesTest, CasualtiesSpareTheLonePlayerAndWoundHeroes) {
  const int32_t main = addParty(2.5f, 2.5f, 0);
  game_.party(main)->addTroops(kPlayer, 1, 0, 0, true);
  game_.mainPartyId = main;
  game_.inflictGroupCasualties(main, 500, -1);
  EXPECT_FLOAT_EQ(game_.troops[kPlayer].hitPoints, 50.0f);

  fHeroWoundedThreshold = 20.0f;
  const int32_t band = addParty(3.5f, 2.5f, 0);
  game_.party(band)->addTroops(kHero, 1, 0, 0, true);
  const int32_t dead = addParty(7.5f, 7.5f, 0);
  platform::cSrand(1);
  // One attempt a call, stopping at the fall. Each call empties the casualty party first, so
  // another one would wipe out the entry checked below.
  for (int32_t i = 0; i < 400 && !game_.isTroopWounded(kHero); ++i) game_.inflictGroupCasualties(band, 1, dead);
  EXPECT_FLOAT_EQ(game_.troops[kHero].hitPoints, 5.0f);  // min(50, 20) - 15
  EXPECT_EQ(membersOf(dead), (std::vector<BattleStack>{{kHero, 1, 1}}));
  // A wounded hero is out of the rolls.
  game_.inflictGroupCasualties(band, 500, -1);
  EXPECT_FLOAT_EQ(game_.troops[kHero].hitPoints, 5.0f);
}

// Each party's weight comes from its healthy soldiers, so the root takes all six riders and the
// wounded child none. Heroes are not shared out, and the source keeps its troops: the group
// receives copies.
TEST_F(PartyBattlesTest, SharedOutTroopsGoToTheGroupByWeight) {
  const int32_t root = addParty(2.5f, 2.5f, 10);
  const int32_t child = addParty(3.5f, 2.5f, 0);
  game_.party(child)->addTroops(kArcher, 10, 0, 10, true);  // all wounded: weight 0
  game_.attachParty(child, root);
  const int32_t source = addParty(7.5f, 7.5f, 0);
  game_.party(source)->addTroops(kHero, 1, 0, 0, true);
  game_.party(source)->addTroops(kRider, 6, 0, 0, true);
  game_.distributeTroopsToGroup(source, root);
  EXPECT_EQ(game_.countTroopInParty(root, kRider, false), 6);
  EXPECT_EQ(game_.countTroopInParty(child, kRider, false), 0);
  EXPECT_EQ(game_.countTroopInParty(root, kHero, false), 0);
  EXPECT_EQ(game_.countTroopInParty(source, kRider, false), 6);
}

// The advantage is the larger side over the smaller, less 1, negative when side B is larger, then
// scaled by a size factor and rounded. For 20 against 10 that is 2 - 1 = 1, times 0.6, rounded to
// 1. The result stays within -20 and 20: 1 against 100 would be -99.
TEST_F(PartyBattlesTest, TheAdvantageComparesTheHealthySides) {
  struct AdvantageCase {
    int32_t a;
    int32_t b;
    int32_t result;
  };
  const AdvantageCase cases[] = {
      {10, 10, 0},   // ratio 1
      {20, 10, 1},   // adv 1 x size 0.6
      {100, 10, 9},  // adv 9 x size 1
      {10, 20, -1},  // adv -1 x size 0.6 = -0.6 -> -1
      {1, 100, -20}, // clamped
      {5, 0, 20},    // nobody on side B
      {0, 0, 0},
  };
  for (const AdvantageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    const int32_t a = addParty(2.5f, 2.5f, c.a);
    const int32_t b = addParty(3.5f, 2.5f, c.b);
    EXPECT_EQ(game_.battleAdvantage(a, b, -1), c.result);
  }
  // Side A's ally counts with it.
  const int32_t a = addParty(2.5f, 2.5f, 10);
  const int32_t b = addParty(3.5f, 2.5f, 10);
  const int32_t ally = addParty(4.5f, 2.5f, 90);
  // 10 + 90 = 100 against 10, so the same 9 as in the table.
  EXPECT_EQ(game_.battleAdvantage(a, b, ally), 9);
}

TEST_F(PartyBattlesTest, AnEncounterOfTwoAiPartiesOpensABattleAtTheirMidpoint) {
  const int32_t a = addParty(2.5f, 2.5f, 4);
  const int32_t b = addParty(3.5f, 3.5f, 6);
  game_.startEncounter(a, b);
  const int32_t slot = game_.party(a)->mapEvent;
  ASSERT_GE(slot, 0);
  const MapEvent& e = game_.mapEvents.recordAt(slot);
  EXPECT_FLOAT_EQ(e.position.x, 3.0f);
  EXPECT_FLOAT_EQ(e.position.y, 3.0f);
  EXPECT_EQ(e.attackerId, a);
  EXPECT_EQ(e.defenderId, b);
  EXPECT_EQ(e.startSize, 10);
  EXPECT_EQ(game_.party(a)->behaviour, 7);
  EXPECT_EQ(game_.party(b)->behaviour, 7);
  EXPECT_EQ(game_.party(b)->mapEvent, slot);
  // The encounter ids are filled only when the main party takes part; -100000 in both places
  // stands for no party.
  EXPECT_EQ(game_.encounterPartyIds, (std::array<int32_t, 2>{-100000, -100000}));
}

TEST_F(PartyBattlesTest, EncountersWithThePlayerNameTheEncounterParties) {
  gNetworkMode = 5;
  // The script copies its three parameters into registers and traces them, which shows what the
  // hook was given: the two encounter ids, then the main party.
  gHookScripts[kHookPartyEncounter] = h_.addScript(
      "game_event_party_encounter",
      H::text({{op::store_script_param, H::reg(1), 1}, {op::store_script_param, H::reg(2), 2},
               {op::store_script_param, H::reg(3), 3}, {H::kTraceOpcode, H::reg(1), H::reg(2), H::reg(3)}}));
  const int32_t main = addParty(2.5f, 2.5f, 3);
  game_.party(main)->controlMode = 2;
  game_.mainPartyId = main;
  const int32_t raider = addParty(3.5f, 2.5f, 5);

  game_.startEncounter(raider, main);
  EXPECT_EQ(game_.encounterPartyIds, (std::array<int32_t, 2>{raider, -100000}));
  EXPECT_EQ(game_.encounterFlag, 1);
  const MapEvent& e = game_.mapEvents.recordAt(game_.party(main)->mapEvent);
  // The main party is entered as the attacker even though the raider started the encounter. Who
  // started it shows only in encounterFlag: 1 for the other party, 0 for the main party.
  EXPECT_EQ(e.attackerId, main);
  EXPECT_EQ(e.defenderId, raider);
  EXPECT_EQ(ScriptHarness::trace(), (std::vector<int64_t>{raider, -100000, main}));
  // The trace keeps growing from one script run to the next, so it is cleared for the second
  // comparison.
  ScriptHarness::trace().clear();

  const int32_t other = addParty(6.5f, 2.5f, 5);
  game_.startEncounter(main, other);
  EXPECT_EQ(game_.encounterPartyIds, (std::array<int32_t, 2>{other, -100000}));
  EXPECT_EQ(game_.encounterFlag, 0);
  EXPECT_EQ(ScriptHarness::trace(), (std::vector<int64_t>{other, -100000, main}));
}

TEST_F(PartyBattlesTest, AnAiPartyJoinsABattleOnTheSideItIsFriendlyTo) {
  game_.factions.resize(2);
  // Every faction first gets the first one's view, then the second is overwritten, so each likes
  // itself (1) and is hostile to the other (-1).
  for (Faction& f : game_.factions) f.relations = {1.0f, -1.0f};
  game_.factions[1].relations = {-1.0f, 1.0f};
  const int32_t a = addParty(2.5f, 2.5f, 4);
  const int32_t b = addParty(3.5f, 2.5f, 4);
  game_.party(a)->faction = 0;
  game_.party(b)->faction = 1;
  game_.startEncounter(a, b);
  const int32_t friendOfA = addParty(2.5f, 3.5f, 2);
  game_.party(friendOfA)->faction = 0;
  game_.startEncounter(friendOfA, b);  // b's opponent is a, a friend
  EXPECT_EQ(game_.party(friendOfA)->host, a);
  EXPECT_EQ(game_.party(friendOfA)->joinedEncounter, 1);
  const int32_t foeOfA = addParty(2.5f, 4.5f, 2);
  game_.party(foeOfA)->faction = 1;
  // This party shares b's faction, but b's opponent a is hostile to it, so it is not attached to
  // a.
  game_.startEncounter(foeOfA, b);
  EXPECT_EQ(game_.party(foeOfA)->host, -1);
}

// Sides whose stacks hold the largest 32-bit count (scripts saturate there,
// and a savegame may hold it): the battle's start size saturates there too,
// and the battle ends with its parties, which still hold troops, in place.
TEST_F(PartyBattlesTest, ABattleOfFullStacksStartsAndEndsWithItsPartiesInPlace) {
  const int32_t a = addParty(2.5f, 2.5f, 5);
  const int32_t b = addParty(3.5f, 2.5f, 5);
  for (int32_t id : {a, b}) game_.party(id)->addTroops(kRider, INT32_MAX, 0, 0, true);
  const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, b);
  EXPECT_EQ(game_.mapEvents.recordAt(slot).startSize, INT32_MAX);
  game_.mapEvents.recordAt(slot).end();
  // Ending a battle frees its record but leaves the slot readable, so the state can still be
  // checked.
  EXPECT_EQ(game_.mapEvents.recordAt(slot).state, PooledRecord::kFree);
  for (int32_t id : {a, b}) {
    ASSERT_TRUE(game_.partyExists(id)) << id;
    EXPECT_EQ(membersOf(id), (std::vector<BattleStack>{{kFootman, 5, 0}, {kRider, INT32_MAX, 0}})) << id;
    EXPECT_EQ(game_.party(id)->mapEvent, -1) << id;
  }
}

// A battle that ends with fewer troops than it started with leaves a battle
// track; the troops left are both sides' together, each side up to the
// largest 32-bit count (so their sum passes 32 bits).
TEST_F(PartyBattlesTest, ABattleLeavesATrackWhenItsSidesEndSmallerThanTheyStarted) {
  const struct {
    const char* what;
    int32_t riders;     // added to each side's five footmen
    int32_t startSize;  // set after the battle starts; -1 keeps its own
    bool track;
  } kBattleTrackRows[] = {
      {"small sides that lost nobody", 0, -1, false},
      {"small sides that lost troops", 0, 20, true},
      {"full sides that lost nobody", INT32_MAX, -1, false},
      {"full sides against the largest start", INT32_MAX, INT32_MAX, false},
  };
  for (const auto& c : kBattleTrackRows) {
    const int32_t a = addParty(2.5f, 2.5f, 5);
    const int32_t b = addParty(3.5f, 2.5f, 5);
    if (c.riders > 0) {
      for (int32_t id : {a, b}) game_.party(id)->addTroops(kRider, c.riders, 0, 0, true);
    }
    const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, b);
    ASSERT_GE(slot, 0) << c.what;
    // Raising the start size stands in for losses: ten soldiers remain against a start of 20. For
    // the full sides, a sum kept in 32 bits would wrap to -2, fall below the start and lay a track
    // by mistake.
    if (c.startSize >= 0) game_.mapEvents.recordAt(slot).startSize = c.startSize;
    // Tracks from earlier rows stay in the list, so only the growth is compared.
    const size_t tracksBefore = game_.mapTracks.size();
    game_.mapEvents.recordAt(slot).end();
    EXPECT_EQ(game_.mapTracks.size(), tracksBefore + (c.track ? 1u : 0u)) << c.what;
    for (int32_t id : {a, b}) {
      if (game_.partyExists(id)) game_.removeParty(id);
    }
    // removeParty alone does not finish the removal; the purge clears the parties out before the
    // next row adds its own.
    game_.purgeRemovedParties();
  }
}

TEST_F(PartyBattlesTest, LeavingAMapEvent) {
  const int32_t a = addParty(2.5f, 2.5f, 4);
  const int32_t b = addParty(3.5f, 2.5f, 4);
  const int32_t guest = addParty(4.5f, 2.5f, 2);
  const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, b);
  MapEvent& e = game_.mapEvents.recordAt(slot);
  e.attachedParties.push_back(guest);
  // The link runs both ways, the battle's list and the party's mapEvent, and leaving must undo
  // both while the battle goes on.
  game_.party(guest)->mapEvent = slot;
  game_.party(guest)->leaveMapEvent();
  EXPECT_EQ(game_.party(guest)->mapEvent, -1);
  EXPECT_TRUE(e.attachedParties.empty());
  EXPECT_EQ(e.state, PooledRecord::kUsed);

  const int32_t helper = addParty(4.5f, 3.5f, 2);
  game_.attachParty(helper, a);
  game_.party(helper)->joinedEncounter = 1;
  // A helper that joined through a host leaves by being detached from that host.
  game_.party(helper)->leaveMapEvent();
  EXPECT_EQ(game_.party(helper)->host, -1);

  // This comes last because it frees the record that the earlier steps still use.
  game_.party(a)->leaveMapEvent();  // a side of the battle: the battle ends
  EXPECT_EQ(game_.mapEvents.recordAt(slot).state, PooledRecord::kFree);
}

}  // namespace
