// One campaign frame: the campaign clock, the triggers, the calendar's
// hourly and daily passes, the party pass and at most one removal, the
// simulation of the map events' battles and the step of the map's collision
// world. The purge of removed parties ends the frame.
#include "base/clocks.h"
#include "base/math_utils.h"
#include "base/random.h"
#include "campaign/campaign_hooks.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/ops/data_reloads.h"
#include "campaign/party_movement.h"
#include "campaign/pending_requests.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "settings/config.h"

namespace {

constexpr int32_t kClientMode = 4;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void raiseTo(int32_t& counter, int32_t value) {
  if (value > counter) counter = value;
}

}  // namespace

void Game::hourlyPass() {
  if (gNetworkMode != kClientMode) {
    for (int32_t id = parties.firstUsedId(); id < parties.nextNewId(); parties.nextUsedId(id)) {
      Party& p = *party(id);
      if (id == mainPartyId || (p.flags & (party_flag::kDisabled | party_flag::kInactive)) == 0) p.hourlyUpdate();
    }
  }
  const int32_t hour = truncToInt32(calendarTimer.elapsedSeconds()) % 24;
  cloudAmount += (randomUnitFloat() - 0.5f) * 0.1f;
  if (hour >= 1 && hour <= 7 && hazeAmount < 0.9f) {
    const float f = cloudAmount > 0.4f ? 1.5f : 1.0f;
    hazeAmount += (randomUnitFloat() - 0.1f) * 0.05f * f;
  } else if (hour >= 11 && hour <= 17 && hazeAmount > 0.1f) {
    const float f = cloudAmount < 0.6f ? 1.5f : 1.0f;
    hazeAmount -= (randomUnitFloat() - 0.1f) * 0.05f * f;
  }
  hazeAmount += (cloudAmount - 0.55f) * 0.01f * randomUnitFloat();
  hazeAmount += (randomUnitFloat() - 0.5f) * 0.1f;
  hazeAmount = clamp01(hazeAmount);
  cloudAmount = clamp01(cloudAmount);
}

void Game::dailyPass() {
  for (int32_t id = parties.firstUsedId(); id < parties.nextNewId(); parties.nextUsedId(id)) party(id)->changed = 1;
}

void campaignTick(float dt) {
  releaseReplacedReloadTables();
  Game* g = gGame;
  if (g == nullptr) return;
  if (g->paused != 0 && gNetworkMode != kClientMode) {
    g->frameGameHours = 0.0f;
    return;
  }
  g->frameGameHours = fTimeMultiplier * dt;
  advanceGameClock(kCampaignClock, g->frameGameHours);
  g->nextEntry = 0;

  g->simpleTriggers.tick(1, &simpleTriggerTickMustStop);
  g->triggers.tick(1);
  runWorldTrigger();

  // The whole counts as the processor's truncation gives them: a clock that
  // a script set beyond the counters' range gives the most negative count,
  // which never passes a stored one, and the calendar stands still.
  const float hours = g->calendarTimer.elapsedSeconds();
  const int32_t wholeHours = truncToInt32(hours);
  if (wholeHours > g->hoursPassed) {
    g->hourlyPass();
    g->hoursPassed = wholeHours;
  }
  const int32_t days = truncToInt32(hours / 24.0f);
  if (days > g->daysPassed) {
    g->dailyPass();
    g->daysPassed = days;
  }
  raiseTo(g->weeksPassed, truncToInt32(hours / 168.0f));
  raiseTo(g->monthsPassed, truncToInt32(hours / 720.0f));
  raiseTo(g->yearsPassed, truncToInt32(hours / 8640.0f));

  beginPartyPass();
  const int32_t leaving = tickParties(*g, g->frameGameHours);
  endPartyPass();
  if (gNetworkMode != kClientMode && leaving >= 0) g->removeParty(leaving);

  for (int32_t slot = g->mapEvents.firstUsed(); slot < g->mapEvents.usedEnd(); g->mapEvents.nextUsed(slot)) {
    MapEvent& e = g->mapEvents.recordAt(slot);
    if (e.attackerId == g->mainPartyId || e.defenderId == g->mainPartyId) {
      if (e.sceneObject != nullptr) e.sceneObject->visible = 0;
      continue;
    }
    if (e.eventState == MapEvent::kBattle && gNetworkMode != kClientMode &&
        e.simulationTimer.elapsedSeconds() > e.simulationInterval) {
      e.simulationInterval = 0.36f + 0.36f * randomUnitFloat();
      e.simulationTimer.reset();
      e.simulateBattle();
    }
  }

  if (gCampaignMap.collision != nullptr) gCampaignMap.collision->update(gGameClockLastDt[kServerClock]);
  // Removed parties leave the pool here, where no party loop runs.
  g->purgeRemovedParties();
}
