/*
 * Checks the campaign game record through one fixture game that each test fills with the troops or
 * parties it needs. The tests write fields directly, call the game or its party pool, and compare
 * the resulting values, ids and order. Text expansion and the day check also read global state:
 * the player troop of the current game and the campaign clock. A test that moves the clock has to
 * put it back.
 */
#include <gtest/gtest.h>

#include "base/clocks.h"
#include "campaign/campaign_fixture.h"
#include "campaign/game.h"
#include "script/text_tokens.h"
#include "settings/config.h"

using namespace campaign_test;

namespace {

class GameTest : public CampaignTest {};

// {playername} and {a/b} read the game's player troop: its display name, and
// the part after "/" when its skin is 1.
TEST_F(GameTest, TextTokensReadThePlayerTroop) {
  game_.troops[kHero].name.assignCString("Aldric");
  game_.troops[kHero].customName = 1;
  game_.troops[kHero].setSkin(1);
  game_.troops[kPlayer].name.assignCString("Bera");
  game_.troops[kPlayer].customName = 1;
  game_.troops[kPlayer].setSkin(0);
  EngineString out;
  const auto expand = [&out](const char* text) {
    expandTextTokens(out, text, false);
    return std::string(out.view());
  };
  game_.playerTroop = kPlayer;
  EXPECT_EQ(expand("{playername} the {lord/lady}"), "Bera the lord");
  game_.playerTroop = kHero;
  EXPECT_EQ(expand("{playername} the {lord/lady}"), "Aldric the lady");
  // An index that names no troop: no player troop.
  game_.playerTroop = 99;
  // The brackets make an empty name visible: the name expands to nothing, while the second token
  // falls back to its first part.
  EXPECT_EQ(expand("[{playername}] the {lord/lady}"), "[] the lord");
}

TEST_F(GameTest, ResetAndModuleInfoSetTheirValues) {
  Game& g = game_;
  // These values differ from the expected defaults, so the checks after reset() prove that it
  // wrote them.
  g.mainPartyId = 4;
  g.cloudAmount = 0.1f;
  g.encounterPartyIds = {3, 4};
  g.stateEntries.push_back(1);
  g.averageDifficulty = 3.0f;
  g.reset();
  EXPECT_EQ(g.saveSlot, -1);
  EXPECT_EQ(g.mainPartyId, 0);
  EXPECT_EQ(g.encounterPartyIds[0], -100000);
  EXPECT_EQ(g.encounterPartyIds[1], -100000);
  EXPECT_EQ(g.showNotifications, 1);
  EXPECT_FLOAT_EQ(g.cloudAmount, 0.5f);
  EXPECT_FLOAT_EQ(g.hazeAmount, 0.5f);
  EXPECT_EQ(g.templateShareMin, 0);
  EXPECT_EQ(g.templateShareMax, 100);
  EXPECT_FLOAT_EQ(g.modifierQuality, 1.0f);
  EXPECT_EQ(g.encounterOpen, 0);
  EXPECT_EQ(g.averageDifficulty, 100.0f);
  EXPECT_TRUE(g.stateEntries.empty());
  EXPECT_EQ(g.triggers.clock(), kCampaignClock);
  EXPECT_EQ(g.calendarTimer.clock, kCampaignClock);
  // Filled again after reset(), so that the zeros below can only come from setModuleInfo().
  g.playerBattleCounters = {1, 2, 3, 4};
  g.setModuleInfo(7);
  EXPECT_EQ(g.saveSlot, 7);
  EXPECT_EQ(g.playerBattleCounters, (std::array<int32_t, 4>{}));
  EXPECT_EQ(g.campaignOptions, (std::array<int32_t, 4>{1, 2, 0, 1}));
}

TEST_F(GameTest, LoopsVisitPartiesInSlotOrderAndSkipFreedIds) {
  std::vector<int32_t> seen;
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    seen.push_back(id);
  }
  EXPECT_TRUE(seen.empty());
  for (int i = 0; i < 4; ++i) newParty();
  game_.parties.remove(1);
  EXPECT_EQ(game_.parties.indexOf(1), -1);
  EXPECT_FALSE(game_.partyExists(1));
  EXPECT_EQ(game_.party(1), nullptr);
  // The slot is reused but the id is not: ids 0 to 3 were handed out, so the new party gets 4.
  const int32_t reused = newParty().id;
  EXPECT_EQ(reused, 4);
  EXPECT_EQ(game_.parties.indexOf(4), 14);
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    seen.push_back(id);
  }
  // Slot order, whatever the ids: the pool hands out a page's slots from
  // its top, and id 4 took the slot that id 1 left.
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 4, 0}));
  // Below the range, the next id not yet handed out, and far beyond it.
  for (int32_t id : {-1, 5, 100}) EXPECT_FALSE(game_.partyExists(id)) << id;
  game_.party(2)->state = PooledRecord::kMarkedForRemoval;
  EXPECT_FALSE(game_.partyExists(2));
}

TEST_F(GameTest, DayRunsFromTheDayStartToTheDayEnd) {
  struct Case {
    double hours;
    bool day;
  };
  const Case cases[] = {{4.0, true}, {3.99, false}, {19.99, true}, {20.0, false}, {28.0, true}, {44.0, false}};
  for (const Case& c : cases) {
    // One hour is 100000 clock units. The added 0.5 rounds, since the cast alone would truncate a
    // product that falls just short of a whole number.
    gGameClocks[kCampaignClock] = static_cast<int64_t>(c.hours * 100000.0 + 0.5);
    EXPECT_EQ(game_.isDay(), c.day) << c.hours;
    EXPECT_EQ(game_.isNight(), !c.day) << c.hours;
  }
  gGameClocks[kCampaignClock] = 0;
}

TEST_F(GameTest, RemovingTroopsTakesTheLastStackOfTheTroop) {
  Party& p = newParty();
  p.addTroops(kFootman, 5, 0, 0, true);
  p.addTroops(kFootman, 4, 2, 0, true);
  p.addTroops(kFootman, 3, 1, 0, true);
  // One call takes from a single stack: ten are asked for, the stack of four goes, and the earlier
  // stack of five stays whole.
  EXPECT_EQ(game_.removeTroopsFromParty(p.id, kFootman, 10, false, false), 4);
  EXPECT_EQ(p.stackCount, 2);
  // With the first flag true the prisoners are taken instead, here one of three.
  EXPECT_EQ(game_.removeTroopsFromParty(p.id, kFootman, 1, true, false), 1);
  EXPECT_EQ(p.prisonerCount(), 2);
  EXPECT_EQ(game_.removeTroopsFromParty(p.id, kRider, 1, false, false), 0);
  EXPECT_EQ(game_.removeTroopsFromParty(99, kFootman, 1, false, false), 0);
}

}  // namespace
