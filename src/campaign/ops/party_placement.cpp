// The operations that create and remove parties, move them and read or set
// their map frame through position registers, find random map points,
// attach parties to one another and to the sides of an encounter, take them
// out of map events and name who a party fights. A refused party ends an
// operation true with nothing changed (the id check reports it).
#include <array>
#include <cstdint>

#include "base/position.h"
#include "base/vector.h"
#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/map_event.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "campaign/party_spawning.h"
#include "module/id_checks.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

// The party named by operand k, or nullptr after the id check's message.
Party* placementParty(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkPartyId(id) ? gGame->party(id) : nullptr;
}

// The position register of operand k, or nullptr after the check's message.
Position* placementRegister(const OperationFrame& f, int32_t k) {
  const int32_t r = f.i(k);
  return checkRegisterId(r) ? &gPositionRegisters[r] : nullptr;
}

// The map event the party is in, or nullptr.
MapEvent* eventOfParty(const Party& p) {
  Game& g = *gGame;
  if (p.mapEvent < 0 || p.mapEvent >= g.mapEvents.slotCount()) return nullptr;
  MapEvent& e = g.mapEvents.recordAt(p.mapEvent);
  return e.state == PooledRecord::kUsed ? &e : nullptr;
}

void opSpawnAroundParty(OperationFrame& f) {
  Party* p = placementParty(f, 1);
  if (p == nullptr || !checkPartyTemplateId(f.i(2))) return;
  const int32_t id = spawnPartyNear(p->position2(), f.i(2));
  if (id >= 0) gRegisters[0] = id;
}

void opSetSpawnRadius(OperationFrame& f) { gPartySpawnRadius = static_cast<float>(f.x(1)); }

void opRemoveParty(OperationFrame& f) {
  const int32_t id = f.i(1);
  if (!checkPartyId(id)) return;
  // Every campaign frame walks from the main party; it never goes.
  if (id == gGame->mainPartyId) {
    reportScriptError("The main party (%d) cannot be removed.", id);
    return;
  }
  gGame->removeParty(id);
}

void opSpawnHeroParty(OperationFrame& f) {
  if (!checkTroopId(f.i(1))) return;
  Game& g = *gGame;
  const Party* main = g.mainParty();
  if (main == nullptr) return;
  const float ratio = main->morale;
  const int32_t id = g.spawnHeroParty(main->position2(), f.i(1));
  Party* p = g.party(id);
  if (p == nullptr) return;
  p->flags |= party_flag::kLimitsApply;
  p->defaultBehaviour = party_behaviour::kTravel;
  p->morale = ratio;
  queuePartyFlagsMessage(*p);
}

void opStartEncounter(OperationFrame& f) {
  const int32_t defender = f.i(1);
  if (!checkPartyId(defender)) return;
  int32_t attacker = f.i(2);
  // The attacker is a party id like any other: one that is not in use
  // starts nothing.
  if (attacker > 0) {
    if (!checkPartyId(attacker)) return;
  } else {
    attacker = gGame->mainPartyId;
  }
  gGame->startEncounter(attacker, defender);
}

void opRelocateNearParty(OperationFrame& f) {
  if (placementParty(f, 1) == nullptr) return;
  const Party* centre = placementParty(f, 2);
  if (centre == nullptr) return;
  gGame->movePartyNear(centre->position2(), f.i(1), static_cast<float>(f.x(3)));
}

void opGetPartyPosition(OperationFrame& f) {
  Position* r = placementRegister(f, 1);
  if (r == nullptr) return;
  const Party* p = placementParty(f, 2);
  if (p == nullptr) return;
  r->rot = gIdentityFrame.rot;
  r->rot.f = Vector3{p->moveDirection.x, p->moveDirection.y, 0.0f};
  r->rot.orthonormalize();
  r->o = Vector3{p->position[0], p->position[1], p->position[2]};
}

void opSetPartyPosition(OperationFrame& f) {
  Party* p = placementParty(f, 1);
  if (p == nullptr) return;
  const Position* r = placementRegister(f, 2);
  if (r == nullptr) return;
  const std::array<float, 4> position = p->position;
  const Vector2 direction = p->moveDirection;
  p->position[0] = r->o.x;
  p->position[1] = r->o.y;
  p->position[2] = r->o.z;
  p->moveDirection = Vector2{r->rot.f.x, r->rot.f.y}.normalized();
  // Off every map face: the placement's script error, and the party stays
  // where it was.
  if (!p->placeOnMap()) {
    p->position = position;
    p->moveDirection = direction;
  }
}

// 1627-1629: the random point into register 1's origin x and y.
enum class PointSearch { kNear, kLand, kWater };

void randomPointInto(OperationFrame& f, PointSearch search) {
  Position* target = placementRegister(f, 1);
  if (target == nullptr) return;
  const Position* centre = placementRegister(f, 2);
  if (centre == nullptr) return;
  if (f.x(3) < 0) return;
  const float radius = static_cast<float>(f.x(3));
  const Vector2 from{centre->o.x, centre->o.y};
  Vector2 point = from;
  if (search == PointSearch::kNear) {
    point = randomMapPointNear(from, radius);
  } else {
    bool found = false;
    point = randomMapPointByTerrain(from, search == PointSearch::kWater, found, radius);
    f.condition = found;
  }
  target->o.x = point.x;
  target->o.y = point.y;
}

void opRandomPointNear(OperationFrame& f) { randomPointInto(f, PointSearch::kNear); }
void opRandomLandPoint(OperationFrame& f) { randomPointInto(f, PointSearch::kLand); }
void opRandomWaterPoint(OperationFrame& f) { randomPointInto(f, PointSearch::kWater); }

void opAttachToParty(OperationFrame& f) {
  Party* p = placementParty(f, 1);
  if (p == nullptr || placementParty(f, 2) == nullptr) return;
  const int32_t id = f.i(1);
  const int32_t host = f.i(2);
  // A party attached to itself or below itself would make a loop of hosts.
  if (gGame->carriesParty(id, host)) {
    reportScriptError("Party %d cannot be attached to party %d, which it carries.", id, host);
    return;
  }
  gGame->attachParty(id, host);
  p->joinedEncounter = 0;
}

void opDetachParty(OperationFrame& f) {
  if (placementParty(f, 1) != nullptr) gGame->detachParty(f.i(1));
}

void opJoinEncounterSide(OperationFrame& f) {
  if (placementParty(f, 1) != nullptr) gGame->attachPartyToEncounterSide(f.i(1), f.i(2));
}

void opLeaveMapEvent(OperationFrame& f) {
  if (Party* p = placementParty(f, 1)) p->leaveMapEvent();
}

void opSetMapEventValue(OperationFrame& f) {
  const Party* p = placementParty(f, 1);
  if (p == nullptr) return;
  if (MapEvent* e = eventOfParty(*p)) e->eventValue = static_cast<float>(f.x(2));
}

void opBattleOpponent(OperationFrame& f) {
  if (placementParty(f, 2) == nullptr) return;
  const Party* root = gGame->party(gGame->rootParty(f.i(2)));
  const MapEvent* e = root != nullptr ? eventOfParty(*root) : nullptr;
  if (e == nullptr) {
    f.store(-1);
    return;
  }
  for (int32_t joined : e->attachedParties) {
    if (joined == root->id) {
      f.store(-2);
      return;
    }
  }
  f.store(root->id == e->defenderId ? e->attackerId : e->defenderId);
}

void opAttachedTo(OperationFrame& f) {
  const Party* p = placementParty(f, 2);
  f.store(p != nullptr ? p->host : -1);
}

void opAttachedCount(OperationFrame& f) {
  const Party* p = placementParty(f, 2);
  f.store(p != nullptr ? static_cast<int64_t>(p->attached.size()) : 0);
}

void opAttachedAt(OperationFrame& f) {
  const Party* p = placementParty(f, 2);
  if (p == nullptr) return;
  const int32_t index = f.i(3);
  const bool inRange = index >= 0 && index < static_cast<int32_t>(p->attached.size());
  f.store(inRange ? p->attached[static_cast<size_t>(index)] : -1);
}

constexpr OperationRow kPartyPlacementRows[] = {
    {op::spawn_around_party, opSpawnAroundParty},
    {op::set_spawn_radius, opSetSpawnRadius},
    {op::remove_party, opRemoveParty},
    {op::spawn_hero_party, opSpawnHeroParty},
    {op::start_encounter, opStartEncounter},
    {op::party_relocate_near_party, opRelocateNearParty},
    {op::party_get_position, opGetPartyPosition},
    {op::party_set_position, opSetPartyPosition},
    {op::map_get_random_position_around_position, opRandomPointNear},
    {op::map_get_land_position_around_position, opRandomLandPoint},
    {op::map_get_water_position_around_position, opRandomWaterPoint},
    {op::party_attach_to_party, opAttachToParty},
    {op::party_detach, opDetachParty},
    {op::party_join_encounter_side, opJoinEncounterSide},
    {op::party_leave_map_event, opLeaveMapEvent},
    {op::party_set_map_event_value, opSetMapEventValue},
    {op::party_get_battle_opponent, opBattleOpponent},
    {op::party_get_attached_to, opAttachedTo},
    {op::party_get_num_attached_parties, opAttachedCount},
    {op::party_get_attached_party_with_rank, opAttachedAt},
};

}  // namespace

void installPartyPlacementOperations() { installOperationFamily("party placement", kPartyPlacementRows); }
