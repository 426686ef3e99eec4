// The game's side of map events: creating a battle, taking a party out of
// its event, and the events of parties that went with a replaced pool.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "campaign/campaign_ids.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "platform/script_memory.h"

int32_t Game::createMapEvent(Vector2 point, int32_t attacker, int32_t defender) {
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  // Slots the campaign can name only; none free: no battle.
  const int32_t slot = mapEvents.allocateAtMost(kCampaignIdEnd - 1);
  if (slot < 0) return -1;
  MapEvent& e = mapEvents.recordAt(slot);
  e.reset();
  e.eventState = MapEvent::kBattle;
  e.position = point;
  e.attackerId = attacker;
  e.defenderId = defender;
  // The two sides' members, each up to the largest 32-bit count, saturate
  // there together too.
  int64_t startSize = 0;
  for (int32_t side : {attacker, defender}) {
    if (side < 0) continue;
    int32_t members = 0, wounded = 0, prisoners = 0, heroes = 0;
    groupTroopTotals(side, members, wounded, prisoners, heroes);
    startSize += members;
  }
  e.startSize = static_cast<int32_t>(std::clamp<int64_t>(startSize, INT32_MIN, INT32_MAX));
  for (int32_t side : {attacker, defender}) {
    if (Party* p = party(side)) {
      p->behaviour = 7;
      p->mapEvent = slot;
    }
  }
  placeMapEventEntity(slot);
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kMapEventCreated, slot);
  return slot;
}

void Game::clearPartyMapEvent(int32_t partyId) {
  Party* p = party(partyId);
  if (p == nullptr) return;
  p->mapEvent = -1;
  if (gNetworkMode == 5) {
    p->behaviour = 0;
    queueCampaignEventMessage(CampaignEventMessage::kPartyLeftEvent, partyId);
  }
}

void Game::settleMapEventsOfGoneParties() {
  for (int32_t s = mapEvents.firstUsed(); s < mapEvents.usedEnd();) {
    int32_t next = s;
    mapEvents.nextUsed(next);
    MapEvent& e = mapEvents.recordAt(s);
    const bool attackerGone = !partyExists(e.attackerId);
    const bool defenderGone = !partyExists(e.defenderId);
    if (e.eventState == MapEvent::kBattle && (attackerGone || defenderGone)) {
      e.end();
    } else {
      if (attackerGone) e.attackerId = -1;
      if (defenderGone) e.defenderId = -1;
      std::erase_if(e.attachedParties, [this](int32_t id) { return !partyExists(id); });
    }
    s = next;
  }
}
