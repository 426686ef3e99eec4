// The two party orders a client sends for its campaign party: move to a
// point at once, and take a behaviour. Both come from outside, so every
// value is checked before the party changes.
#include <cmath>

#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"

namespace {

// Points on the boundary count as inside. With no mesh loaded every point fails, so both orders
// are refused.
bool insideMap(Vector2 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const MapMesh* m = gCampaignMap.mesh.get();
  if (m == nullptr) return false;
  return p.x >= m->boundsMin.x && p.x <= m->boundsMax.x && p.y >= m->boundsMin.y && p.y <= m->boundsMax.y;
}

// The behaviours that act on the party `object`.
bool usesObject(int32_t behaviour) {
  using namespace party_behaviour;
  return behaviour == kGoTo || behaviour == kWanderAroundParty || behaviour == kAttack || behaviour == kFlee ||
         behaviour == kEscort || behaviour == kFleeOften;
}

// Gives null for an unknown id, a disabled party or one in a map event; both orders then return
// false with nothing changed.
Party* orderedParty(Game& g, int32_t id) {
  Party* p = g.party(id);
  if (p == nullptr || p->isDisabled() || p->inMapEvent()) return nullptr;
  return p;
}

}  // namespace

bool Game::applyPartyMoveOrder(int32_t partyId, Vector2 point) {
  Party* p = orderedParty(*this, partyId);
  if (p == nullptr || !insideMap(point)) return false;
  p->position[0] = point.x;
  p->position[1] = point.y;
  p->currentFace = findMapFace(point, p->currentFace);
  // When no face is found, terrain and height keep their earlier values although x and y have
  // already moved.
  if (p->currentFace >= 0) {
    p->terrain = faceKind(p->currentFace);
    p->position[2] = mapFaceHeightAt(p->currentFace, point.x, point.y);
  }
  // Comes after the position is written, because the sight grid is told of the new place.
  notePartyStep(*p);
  // All three targets take the new point, so none still names a place from before the move.
  p->moveTarget = point;
  p->pathGoalPoint = point;
  p->targetPosition = point;
  p->behaviour = party_behaviour::kTravel;
  p->updateMoveGoal();
  p->stopMoving();
  return true;
}

bool Game::applyPartyBehaviourOrder(int32_t partyId, int32_t behaviour, int32_t object, Vector2 point) {
  Party* p = orderedParty(*this, partyId);
  if (p == nullptr || behaviour < 0 || behaviour >= party_behaviour::kCount || !insideMap(point)) return false;
  // Here `object` is a landing event slot, not a party id, so the party check below is skipped.
  if (behaviour == party_behaviour::kBoardShip) {
    if (landingEvent(object) == nullptr) return false;
  } else if (!partyExists(object) && (usesObject(behaviour) || object != -1)) {
    // Reached when no such party exists: kTravel with -1 passes, while kAttack with -1 is refused.
    return false;
  }
  p->behaviour = behaviour;
  p->object = object;
  p->targetPosition = point;
  if (behaviour == party_behaviour::kEscort) {
    if (const Party* o = party(object)) p->setMoveGoal(o->position2(), o->currentFace);
  }
  p->updateMoveGoal();
  return true;
}
