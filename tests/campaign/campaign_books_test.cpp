// The campaign's books: gold, money texts, quests, wages and join costs,
// rewards, random picks, item kind weights, the items of troops and the
// difficulty rating.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/language_strings.h"
#include "base/math_utils.h"
#include "campaign/campaign_books.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/troop_items.h"
#include "module/item_kind.h"
#include "module/item_modifier.h"
#include "module/record_fixture.h"
#include "platform/process.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "settings/config.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

// Gives each test a small campaign world whose troops start at level 1, and puts the global
// settings back afterwards. GoogleTest builds a new fixture for each test, but the globals outlive
// it, so a test that changes a further setting needs that setting saved and restored here too.
class CampaignBooksTest : public CampaignWorldTest {
 protected:
  CampaignBooksTest() {
    game_.mainPartyId = 1000;
    for (Troop& t : game_.troops) t.level = 1;
  }
  ~CampaignBooksTest() override {
    // Language lines are global as well; without this a money text added by one test would still
    // be found by the next.
    gLanguageStrings.clear();
    fBattleSize = saved_.battleSize;
    iReduceBattleAi = saved_.reduceBattleAi;
    iReduceCampaignAi = saved_.reduceCampaignAi;
    iDefendControl = saved_.defend;
    iMountedDefendControl = saved_.mountedDefend;
    iLanceControl = saved_.lance;
    iCombatSpeed = saved_.combatSpeed;
    fDamageToSelf = saved_.damageToSelf;
    fDamageToFriends = saved_.damageToFriends;
  }

  // The member initialisers copy the globals while the fixture is being built, before a test body
  // can change them. The destructor writes these copies back.
  struct BooksSavedSettings {
    float battleSize = fBattleSize;
    int32_t reduceBattleAi = iReduceBattleAi;
    int32_t reduceCampaignAi = iReduceCampaignAi;
    int32_t defend = iDefendControl;
    int32_t mountedDefend = iMountedDefendControl;
    int32_t lance = iLanceControl;
    int32_t combatSpeed = iCombatSpeed;
    float damageToSelf = fDamageToSelf;
    float damageToFriends = fDamageToFriends;
  } saved_;

  // An item kind of the type with the flags, price and armour or damage.
  static int32_t addKind(uint8_t type, uint64_t flags = 0, int32_t price = 100, int32_t strength = 20) {
    // The type shares one word with the flag bits, so the two are simply combined. Strength goes
    // into both body armour and thrust damage, which lets the same helper make armour and weapons.
    ItemKind k;
    k.flags = type | flags;
    k.price = price;
    k.bodyArmor = strength;
    k.thrustDamageWord = strength;
    k.maxAmmo = 30;
    k.hitPoints = 40;
    // The id of a kind is its index in the list. Adding a kind may move the list, so tests hold on
    // to ids and not to references.
    gItemKinds.push_back(std::move(k));
    return static_cast<int32_t>(gItemKinds.size()) - 1;
  }
};

TEST_F(CampaignBooksTest, GoldNeverGoesBelowZero) {
  struct BooksGoldCase {
    const char* name;
    int32_t start;
    bool add;
    int32_t amount;
    int32_t after;
  };
  // A negative amount turns the operation round: adding -50 takes 50 away, and removing -50 gives
  // 50. The floor of zero therefore has to hold in both functions.
  const BooksGoldCase cases[] = {
      {"removing 500 from 300", 300, false, 500, 0},
      {"adding -50 to 300", 300, true, -50, 250},
      {"adding -500 to 300", 300, true, -500, 0},
      {"removing -50 from 300", 300, false, -50, 350},
      {"adding 100 to 300", 300, true, 100, 400},
  };
  for (const BooksGoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    game_.troops[kFootman].gold = c.start;
    if (c.add) {
      addGoldToTroop(c.amount, kFootman);
    } else {
      removeGoldFromTroop(c.amount, kFootman);
    }
    EXPECT_EQ(game_.troops[kFootman].gold, c.after);
  }
  // Troop 99 does not exist; the call must return without touching memory outside the troop list.
  addGoldToTroop(5, 99);  // no such troop
}

TEST_F(CampaignBooksTest, TheMoneyTextComesFromTheHookOrTheLanguageString) {
  addLanguageLine("ui_value_denars|%d denars");
  EXPECT_EQ(moneyText(250), "250 denars");
  // The text is also left in the global trigger result, where a hook would have put it.
  EXPECT_EQ(gTriggerResultString, "250 denars");
  gLanguageStrings.clear();
  addLanguageLine("ui_value_denars|%s 100%% of %d");
  // Only %d is filled in and %% becomes one percent sign. A %s stays as it is, since there is no
  // string argument to read for it.
  EXPECT_EQ(moneyText(7), "%s 100% of 7");
  // This hook stores a string register but never sets a result, so the money text is empty. It
  // also shows that the presence of the hook switches off the language string.
  gHookScripts[20] = h_.addScript("game_get_money_text", H::text({{op::str_store_string_reg, 0, 0}}));
  // An old result must be cleared before the hook runs, or this text would be returned as the
  // price.
  gTriggerResultString = "left over";
  EXPECT_EQ(moneyText(7), "");
}

TEST_F(CampaignBooksTest, QuestsChangeStatusByTheRules) {
  // The list gets its final size before the two references below are taken, because growing it
  // later could leave them dangling.
  game_.quests.resize(2);
  Quest& plain = game_.quests[0];
  Quest& repeatable = game_.quests[1];
  repeatable.flags = Quest::kRepeatable;
  struct BooksQuestCase {
    const char* name;
    int32_t quest;
    uint32_t before;
    void (Game::*change)(int32_t);
    uint32_t after;
  };
  // The status is a set of bits with 0x100 for running. Succeeding adds 0x1400, failing adds
  // 0x1800 and concluding adds 0x1000, each keeping the bits already there. Completing swaps 0x100
  // for 0x200, or clears the status of a repeatable quest so that it can be given again.
  // Cancelling clears everything.
  const BooksQuestCase cases[] = {
      {"completing a running quest", 0, 0x100, &Game::completeQuest, 0x200},
      {"completing a quest that is not running", 0, 0x0, &Game::completeQuest, 0x0},
      {"completing a completed quest", 0, 0x200, &Game::completeQuest, 0x200},
      {"completing a running repeatable quest", 1, 0x100, &Game::completeQuest, 0x0},
      {"succeeding", 0, 0x100, &Game::succeedQuest, 0x1500},
      {"failing", 0, 0x100, &Game::failQuest, 0x1900},
      {"cancelling", 0, 0x1f00, &Game::cancelQuest, 0x0},
      {"concluding", 0, 0x300, &Game::concludeQuest, 0x1300},
  };
  for (const BooksQuestCase& c : cases) {
    SCOPED_TRACE(c.name);
    game_.quests[static_cast<size_t>(c.quest)].status = c.before;
    (game_.*c.change)(c.quest);
    EXPECT_EQ(game_.quests[static_cast<size_t>(c.quest)].status, c.after);
  }
  // Starting: exactly running, unless a plain quest already runs.
  plain.status = 0x1600;
  // The start time is measured from the calendar's stamp in units of 100000 clock ticks, so 250000
  // ticks give 2.5.
  gGameClocks[kCampaignClock] = game_.calendarTimer.stamp + 250000;
  game_.startQuest(0, kHero);
  EXPECT_EQ(plain.status, 0x100u);
  EXPECT_EQ(plain.giver, kHero);
  EXPECT_FLOAT_EQ(plain.startTime, 2.5f);
  plain.status = 0x500;
  // A plain quest that already runs keeps its status, including the extra 0x400 bit, but the new
  // giver is recorded all the same.
  game_.startQuest(0, kArcher);
  EXPECT_EQ(plain.status, 0x500u);
  EXPECT_EQ(plain.giver, kArcher);
  repeatable.status = 0x500;
  // A repeatable quest does restart while running, which drops the 0x400 bit.
  game_.startQuest(1, kArcher);
  EXPECT_EQ(repeatable.status, 0x100u);
  game_.startQuest(7, kArcher);  // no such quest
}

TEST_F(CampaignBooksTest, ARandomFreeQuestIsRepeatableAndNotRunning) {
  // Of the six quests only number 4 fits: number 2 is repeatable but running, and the others are
  // not repeatable.
  game_.quests.resize(6);
  game_.quests[2].flags = Quest::kRepeatable;
  game_.quests[2].status = Quest::kActive;
  game_.quests[4].flags = Quest::kRepeatable;
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(game_.randomFreeQuest(0, 6), 4);
  // The upper bound is exclusive, so 0 to 4 misses quest 4 while 4 to 5 contains just that one.
  EXPECT_EQ(game_.randomFreeQuest(0, 4), -1);
  EXPECT_EQ(game_.randomFreeQuest(4, 5), 4);
  // A range whose end lies before its start is empty and gives -1.
  EXPECT_EQ(game_.randomFreeQuest(9, 3), -1);
}

TEST_F(CampaignBooksTest, ARandomPartyExistsAndIsNotTheEncounterParty) {
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t b = addParty(3.5f, 2.5f);
  game_.encounterPartyIds[0] = a;
  // The range starts with the encounter party and runs past the last party, so both the excluded
  // id and ids without a party have to be passed over. Twenty draws make a wrong pick likely to
  // show.
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(game_.randomPartyInRange(a, b + 5), b);
  EXPECT_EQ(game_.randomPartyInRange(a, a + 1), -1);
  EXPECT_EQ(game_.randomPartyInRange(50, 60), -1);
}

TEST_F(CampaignBooksTest, WagesAndJoinCosts) {
  game_.troops[kFootman].level = 10;
  game_.troops[kArcher].level = 30;
  struct BooksWageCase {
    int32_t troop;
    int32_t wage;
    int32_t joinCost;
  };
  // Without a hook the join cost is five times the wage plus 2: 30 gives 152, and the hero, who is
  // paid nothing, still costs 2.
  const BooksWageCase cases[] = {{kFootman, 30, 152}, {kArcher, 70, 352}, {kHero, 0, 2}, {kRider, 25, 127}};
  for (const BooksWageCase& c : cases) {
    SCOPED_TRACE(c.troop);
    EXPECT_EQ(troopWage(c.troop), c.wage);
    EXPECT_EQ(troopJoinCost(c.troop), c.joinCost);
  }
  // An invalid troop costs 0, not the 2 that a wage of 0 would give.
  EXPECT_EQ(troopJoinCost(-1), 0);
  gHookScripts[11] = h_.addScript("game_get_troop_wage", H::text({{op::set_trigger_result, 9}}));
  EXPECT_EQ(troopWage(kFootman), 9);
  // The join cost builds on the hooked wage: 9 x 5 + 2 = 47. Once the join cost has its own hook
  // below, that result replaces the whole sum.
  EXPECT_EQ(troopJoinCost(kFootman), 47);
  gHookScripts[13] = h_.addScript("game_get_join_cost", H::text({{op::set_trigger_result, 3}}));
  EXPECT_EQ(troopJoinCost(kFootman), 3);
}

TEST_F(CampaignBooksTest, RewardsGoToThePlayerAndTheMainPartysHeroes) {
  // The troop list is enlarged before the party is filled, because troops 5 and 6 have to exist as
  // heroes by the time rewards are shared out.
  game_.troops.resize(7);
  game_.troops[5].flags = troop_flag::kHero;
  game_.troops[6].flags = troop_flag::kHero;
  const int32_t main = addParty(2.5f, 2.5f, 0);
  // Rewards look up the main party by this id, so the placeholder set in the constructor must be
  // replaced by a party that exists.
  game_.mainPartyId = main;
  Party& p = *game_.party(main);
  p.addTroops(kPlayer, 1, 0, 0, true);
  p.addTroops(kFootman, 10, 0, 0, true);
  p.addTroops(5, 1, 0, 0, true);
  p.addTroops(6, 1, 0, 0, true);
  // The player gets the full 300. The other heroes get 300 / 3 each, where the divisor counts the
  // player as well but not the ten footmen.
  addXpAsReward(300);
  EXPECT_EQ(game_.troops[kPlayer].experience, 300);
  // Three heroes in the party (the player among them): 100 each after the
  // first stack.
  EXPECT_EQ(game_.troops[5].experience, 100);
  EXPECT_EQ(game_.troops[6].experience, 100);

  game_.troops[kPlayer].experience = 0;
  addGoldAsXp(100);
  // The conversion has a random part, so only its range is fixed: between the amount of gold and
  // one and a half times that.
  EXPECT_GE(game_.troops[kPlayer].experience, 100);
  EXPECT_LE(game_.troops[kPlayer].experience, 150);
}

TEST_F(CampaignBooksTest, TheUpgradeChainIsWalkedAsFarAsThePlayersLevelAllows) {
  game_.troops.resize(8);
  game_.troops[5].upgrade1 = 6;
  game_.troops[6].upgrade1 = 7;
  // Upgrade 0 means that there is none, so the chain runs 5, 6, 7 and ends.
  game_.troops[7].upgrade1 = 0;
  struct BooksChainCase {
    int32_t playerLevel;
    int32_t troop;
    std::set<int32_t> results;
  };
  const BooksChainCase cases[] = {
      {2, 5, {6}},        // k = 1: always the first upgrade
      {2, 7, {7}},        // no upgrade: itself
      {3, 5, {6, 7}},     // k = 2
      {30, 5, {6, 7}},    // the chain ends at 7
  };
  for (const BooksChainCase& c : cases) {
    SCOPED_TRACE(c.playerLevel);
    game_.troops[kPlayer].level = c.playerLevel;
    std::set<int32_t> seen;
    // The seen troops must equal the expected set, so the test fails on a troop outside it as well
    // as on one that never turns up. With 200 draws a miss by chance is negligible.
    for (int32_t i = 0; i < 200; ++i) seen.insert(randomTroopOfUpgradeChain(c.troop, 0));
    EXPECT_EQ(seen, c.results);
  }
  // A chain that loops back still ends.
  game_.troops[7].upgrade1 = 5;
  // A high level allows many more steps than the loop 5, 6, 7 has troops. The walk must be bounded
  // by its step count, as the end of the chain never comes.
  game_.troops[kPlayer].level = 90;
  for (int32_t i = 0; i < 50; ++i) {
    const int32_t t = randomTroopOfUpgradeChain(5, 0);
    EXPECT_TRUE(t >= 5 && t <= 7);
  }
}

TEST_F(CampaignBooksTest, ARandomItemQualifiesByTypeAndStrength) {
  // A strength of 5 is too low for this sword to qualify, so the one-handed type yields nothing in
  // the calls below.
  const int32_t weakSword = addKind(item_type::kOneHanded, item_kind_flag::kMerchandise, 10, 5);
  const int32_t goods = addKind(item_type::kGoods, item_kind_flag::kMerchandise, 10);
  const int32_t uniqueGoods = addKind(item_type::kGoods, item_kind_flag::kMerchandise | item_kind_flag::kUnique, 10);
  const int32_t plainGoods = addKind(item_type::kGoods, 0, 10);
  const int32_t armour = addKind(item_type::kBodyArmor, 0, 10, 30);
  std::set<int32_t> seen;
  // The first type takes merchandise that is not unique, which leaves one of the three goods. The
  // second type is judged by strength: the sword fails here, and the armour passes in the next
  // loop although it is not merchandise.
  for (int32_t i = 0; i < 300; ++i) seen.insert(randomItemForPlayerLevel(item_type::kGoods, item_type::kOneHanded, -1, -1));
  EXPECT_EQ(seen, std::set<int32_t>{goods});
  seen.clear();
  for (int32_t i = 0; i < 300; ++i) seen.insert(randomItemForPlayerLevel(-1, item_type::kBodyArmor, -1, -1));
  EXPECT_EQ(seen, std::set<int32_t>{armour});
  // Nothing can qualify: the draws end.
  EXPECT_EQ(randomItemForPlayerLevel(-1, item_type::kOneHanded, -1, -1), -1);
  (void)weakSword;
  (void)uniqueGoods;
  (void)plainGoods;
}

TEST_F(CampaignBooksTest, ItemKindWeightsAndStockFactors) {
  const int32_t a = addKind(item_type::kGoods);
  const int32_t b = addKind(item_type::kHorse);
  // The first factor belongs to one item type and the goods keep 1. The stock factor further down
  // is a separate field and is set for all kinds at once, so neither call undoes the other.
  setItemKindWeightForType(item_type::kHorse, 0.25f);
  EXPECT_FLOAT_EQ(gItemKinds[static_cast<size_t>(a)].firstFactor, 1.0f);
  EXPECT_FLOAT_EQ(gItemKinds[static_cast<size_t>(b)].firstFactor, 0.25f);
  resetItemKindWeights();
  EXPECT_FLOAT_EQ(gItemKinds[static_cast<size_t>(b)].firstFactor, 1.0f);
  setItemKindsStockFactor(3.0f);
  EXPECT_FLOAT_EQ(gItemKinds[static_cast<size_t>(a)].secondFactor, 3.0f);
  EXPECT_FLOAT_EQ(gItemKinds[static_cast<size_t>(b)].secondFactor, 3.0f);
}

TEST_F(CampaignBooksTest, ItemsAreAddedCountedAndTakenBack) {
  const int32_t sword = addKind(item_type::kOneHanded, 0, 100);
  Troop& t = game_.troops[kFootman];
  t.inventory[1].reset(addKind(item_type::kGoods));
  EXPECT_EQ(addItemsToTroop(kFootman, sword, 3), 3);
  // Slots 0, 2 and 3 (slot 1 was taken).
  EXPECT_EQ(t.inventory[0].kindId, sword);
  EXPECT_EQ(t.inventory[2].kindId, sword);
  EXPECT_EQ(t.inventory[3].kindId, sword);
  // The fourth sword is worn. Counting with false looks at the inventory only, with true at the
  // equipment too.
  t.equipment[0].reset(sword);
  t.inventory[2].setModifier(5);
  EXPECT_EQ(countTroopItems(kFootman, sword, false), 3);
  EXPECT_EQ(countTroopItems(kFootman, sword, true), 4);
  // The starting value of -1 shows that the function sets this output instead of adding to it; the
  // second removal confirms it by reporting 100 alone.
  int64_t value = -1;
  // The factor is read from the modifier table, so the expected price follows the module's data.
  const float factor = gItemModifiers[5].priceFactor;
  // The inventory is emptied before the equipment, which is why the worn sword is the one left.
  // Two plain swords bring 100 each and the modified one 100 times its factor, rounded.
  EXPECT_EQ(removeItemsFromTroop(kFootman, sword, 3, 0, value), 3);
  EXPECT_EQ(value, 200 + roundToInt(100.0f * factor));
  EXPECT_EQ(countTroopItems(kFootman, sword, true), 1);
  EXPECT_EQ(t.equipment[0].kindId, sword);
  // Asking for more than there is removes what is left and returns that number, here 1.
  EXPECT_EQ(removeItemsFromTroop(kFootman, sword, 5, 0, value), 1);
  EXPECT_EQ(value, 100);
  EXPECT_EQ(addItemsToTroop(99, sword, 1), 0);
  EXPECT_EQ(addItemsToTroop(kFootman, 999, 1), 0);
}

TEST_F(CampaignBooksTest, ClearingSpaceEmptiesOnlyItemsThatAreNotUnique) {
  const int32_t plain = addKind(item_type::kGoods);
  const int32_t unique = addKind(item_type::kGoods, item_kind_flag::kUnique);
  Troop& t = game_.troops[kFootman];
  const int32_t capacity = t.inventoryCapacity();
  // The first 80 slots hold unique items and the rest plain ones, so slots picked blindly would
  // often hit an item that must stay.
  for (int32_t i = 0; i < capacity; ++i) t.inventory[static_cast<size_t>(i)].reset(i < 80 ? unique : plain);
  clearInventorySpace(kFootman, 5);
  EXPECT_EQ(countTroopItems(kFootman, unique, false), 80);
  // Exactly five plain items are gone, while the unique ones above are all still there.
  EXPECT_EQ(countTroopItems(kFootman, plain, false), capacity - 80 - 5);
  // Compacted: the empty slots are at the end.
  EXPECT_FALSE(t.inventory[static_cast<size_t>(capacity - 6)].kindId < 0);
  EXPECT_LT(t.inventory[static_cast<size_t>(capacity - 1)].kindId, 0);
  // Only unique items: the tries end with nothing emptied.
  for (int32_t i = 0; i < capacity; ++i) t.inventory[static_cast<size_t>(i)].reset(unique);
  // Slots are picked at random, so without a limit on the tries this call would never return.
  clearInventorySpace(kFootman, 5);
  EXPECT_EQ(countTroopItems(kFootman, unique, false), capacity);
}

TEST_F(CampaignBooksTest, StockingDrawsMerchandiseOfTheTypeAndFaction) {
  const int32_t horse = addKind(item_type::kHorse, item_kind_flag::kMerchandise);
  const int32_t uniqueHorse = addKind(item_type::kHorse, item_kind_flag::kMerchandise | item_kind_flag::kUnique);
  const int32_t plainHorse = addKind(item_type::kHorse);
  const int32_t foreignHorse = addKind(item_type::kHorse, item_kind_flag::kMerchandise);
  // This horse belongs to faction 3 only. The kinds with no faction listed are open to every
  // faction.
  gItemKinds[static_cast<size_t>(foreignHorse)].factions[0] = 3;
  gItemKinds[static_cast<size_t>(foreignHorse)].factionCount = 1;
  const int32_t goods = addKind(item_type::kGoods, item_kind_flag::kMerchandise);
  // The troop is stocked for faction 1, which leaves one suitable horse; the other four kinds each
  // fail a single condition: unique, no merchandise, wrong faction or wrong type.
  stockTroopInventory(item_type::kHorse, 12, kFootman, 1);
  EXPECT_EQ(countTroopItems(kFootman, horse, false), 12);
  for (int32_t k : {uniqueHorse, plainHorse, foreignHorse, goods}) EXPECT_EQ(countTroopItems(kFootman, k, false), 0);
  for (int32_t i = 0; i < 12; ++i) {
    // A stocked item starts with the full hit points of its kind, which addKind sets to 40.
    EXPECT_EQ(game_.troops[kFootman].inventory[static_cast<size_t>(i)].hitPoints(), 40) << i;
  }
  // For faction 3 both horses are suitable. The count of 200 exceeds the room, so stocking has to
  // stop once the inventory is full.
  stockTroopInventory(item_type::kHorse, 200, kFootman, 3);
  EXPECT_EQ(countTroopItems(kFootman, horse, false) + countTroopItems(kFootman, foreignHorse, false),
            game_.troops[kFootman].inventoryCapacity());
  EXPECT_GT(countTroopItems(kFootman, foreignHorse, false), 0);
}

TEST_F(CampaignBooksTest, StockingStopsWhenNoDrawCanPickAKind) {
  // A draw takes the first kind whose running sum of weights (count value x
  // stock factor x 0.01) lies above R x total, R in [0, 1). Each row's kinds
  // are the only horses; rows whose sums no draw can pass add nothing and
  // draw nothing, however large the count.
  struct StockStopCase {
    const char* what;
    std::vector<std::pair<int32_t, float>> kinds;  // count value, stock factor
    bool adds;
  };
  const StockStopCase kStockStopRows[] = {
      {"a weight of 0", {{0, 1.0f}}, false},
      {"a negative stock factor", {{100, -0.5f}}, false},
      {"weights of 0 and below", {{-5, 1.0f}, {0, 1.0f}}, false},
      // Sums -1 and -2: a draw of R above one half passes the first.
      {"a running sum above the smallest draw", {{100, -0.01f}, {100, -0.01f}}, true},
  };
  Troop& t = game_.troops[kFootman];
  for (const StockStopCase& c : kStockStopRows) {
    // Dropping everything but kind 0 removes the horses of the previous row, so the kinds added
    // for this row get the ids 1 and 2 that the checks rely on.
    gItemKinds.resize(1);
    t.inventory.fill(ItemSlot());
    for (const auto& [countValue, factor] : c.kinds) {
      const int32_t k = addKind(item_type::kHorse, item_kind_flag::kMerchandise);
      gItemKinds[static_cast<size_t>(k)].countValue = countValue;
      gItemKinds[static_cast<size_t>(k)].secondFactor = factor;
    }
    // A known seed lets the check below tell whether a random number was drawn: the state still
    // reads 7 only if none was.
    platform::cSrand(7);
    stockTroopInventory(item_type::kHorse, c.adds ? 40 : 1000, kFootman, -1);
    const int32_t first = countTroopItems(kFootman, 1, false);
    if (c.adds) {
      EXPECT_GT(first, 0) << c.what;
      // The second sum equals the total. With a negative total, R x total stays at or above it
      // while R is below 1, so a draw can pick the first kind or nothing, never the second.
      EXPECT_EQ(countTroopItems(kFootman, 2, false), 0) << c.what;
    } else {
      // The stop has to be decided from the sums before the first draw. Otherwise a count of 1000
      // would use up random numbers and change what later draws give.
      EXPECT_EQ(platform::cRandState(), 7u) << c.what << ": no draw";
      EXPECT_EQ(t.firstFreeInventorySlot(), 0) << c.what;
    }
  }
}

TEST_F(CampaignBooksTest, ThePlayerGetsAnItemOverTheFirstOneThatIsNotUnique) {
  const int32_t plain = addKind(item_type::kGoods);
  const int32_t unique = addKind(item_type::kGoods, item_kind_flag::kUnique);
  const int32_t sword = addKind(item_type::kOneHanded);
  Troop& player = game_.troops[kPlayer];
  const int32_t capacity = player.inventoryCapacity();
  game_.addItemToPlayer(sword, 3);
  EXPECT_EQ(player.inventory[0].kindId, sword);
  EXPECT_EQ(player.inventory[0].modifier(), 3);
  // With every slot taken by a unique item except slot 5, that slot is the only one that may be
  // overwritten.
  for (int32_t i = 0; i < capacity; ++i) player.inventory[static_cast<size_t>(i)].reset(unique);
  player.inventory[5].reset(plain);
  game_.addItemToPlayer(sword, 50);  // no such modifier: a plain item
  EXPECT_EQ(player.inventory[5].kindId, sword);
  EXPECT_EQ(player.inventory[5].modifier(), 0);
  // Only unique items: a script error and nothing changes, before the map
  // is set up (the game_start hook) as after it; the server never stops.
  player.inventory[5].reset(unique);
  for (const bool mapSetUp : {false, true}) {
    gCampaignMapSetUp = mapSetUp;
    // The script error goes to standard output, so it is captured around the call. The capture has
    // to be ended in each round before the next one starts.
    testing::internal::CaptureStdout();
    game_.addItemToPlayer(sword, 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("SCRIPT ERROR: All items in inventory are unique!"), std::string::npos) << mapSetUp;
    EXPECT_EQ(countTroopItems(kPlayer, unique, false), capacity) << mapSetUp;
  }
}

// An ammunition amount counts what has been spent: 0 is full, and the kind's maximum means used
// up.
TEST_F(CampaignBooksTest, TheRefillReloadsFirearmsAndDropsUsedUpBullets) {
  addKind(item_type::kGoods);  // kind 0 is never refilled
  const int32_t pistol = addKind(item_type::kPistol);
  const int32_t bullets = addKind(item_type::kBullets);
  const int32_t arrows = addKind(item_type::kArrows);
  gItemKinds[static_cast<size_t>(pistol)].maxAmmo = 6;
  gItemKinds[static_cast<size_t>(bullets)].maxAmmo = 10;
  Troop& player = game_.troops[kPlayer];
  player.equipment[0].reset(pistol);
  player.equipment[0].setAmount(5);  // five shots spent
  player.inventory[0].reset(bullets);
  player.inventory[0].setAmount(7);  // three bullets left
  player.inventory[1].reset(bullets);
  player.inventory[1].setAmount(10);  // none left
  player.inventory[2].reset(arrows);
  player.inventory[2].setAmount(12);
  // The footman carries the same spent bullets as the player's slot 1, which shows that dropping
  // them is a rule for the player only.
  Troop& footman = game_.troops[kFootman];
  footman.inventory[0].reset(bullets);
  footman.inventory[0].setAmount(10);
  // One call covers equipment and inventory of all troops. The pistol is reloaded, yet the bullets
  // in the player's inventory keep their count of 7.
  game_.refreshTroopInventories();
  EXPECT_EQ(player.equipment[0].amount(), 0);  // reloaded
  EXPECT_EQ(player.inventory[0].kindId, bullets);
  EXPECT_EQ(player.inventory[0].amount(), 7);  // the player's bullets are not refilled
  EXPECT_EQ(player.inventory[1].kindId, -1);   // used up: dropped
  EXPECT_EQ(player.inventory[2].amount(), 0);  // arrows refilled
  EXPECT_EQ(footman.inventory[0].amount(), 0);  // everything refilled for others
}

TEST_F(CampaignBooksTest, TheDifficultyRatingFollowsTheSettings) {
  struct BooksDifficultyCase {
    float battleSize;
    int32_t reduceBattleAi;
    int32_t reduceCampaignAi;
    int32_t defend;
    int32_t lance;
    int32_t combatSpeed;
    int32_t rating;
  };
  // (0.05 x lance + 0.95) x v x (0.05 x speed + 0.9) x 100.01, v built from
  // a = ((size - 0.5) x 0.15 + 1) x 0.75.
  const BooksDifficultyCase cases[] = {
      {0.5f, 0, 0, 0, 0, 2, 71},   // 95.0095 x 0.75 = 71.26
      {1.5f, 0, 0, 0, 0, 2, 81},   // x 1.15 = 81.95
      {0.5f, 1, 1, 0, 0, 2, 55},   // x 0.91 x 0.85 = 55.12
      {0.5f, 0, 0, 1, 1, 2, 82},   // x 1.1 x 1.0 / 0.95 = 82.53
      {0.5f, 0, 0, 0, 0, 0, 64},   // x 0.9 / 1.0 = 64.13
  };
  for (const BooksDifficultyCase& c : cases) {
    SCOPED_TRACE(c.rating);
    fBattleSize = c.battleSize;
    iReduceBattleAi = c.reduceBattleAi;
    iReduceCampaignAi = c.reduceCampaignAi;
    iDefendControl = c.defend;
    // The mounted control and both damage settings are held fixed, so a change in the rating comes
    // from the columns of the table alone.
    iMountedDefendControl = 0;
    iLanceControl = c.lance;
    iCombatSpeed = c.combatSpeed;
    fDamageToSelf = 1.0f;
    fDamageToFriends = 1.0f;
    // The product is cut, not rounded: 81.95 gives 81 and 82.53 gives 82.
    EXPECT_EQ(game_.difficultyRating(), c.rating);
  }
}

TEST_F(CampaignBooksTest, TheAverageDifficultyRunsOverRealTime) {
  game_.difficultySwitch = 1;
  fBattleSize = 0.5f;
  iReduceBattleAi = iReduceCampaignAi = iDefendControl = iMountedDefendControl = iLanceControl = 0;
  iCombatSpeed = 2;
  fDamageToSelf = fDamageToFriends = 1.0f;
  // The state before the call: an average of 50 over 10 s, last updated at 100 s. The clock then
  // stands at 110 s, so the new rating counts for another 10 s and the average becomes (500 + 710)
  // / 20 = 60.5.
  game_.averageDifficulty = 50.0f;
  game_.difficultyTime = 10.0f;
  game_.difficultyStamp = 100.0f;
  gGameClocks[kServerClock] = 11000000;  // 110 s
  // The return value is the current rating, not the average, and the same whole number 71 enters
  // the sum.
  EXPECT_EQ(game_.updateAverageDifficulty(), 71);
  EXPECT_FLOAT_EQ(game_.averageDifficulty, (50.0f * 10.0f + 71.0f * 10.0f) / 20.0f);
  EXPECT_FLOAT_EQ(game_.difficultyTime, 20.0f);
  EXPECT_FLOAT_EQ(game_.difficultyStamp, 110.0f);
  // The first call moved the stamp to the current clock, so this one adds a span of zero.
  EXPECT_EQ(game_.updateAverageDifficulty(), 71);  // no time passed: the average stands
  EXPECT_FLOAT_EQ(game_.averageDifficulty, 60.5f);
}

TEST_F(CampaignBooksTest, StringSlotsTakeTheirFiveIndicesOnly) {
  game_.setStringSlot(4, EngineString("last"));
  // The valid indices are 0 to 4. One past the end and one before the start are ignored, and the
  // empty slot 0 shows that neither is bent into the valid range there.
  game_.setStringSlot(5, EngineString("none"));
  game_.setStringSlot(-1, EngineString("none"));
  EXPECT_EQ(game_.smallStrings[4], "last");
  EXPECT_EQ(game_.smallStrings[0], "");
}

}  // namespace
