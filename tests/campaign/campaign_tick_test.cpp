/*
 * Drives campaignTick frame by frame and checks what a frame does to the clock, the calendar
 * counts, the triggers, the parties and the map events. The usual order is to add parties, call
 * setupMapObjects, create an event and then tick. One real second is a quarter of a game hour, or
 * 25000 units of the campaign clock, so the length passed to a tick chooses how much game time
 * goes by. Trigger and hook bodies leave numbers in the harness trace, which the tests count to
 * see what ran. Some tests call end() on an event directly and skip the tick.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "campaign/campaign_world_fixture.h"
#include "module/item_kind.h"
#include "module/record_fixture.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "settings/config.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

// Party ids start at 0, so main party id 1000 matches none of the few parties a test adds, and a
// battle between them is simulated. A test that needs a main party sets the id itself before it
// calls setupMapObjects.
class CampaignTickTest : public CampaignWorldTest {
 protected:
  // No main party unless a test names one.
  CampaignTickTest() { game_.mainPartyId = 1000; }
  // A simple trigger of the interval whose body traces value (and sets the
  // trigger result to result when it is not 0).
  void addSimpleTrigger(float interval, int64_t value, int64_t result = 0) {
    SimpleTrigger t;
    t.interval = interval;
    t.setClock(kCampaignClock);
    if (result != 0) {
      // On a battle's simulation trigger a nonzero result ends the battle, while a body without
      // one lets it go on.
      h_.readInto(t.body, H::text({{H::kTraceOpcode, value}, {op::set_trigger_result, result}}));
    } else {
      h_.readInto(t.body, H::text({{H::kTraceOpcode, value}}));
    }
    game_.simpleTriggers.add(t);
  }
  // A battle between two new parties (neither the main party, id 0).
  int32_t battle(int32_t attackerTroops = 5, int32_t defenderTroops = 5) {
    const int32_t a = addParty(2.5f, 2.5f, attackerTroops);
    const int32_t d = addParty(3.5f, 2.5f, defenderTroops);
    // Runs after both parties exist and before the event is made, since an event created without
    // the map world gets no scene object.
    setupMapObjects();
    return game_.createMapEvent({3.0f, 2.5f}, a, d);
  }
  static size_t traced(int64_t value) {
    // Counts over the whole trace, so a check after a further tick gives the running total and not
    // the hits of that tick.
    const auto& t = ScriptHarness::trace();
    return static_cast<size_t>(std::count(t.begin(), t.end(), value));
  }
};

TEST_F(CampaignTickTest, ANewGameStartsSixHoursInAndItsFirstFrameRunsTheDailyPass) {
  module_.write("parties.txt", "partiesfile version 1\n2 2\n" + partyLine(0, "main", 0, 0, 2.5f, 2.5f) +
                                   partyLine(1, "band", 0, 0, 7.5f, 7.5f));
  // A nonzero amount, so that the 0 expected below shows the new game cleared it.
  game_.troops[kPlayer].gold = 500;
  game_.mainPartyId = 0;
  ASSERT_EQ(record_test::fatalTextOf([] { startNewGame(); }), "");
  EXPECT_EQ(gGameClocks[kCampaignClock], 600000);
  EXPECT_EQ(game_.calendarTimer.stamp, 0);
  EXPECT_EQ(game_.hoursPassed, 0);
  // Day -1 lies before the first day. Six hours in, the calendar computes day 0, which is greater
  // than -1, so the first frame counts as a new day.
  EXPECT_EQ(game_.daysPassed, -1);
  EXPECT_EQ(game_.yearsPassed, -1);
  EXPECT_EQ(game_.showNotifications, 0);
  EXPECT_EQ(game_.party(0)->aiTraits & 0xf0u, 0x80u);
  EXPECT_EQ(game_.troops[kPlayer].gold, 0);
  EXPECT_EQ(game_.troops[kPlayer].freeWeaponPoints, 10);
  setupMapObjects();
  EXPECT_EQ(game_.showNotifications, 1);
  for (int32_t id : {0, 1}) {
    game_.party(id)->changed = 0;
    // With both fields at zero, a speed above zero after the tick can come only from that frame.
    game_.party(id)->baseSpeed = 0.0f;
  }
  // Adds just 250 clock units, so the day changes because of the starting count of -1 and not
  // because a midnight went by.
  campaignTick(0.01f);
  EXPECT_EQ(game_.daysPassed, 0);
  EXPECT_EQ(game_.weeksPassed, 0);
  // The daily pass marked both parties changed; their tick in the same frame
  // took the mark and worked out their speed again.
  for (int32_t id : {0, 1}) {
    EXPECT_EQ(game_.party(id)->changed, 0) << id;
    EXPECT_GT(game_.party(id)->baseSpeed, 0.0f) << id;
  }
}

// The troop pass of a new game: heroes take their equipment from their
// inventories (regular troops wait for the start-up's equipment pass), and
// every troop gets its default division from its flags.
TEST_F(CampaignTickTest, ANewGameEquipsHeroesAndSetsDivisions) {
  ItemKind sword;
  sword.flags = 2;  // a one-handed weapon
  sword.price = 150;
  gItemKinds.push_back(std::move(sword));
  // The new kind sits at the end of the list, so its index is the size less one, whatever kinds
  // were there before.
  const int32_t swordId = static_cast<int32_t>(gItemKinds.size()) - 1;
  Troop& hero = game_.troops[kHero];
  hero.attributes = {10, 10, 10, 10};
  hero.inventory[0].kindId = swordId;
  game_.troops[kFootman].inventory[0].kindId = swordId;
  game_.troops[kRider].flags = 0x400 | 0x1000000;
  game_.troops[kArcher].flags = 1ull << 26;
  // A value none of the expected divisions uses, so the 0 below shows it was overwritten.
  game_.troops[kFootman].classValue = 5;
  module_.write("parties.txt", "partiesfile version 1\n1 1\n" + partyLine(0, "main", 0, 0, 2.5f, 2.5f));
  ASSERT_EQ(record_test::fatalTextOf([] { startNewGame(); }), "");
  EXPECT_EQ(hero.equipment[0].kindId, swordId);
  EXPECT_EQ(game_.troops[kFootman].equipment[0].kindId, -1);
  EXPECT_EQ(game_.troops[kFootman].classValue, 0);
  EXPECT_EQ(game_.troops[kRider].classValue, 2);
  EXPECT_EQ(game_.troops[kArcher].classValue, 1);
}

TEST_F(CampaignTickTest, OneRealSecondAddsAQuarterHourAndAPauseStopsEverything) {
  // An interval of 0 fires on each unpaused tick, which makes the trace a count of the frames that
  // really ran.
  addSimpleTrigger(0.0f, 11);
  const int64_t start = gGameClocks[kCampaignClock];
  campaignTick(1.0f);
  EXPECT_EQ(gGameClocks[kCampaignClock] - start, 25000);
  EXPECT_FLOAT_EQ(game_.frameGameHours, 0.25f);
  EXPECT_EQ(traced(11), 1u);

  game_.paused = 1;
  campaignTick(1.0f);
  EXPECT_EQ(gGameClocks[kCampaignClock] - start, 25000);
  // A paused frame writes zero hours and does not leave the 0.25 of the frame before.
  EXPECT_FLOAT_EQ(game_.frameGameHours, 0.0f);
  EXPECT_EQ(traced(11), 1u);
}

// A campaign clock that a script set 2^31 game hours or more from the
// calendar's stamp, ahead or behind: the whole counts come out as the
// processor's truncation gives them (the most negative count) and pass no
// stored count; a count still in range (the days of 2^31 hours) goes on.
TEST_F(CampaignTickTest, AClockBeyondTheCalendarsCountsLeavesThoseCountsStanding) {
  // An hour is 100000 units, so the last row is 2^31 + 1 hours. That is too many for a 32-bit hour
  // count, but divided by 24 it is about 89 million days, which fits.
  const struct {
    int64_t clock;
    bool daysInRange;
  } kFarClockRows[] = {{int64_t{1} << 62, false}, {-(int64_t{1} << 62), false}, {int64_t{214748364800000} + 100000, true}};
  for (const auto& c : kFarClockRows) {
    game_.calendarTimer.stamp = 0;
    game_.hoursPassed = 7;
    game_.daysPassed = 0;
    game_.weeksPassed = 0;
    game_.monthsPassed = 0;
    game_.yearsPassed = 0;
    gGameClocks[kCampaignClock] = c.clock;
    campaignTick(0.1f);
    // The out-of-range count turns into the most negative number, which is not above 7, so the
    // stored 7 stays.
    EXPECT_EQ(game_.hoursPassed, 7) << c.clock;
    EXPECT_EQ(game_.daysPassed > 0, c.daysInRange) << c.clock;
    EXPECT_EQ(game_.yearsPassed > 0, c.daysInRange) << c.clock;
  }
}

TEST_F(CampaignTickTest, OnlyTheLaterLeavingPartyGoesEachFrameAndThePurgeFreesTheSlots) {
  // This party has no leaving flag. It takes id 0 and is the one object left in the collision
  // world at the end.
  addParty(1.5f, 1.5f);
  const int32_t first = addParty(2.5f, 1.5f);
  const int32_t second = addParty(3.5f, 1.5f);
  for (int32_t id : {first, second}) {
    game_.party(id)->behaviour = 8;
    game_.party(id)->flags |= party_flag::kRemoveWhenIdle;
  }
  setupMapObjects();
  // Pool order is slot order.
  const bool firstIsLater = game_.parties.indexOf(first) > game_.parties.indexOf(second);
  const int32_t later = firstIsLater ? first : second;
  const int32_t earlier = firstIsLater ? second : first;
  // Taken before the first tick, so the two checks below measure slots given back by the purge,
  // one for each frame.
  const size_t freeBefore = game_.parties.freeSlots().size();
  campaignTick(0.01f);
  EXPECT_TRUE(game_.partyExists(earlier));
  EXPECT_FALSE(game_.partyExists(later));
  EXPECT_EQ(game_.parties.freeSlots().size(), freeBefore + 1);
  campaignTick(0.01f);
  EXPECT_FALSE(game_.partyExists(earlier));
  EXPECT_EQ(game_.parties.freeSlots().size(), freeBefore + 2);
  EXPECT_EQ(gCampaignMap.collision->objectsById.size(), 1u);
  // Ids are never reused.
  EXPECT_EQ(game_.parties.allocate(), 3);
}

TEST_F(CampaignTickTest, TheMainPartysEventIsNeverSimulatedOnlyHidden) {
  addSimpleTrigger(-5.0f, 5);
  const int32_t main = addParty(2.5f, 2.5f);
  const int32_t band = addParty(3.5f, 2.5f);
  game_.mainPartyId = main;
  setupMapObjects();
  const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, band, main);
  // Five ticks of 20 seconds are 25 game hours, far beyond any simulation interval, so an empty
  // trace means the battle was skipped and not merely waiting.
  for (int i = 0; i < 5; ++i) campaignTick(20.0f);
  EXPECT_EQ(traced(5), 0u);
  EXPECT_EQ(game_.mapEvents.recordAt(slot).sceneObject->visible, 0);
}

TEST_F(CampaignTickTest, AnEventThatIsNotABattleKeepsItsTimer) {
  const int32_t slot = battle();
  MapEvent& e = game_.mapEvents.recordAt(slot);
  e.eventState = MapEvent::kShipLanding;
  const int64_t stamp = e.simulationTimer.stamp;
  // Four seconds make one game hour, ten times the 0.1 hour interval, so a battle would have been
  // simulated here.
  campaignTick(4.0f);
  EXPECT_EQ(e.simulationTimer.stamp, stamp);
  EXPECT_FLOAT_EQ(e.simulationInterval, 0.1f);
}

TEST_F(CampaignTickTest, ASimulationThatLeavesTheResultZeroRunsAgainAfterTheNextInterval) {
  // Simulation runs the triggers whose interval is nearest to -5: -5.4 qualifies, while -5.6 is
  // nearer to -6 and stays silent.
  addSimpleTrigger(-5.4f, 54);
  addSimpleTrigger(-5.6f, 56);
  const int32_t slot = battle();
  MapEvent& e = game_.mapEvents.recordAt(slot);
  campaignTick(1.0f);  // 0.25 h > 0.1 h
  EXPECT_EQ(traced(54), 1u);
  EXPECT_EQ(traced(56), 0u);
  // The next interval is drawn from a range, so the test checks its bounds and later picks tick
  // lengths clearly below or above them.
  EXPECT_GE(e.simulationInterval, 0.36f);
  EXPECT_LE(e.simulationInterval, 0.72f);
  EXPECT_EQ(e.state, PooledRecord::kUsed);
  campaignTick(1.0f);  // 0.25 h, below any new interval
  EXPECT_EQ(traced(54), 1u);
  campaignTick(4.0f);  // one more hour
  // By now 1.25 hours have passed since the first simulation, more than the longest interval of
  // 0.72. The count rises by one, so a long frame does not make up for several intervals.
  EXPECT_EQ(traced(54), 2u);
}

TEST_F(CampaignTickTest, TheSimulationTriggersSeeTheDefenderAsParameterOneAndTheAttackerAsTwo) {
  addSimpleTrigger(-5.0f, 5);
  const int32_t slot = battle();
  const MapEvent& e = game_.mapEvents.recordAt(slot);
  // The value -7 is no party id. The third parameter keeps it, which shows that the simulation
  // fills just the first two.
  gTriggerParams[0] = gTriggerParams[1] = gTriggerParams[2] = -7;
  campaignTick(1.0f);
  ASSERT_EQ(traced(5), 1u);
  EXPECT_EQ(gTriggerParams[0], e.defenderId);
  EXPECT_EQ(gTriggerParams[1], e.attackerId);
  EXPECT_EQ(gTriggerParams[2], -7);
}

TEST_F(CampaignTickTest, AResultEndsTheBattleAndRunsTheEndHook) {
  addSimpleTrigger(-5.0f, 5, 1);
  gHookScripts[kHookBattleEnd] = h_.addScript("game_event_battle_end", H::text({{H::kTraceOpcode, 31}}));
  const int32_t slot = battle();
  const MapEvent& e = game_.mapEvents.recordAt(slot);
  // The ids are copied first because the tick frees the event's record and its scene object.
  const int32_t a = e.attackerId;
  const int32_t d = e.defenderId;
  const int32_t object = e.sceneObject->id;
  campaignTick(1.0f);
  EXPECT_EQ(traced(31), 1u);
  EXPECT_EQ(game_.mapEvents.recordAt(slot).state, PooledRecord::kFree);
  EXPECT_EQ(game_.mapEvents.usedEnd(), 0);
  EXPECT_EQ(gCampaignMap.collision->findObject(object), nullptr);
  for (int32_t id : {a, d}) {
    EXPECT_EQ(game_.party(id)->mapEvent, -1);
    EXPECT_EQ(game_.party(id)->behaviour, 0);
  }
}

TEST_F(CampaignTickTest, TheEndOfABattleRemovesOnlyPartiesWithNoTroopLeft) {
  struct Case {
    int32_t troops;
    bool isStatic;
    bool survives;
  } cases[] = {{1, false, true}, {0, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    const int32_t a = addParty(2.5f, 2.5f, 5);
    // A count of 0 makes addParty add no troops, so the stack below is built by hand and can hold
    // a stack entry whose troop count is zero.
    const int32_t d = addParty(3.5f, 2.5f, 0);
    Party& defender = *game_.party(d);
    defender.setStackCount(1);
    defender.stack(0) = PartyStack{};
    defender.stack(0).troop = kFootman;
    defender.stack(0).count = c.troops;
    if (c.isStatic) defender.flags |= party_flag::kStatic;
    setupMapObjects();
    const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, d);
    game_.mapEvents.recordAt(slot).end();
    EXPECT_EQ(game_.partyExists(d), c.survives) << c.troops << " " << c.isStatic;
    EXPECT_TRUE(game_.partyExists(a));
  }
}

TEST_F(CampaignTickTest, ABattleThatLostTroopsLeavesATrack) {
  const int32_t slot = battle(100, 100);
  MapEvent& e = game_.mapEvents.recordAt(slot);
  EXPECT_EQ(e.startSize, 200);
  game_.party(e.defenderId)->stack(0).count = 50;
  e.end();
  ASSERT_EQ(game_.mapTracks.size(), 1u);
  EXPECT_TRUE(game_.mapTracks[0].isBattle());
  // The track takes the size at the start, 100 + 100, and not the 150 troops left.
  EXPECT_EQ(game_.mapTracks[0].size(), 200);
  EXPECT_NEAR(game_.mapTracks[0].frame.rot.s.length(), 2.5f, 1e-5f);
}

TEST_F(CampaignTickTest, EndingAnEventThatIsNotABattleOnlyFreesItsPlace) {
  const int32_t passenger = addParty(1.5f, 1.5f);
  const int32_t other = addParty(2.5f, 1.5f);
  setupMapObjects();
  // The event is put together by hand: a slot, a reset record, its state and positions, and then
  // its map entity, which is placed from the filled record.
  const int32_t slot = game_.mapEvents.allocate();
  game_.mapEvents.recordAt(slot).reset();
  game_.mapEvents.recordAt(slot).eventState = MapEvent::kShipLanding;
  game_.mapEvents.recordAt(slot).position = {5.5f, 1.5f};
  game_.mapEvents.recordAt(slot).landingPosition = {4.5f, 1.5f};
  game_.placeMapEventEntity(slot);
  MapEvent& e = game_.mapEvents.recordAt(slot);
  e.attachedParties = {passenger};
  e.attackerId = other;
  game_.party(passenger)->mapEvent = slot;
  const int32_t object = e.sceneObject->id;
  e.end();
  EXPECT_EQ(gCampaignMap.collision->findObject(object), nullptr);
  EXPECT_EQ(game_.party(passenger)->mapEvent, -1);
  EXPECT_TRUE(game_.partyExists(other));
  // Reads the record after its slot was freed, so this relies on the pool keeping the storage in
  // place.
  EXPECT_TRUE(e.attachedParties.empty());
  EXPECT_EQ(game_.mapEvents.recordAt(slot).state, PooledRecord::kFree);
}

TEST_F(CampaignTickTest, AnEventEndsBeforeTheMapWorldExists) {
  // The fixture has already built the map. Releasing it here leaves no collision world, so end()
  // has to cope with a null scene object.
  gCampaignMap.release();
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t d = addParty(3.5f, 2.5f);
  const int32_t slot = game_.createMapEvent({3.0f, 2.5f}, a, d);
  EXPECT_EQ(game_.mapEvents.recordAt(slot).sceneObject, nullptr);
  game_.mapEvents.recordAt(slot).end();
  EXPECT_EQ(game_.mapEvents.usedEnd(), 0);
}

}  // namespace
