// Parties attached to other parties (a host carries the parties attached to
// it on the map and into battle): attaching, detaching, the encounter sides
// and the topmost host.
#include <algorithm>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"

bool Game::carriesParty(int32_t id, int32_t other) const {
  // A group walk stops at 128 parties and could miss a host further down;
  // the chain of hosts above `other` is exact. It holds no loop (attaching
  // refuses them); the step bound keeps a damaged chain from hanging.
  int32_t at = other;
  for (int32_t steps = 0; steps <= parties.nextNewId(); ++steps) {
    if (at == id) return true;
    const Party* p = party(at);
    if (p == nullptr || !partyExists(p->host)) return false;
    at = p->host;
  }
  return false;
}

void Game::attachParty(int32_t partyId, int32_t hostId) {
  Party* p = party(partyId);
  Party* host = party(hostId);
  if (p == nullptr || host == nullptr || p->host == hostId) return;
  // A party attached to itself, or to one of the parties below it, would
  // make a loop that no group walk ends.
  if (carriesParty(partyId, hostId)) return;
  if (p->host >= 0) detachParty(partyId);
  p->host = hostId;
  host->attached.push_back(partyId);
  host->changed = 1;
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kPartyAttached, partyId, hostId);
}

void Game::detachParty(int32_t id) {
  Party* p = party(id);
  if (p == nullptr) return;
  if (Party* host = party(p->host)) {
    host->attached.erase(std::remove(host->attached.begin(), host->attached.end(), id), host->attached.end());
    host->changed = 1;
    p->joinedEncounter = 0;
    p->changed = 1;
  }
  p->host = -1;
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kPartyDetached, id);
}

void Game::attachPartyToEncounterSide(int32_t partyId, int32_t side) {
  if (encounterOpen == 0 || partyId == encounterPartyIds[0] || partyId == encounterPartyIds[1] ||
      partyId == mainPartyId) {
    return;
  }
  Party* p = party(partyId);
  if (p == nullptr) return;
  if (p->host >= 0) detachParty(partyId);
  if (side == 0) {
    attachParty(partyId, mainPartyId);
  } else if (side == 1 || side == 2) {
    attachParty(partyId, encounterPartyIds[static_cast<size_t>(side - 1)]);
  }
  p->joinedEncounter = 1;
}

int32_t Game::rootParty(int32_t id) const {
  int32_t root = id;
  // Each step goes one host up; a chain longer than the pool's ids loops.
  for (int32_t steps = 0; steps < parties.nextNewId(); ++steps) {
    const Party* p = party(root);
    if (p == nullptr || !partyExists(p->host)) break;
    root = p->host;
  }
  return root;
}

void Party::leaveMapEvent() {
  Game& g = *gGame;
  if (host >= 0 && joinedEncounter != 0) {
    g.detachParty(id);
    return;
  }
  if (mapEvent < 0 || mapEvent >= g.mapEvents.slotCount()) return;
  MapEvent& e = g.mapEvents.recordAt(mapEvent);
  if (e.state != PooledRecord::kUsed) return;
  auto it = std::find(e.attachedParties.begin(), e.attachedParties.end(), id);
  if (it != e.attachedParties.end()) {
    e.attachedParties.erase(it);
    g.clearPartyMapEvent(id);
  } else {
    e.end();
  }
}
