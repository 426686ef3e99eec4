// Map events: placing an event on the map, the battle simulation step the
// campaign tick runs, and the end of an event.
#include "campaign/map_event.h"

#include "base/byte_stream.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/stream.h"
#include "campaign/campaign_hooks.h"
#include "campaign/campaign_map.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "module/party_template.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/registers.h"

namespace {

// Equals the cap inside collectPartyGroup, so a larger array would gain nothing.
constexpr int32_t kMaxGroup = 128;
// The simple triggers of this event number run on every simulation step.
constexpr int32_t kSimulateBattleEvent = -5;

// The class is the low three bits of the face's kind, so a kind of 26 gives 2. A missing mesh or a
// face outside it gives -1.
int32_t terrainClass(int32_t face) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return -1;
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].kind & 7;
}

// The attacker's or defender's side leaving the battle: AI timer, behaviour,
// map event, its troops added to total, its group's joined parties detached.
// (A side's count may be the largest 32-bit one: the total takes 64 bits.)
void leaveBattle(Game& g, int32_t id, float delay, int64_t& total) {
  Party* p = g.party(id);
  if (p == nullptr) return;
  p->decisionTimer.resetWithDelay(delay);
  p->behaviour = 0;
  p->mapEvent = -1;
  total += p->countTroops(troop_filter::kPrisoners);
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kPartyLeftEvent, id);
  // The ids are copied out first because detaching parties changes the attached lists that the
  // group is collected from.
  int32_t group[kMaxGroup];
  const int32_t n = g.collectPartyGroup(id, group, kMaxGroup);
  for (int32_t k = 0; k < n; ++k) {
    Party* member = g.party(group[k]);
    // Members without joinedEncounter stay attached to their host.
    if (member == nullptr || member->joinedEncounter == 0) continue;
    member->behaviour = 0;
    g.detachParty(group[k]);
  }
}

// Removes the group's parties that have no troop left (static ones stay),
// counting each on its template when counted is set.
void removeDestroyed(Game& g, const int32_t* group, int32_t n, bool counted) {
  for (int32_t k = 0; k < n; ++k) {
    Party* p = g.party(group[k]);
    // Looked up afresh for each id, as a party may have gone since the group was collected.
    if (p == nullptr || p->isStatic()) continue;
    bool anyTroop = false;
    for (int32_t i = 0; i < p->stackCount && !anyTroop; ++i) anyTroop = p->countStackTroops(i, 0) != 0;
    if (anyTroop) continue;
    if (counted && p->templateId >= 0 && p->templateId < static_cast<int32_t>(gPartyTemplates.size())) {
      // removeParty raises counters[1] as well, so a party counted here adds to both.
      gPartyTemplates[static_cast<size_t>(p->templateId)].counters[2] += 1;
    }
    g.removeParty(group[k]);
  }
}

}  // namespace

MapEvent::MapEvent() : createdStamp(gameClockNow(kServerClock)) { reset(); }

// Attacker, defender and start size are not touched here; createMapEvent fills them in after the
// reset.
void MapEvent::reset() {
  eventState = kNone;
  position = {0.0f, 0.0f};
  sceneObject = nullptr;
  entityScale = 0.3f;
  placedMark = -10000.0f;
  attachedParties.clear();
  eventValue = 0.0f;
}

// Derives the face and ground height from the position, with height 0 off the mesh. A ship landing
// also gets its landing face, and a wrong terrain there only logs a warning: the event is placed
// all the same.
void MapEvent::place() {
  face = findMapFace(position, face);
  groundHeight = face >= 0 ? mapFaceHeightAt(face, position.x, position.y) : 0.0f;
  simulationTimer.reset();
  simulationInterval = 0.1f;
  placedMark = -10000.0f;
  if (eventState != kShipLanding) return;
  landingFace = findMapFace(landingPosition, landingFace);
  const int32_t here = terrainClass(face);
  // Classes 0 and 7 pass as water, 2 to 7 as land, so 7 suits both ends and 1 neither. A face off
  // the mesh gives -1 and warns in both tests.
  if (here != 0 && here != 7) logWarningOnce("Ship position not in water");
  const int32_t there = terrainClass(landingFace);
  if ((there < 2 || there > 6) && there != 7) logWarningOnce("Ship land position not on land");
}

// Runs one step of the battle through scripts: the simple triggers first, then the hook if they
// left the result at 0. Both groups are tidied afterwards, and a nonzero result ends the event.
void MapEvent::simulateBattle() {
  Game& g = *gGame;
  gTriggerParams[0] = defenderId;  // trigger parameter 1
  gTriggerParams[1] = attackerId;  // trigger parameter 2
  gTriggerResult = 0;
  g.simpleTriggers.tick(kSimulateBattleEvent);
  // Counted now because end() empties the list, and the battle end hook still needs the number.
  const auto attached = static_cast<int32_t>(attachedParties.size());
  if (gTriggerResult == 0) runHookScript6(kHookSimulateBattle, defenderId, attackerId, attached, 0, 0, 0);
  int32_t attackers[kMaxGroup];
  int32_t defenders[kMaxGroup];
  // Collected after the scripts have run, so that the tidying sees the groups as they left them.
  const int32_t na = g.collectPartyGroup(attackerId, attackers, kMaxGroup);
  const int32_t nd = g.collectPartyGroup(defenderId, defenders, kMaxGroup);
  for (int32_t k = 0; k < nd; ++k) {
    if (Party* p = g.party(defenders[k])) {
      g.tidyPartyStacks(defenders[k]);
      p->changed = 1;
    }
  }
  for (int32_t k = 0; k < na; ++k) {
    if (Party* p = g.party(attackers[k])) {
      // The same steps as tidyPartyStacks, with the seed table passed for the main party alone.
      Party::SeedTable* seeds = attackers[k] == g.mainPartyId ? &g.mainPartySeeds : nullptr;
      p->clampReadyToUpgrade();
      p->removeEmptyStacks(seeds);
      p->clampWoundedRegulars();
      p->changed = 1;
    }
  }
  if (gTriggerResult != 0) {
    // end() frees the slot; the hook gets the ids as they were.
    const int32_t defender = defenderId;
    const int32_t attacker = attackerId;
    end();
    runHookScript6(kHookBattleEnd, defender, attacker, attached, 0, 0, 0);
  }
}

// Closes the event in a fixed order: the sides leave, destroyed parties go, the map object and
// remaining links are cleared, and the slot is released last.
void MapEvent::end() {
  Game& g = *gGame;
  const int32_t slot = id;
  if (eventState == kBattle) {
    int32_t attackers[kMaxGroup];
    int32_t defenders[kMaxGroup];
    // Both groups must be collected before leaveBattle, which detaches the joined parties; later
    // they would be missing from removeDestroyed.
    const int32_t na = g.collectPartyGroup(attackerId, attackers, kMaxGroup);
    const int32_t nd = g.collectPartyGroup(defenderId, defenders, kMaxGroup);
    int64_t total = 0;
    leaveBattle(g, attackerId, 0.4f, total);
    leaveBattle(g, defenderId, 0.1f, total);
    // A track is left only when the count has dropped: a start size of 120 with 90 left adds one
    // of size 120, while 120 left adds none.
    if (total < startSize) addBattleTrack({position.x, position.y, groundHeight}, startSize);
    const Party* main = g.party(g.mainPartyId);
    const bool mainInEvent = main != nullptr && main->mapEvent == slot;
    const int32_t side = encounterPlayerSide();
    // The id is compared as well because leaveBattle has already cleared mapEvent on the two
    // leading parties. mainInEvent covers a main party that takes part without leading a side.
    const bool playerAttacked = attackerId == g.mainPartyId || (mainInEvent && side == 0);
    const bool playerDefended = defenderId == g.mainPartyId || (mainInEvent && side == 1);
    // The flags are crossed: a destroyed defender counts on its template when the player attacked,
    // a destroyed attacker when the player defended.
    removeDestroyed(g, defenders, nd, playerAttacked);
    removeDestroyed(g, attackers, na, playerDefended);
  }
  // A savegame's stale battles end before the map world and its objects
  // exist: there is nothing to remove then.
  if (sceneObject != nullptr && gCampaignMap.collision != nullptr) gCampaignMap.collision->removeObject(sceneObject->id);
  sceneObject = nullptr;
  // Looked up again, since the removals above may have taken the main party or changed
  // mainPartyId.
  if (Party* main = g.party(g.mainPartyId); main != nullptr && main->mapEvent == slot) {
    main->mapEvent = -1;
  }
  for (int32_t party : attachedParties) g.clearPartyMapEvent(party);
  attachedParties.clear();
  g.mapEvents.release(slot);
  if (gNetworkMode == 5) queueCampaignEventMessage(CampaignEventMessage::kMapEventEnded, slot);
}

template <class Out>
void MapEvent::writeTo(Out& out) const {
  out.writeString(EngineString());
  out.writeInt32(eventState);
  out.writeFloat(position.x);
  out.writeFloat(position.y);
  out.writeFloat(landingPosition.x);
  out.writeFloat(landingPosition.y);
  out.writeFloat(0.0f);
  out.writeFloat(0.0f);
  out.writeInt32(attackerId);
  out.writeInt32(defenderId);
  out.writeInt64(simulationTimer.stamp);
  out.writeFloat(simulationInterval);
}

template <class In>
void MapEvent::readFrom(In& in) {
  // Read and dropped to keep the later fields aligned.
  EngineString unused;
  float ignored = 0.0f;
  in.readString(unused);
  in.readInt32(eventState);
  in.readFloat(position.x);
  in.readFloat(position.y);
  in.readFloat(landingPosition.x);
  in.readFloat(landingPosition.y);
  in.readFloat(ignored);
  in.readFloat(ignored);
  in.readInt32(attackerId);
  in.readInt32(defenderId);
  in.readInt64(simulationTimer.stamp);
  in.readFloat(simulationInterval);
}

// The stream and byte buffer forms share one template each way, so their layouts cannot drift
// apart.
void MapEvent::write(Stream& out) const { writeTo(out); }
void MapEvent::write(ByteWriter& out) const { writeTo(out); }
void MapEvent::read(Stream& in) { readFrom(in); }
void MapEvent::read(ByteReader& in) { readFrom(in); }
