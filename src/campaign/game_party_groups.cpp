// Party groups (a party with the parties attached to it, recursively), the
// removal of a party and the purge of removed parties.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "campaign/campaign_hooks.h"
#include "campaign/campaign_map.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/party_template.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"

namespace {

// The server's own player holds the first player slot.
constexpr int32_t kServerPlayerSlot = 0;

void collectInto(const Game& g, int32_t id, int32_t* out, int32_t capacity, int32_t& count, int32_t depth) {
  const Party* p = g.party(id);
  if (p == nullptr || count >= capacity) return;
  out[count++] = id;
  // An attachment cycle would otherwise never end; 128 members bound it.
  if (depth >= 128) return;
  for (int32_t child : p->attached) collectInto(g, child, out, capacity, count, depth + 1);
}

bool isHero(const Game& g, int32_t troop) {
  return troop >= 0 && troop < g.numTroops() && g.troops[static_cast<size_t>(troop)].isHero();
}

}  // namespace

int32_t Game::collectPartyGroup(int32_t id, int32_t* out, int32_t capacity) const {
  int32_t count = 0;
  collectInto(*this, id, out, std::min(capacity, 128), count, 0);
  return count;
}

void Game::groupTroopTotals(int32_t id, int32_t& members, int32_t& wounded, int32_t& prisoners,
                            int32_t& heroes) const {
  int32_t group[128];
  const int32_t n = collectPartyGroup(id, group, 128);
  // Each party's stacks may be full: the totals saturate at the largest
  // 32-bit count rather than wrapping.
  int64_t sums[4] = {members, wounded, prisoners, heroes};
  for (int32_t k = 0; k < n; ++k) {
    const Party& p = *party(group[k]);
    for (int32_t i = 0; i < p.stackCount; ++i) {
      const PartyStack& s = p.stack(i);
      if (s.isPrisoner()) {
        sums[2] += s.count;
        continue;
      }
      sums[0] += s.count;
      if (isHero(*this, s.troop)) {
        sums[3] += 1;
        if (isTroopWounded(s.troop)) sums[1] += 1;
      } else {
        sums[1] += s.wounded;
      }
    }
  }
  int32_t* const totals[4] = {&members, &wounded, &prisoners, &heroes};
  for (int32_t k = 0; k < 4; ++k) *totals[k] = static_cast<int32_t>(std::clamp<int64_t>(sums[k], INT32_MIN, INT32_MAX));
}

void Game::removeParty(int32_t id) {
  Party* p = party(id);
  if (p == nullptr) return;
  if (p->host >= 0) detachParty(id);
  p->host = -1;
  for (int32_t child : p->attached) {
    if (Party* c = party(child)) {
      c->host = -1;
      c->joinedEncounter = 0;
      c->changed = 1;
    }
  }
  p->attached.clear();
  if (p->templateId >= 0 && p->templateId < static_cast<int32_t>(gPartyTemplates.size())) {
    gPartyTemplates[static_cast<size_t>(p->templateId)].counters[1] += 1;
  }
  if (p->templateId > 0 || !p->isStatic()) {
    if (p->mapEntity != nullptr && gCampaignMap.collision != nullptr) gCampaignMap.collision->removeObject(p->mapEntity->id);
    p->mapEntity = nullptr;
    p->flags |= party_flag::kDisabled;
  }
  p->state = PooledRecord::kMarkedForRemoval;
  partyRemovalPending = true;
  // One walk over the pool's slots clears every reference to the party: its
  // host links, escorts and attacks (the records in slot order, without id
  // lookups: a campaign may hold thousands of parties).
  for (int32_t slot = 0; slot < parties.slotCount(); ++slot) {
    Party& o = parties.recordAt(slot);
    if (o.state != PooledRecord::kUsed) continue;
    if (o.host == id) o.host = -1;
    if (o.object == id) {
      o.behaviour = 0;
      o.object = -1;
    }
    if (o.defaultObject == id) {
      o.defaultBehaviour = 0;
      o.defaultObject = -1;
    }
  }
  // A player's party: the player has none now; the server's own player's
  // party was the main party.
  if (p->ownerPlayer >= 0) {
    releasePlayerParty(p->ownerPlayer);
    if (p->ownerPlayer == kServerPlayerSlot || p->controlMode == 2) mainPartyId = 0;
  }
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kPartyRemoved, id);
}

void Game::purgeRemovedParties() {
  if (!partyRemovalPending) return;
  partyRemovalPending = false;
  parties.purgeRemoved();
}
