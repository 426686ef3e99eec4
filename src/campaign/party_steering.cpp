// Steering: what a party's behaviour means for its movement goal, and the
// setters of that goal.
#include <cmath>

#include "base/random.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"

namespace {

constexpr float kSteerPi = 3.14159265f;
constexpr int32_t kPointTriesPerSteer = 7;
// The spread widens from 0.6 on the first of the seven tries to 0.6 + 6 * 0.4 = 3.0 on the last.
// Wandering multiplies it by pi, so its turn grows from at most 54 degrees either way to any
// direction at all; fleeing takes it as radians.
constexpr float kFirstSpread = 0.6f;
constexpr float kSpreadGrowth = 0.4f;
constexpr float kWanderKeepGoal = 2.0f;
constexpr float kArrivalDistance = 0.01f;
constexpr float kFollowRepath = 3.0f;
// sqrt(10) squared: how far an escorted party moves before the escort
// plans again.
constexpr float kEscortMoveSquared = 10.0f;

bool steerCompatible(int32_t a, int32_t b) {
  return mapFacesCompatible(a, b);
}

// One try of a new point: the face under it, accepted when it is on the
// party's regions and of a kind that suits it.
bool tryPoint(Party& p, Vector2 candidate, int32_t& face, int32_t attempt) {
  // The face found by one try is the hint for the next look-up, so callers keep the variable
  // across tries and start it at -1.
  face = findMapFace(candidate, face);
  // The old goal is dropped before the last candidate is tested: if that fails too, the party
  // stands still instead of heading for a stale goal.
  if (attempt == kPointTriesPerSteer - 1) p.stopMoving();
  if (face >= 0 && facesCompatibleWith(p, face) && kindSuitsParty(p, faceKind(face))) {
    p.setMoveGoal(candidate, face);
    return true;
  }
  return false;
}

void wander(Party& p, Game& g) {
  Vector2 centre = p.targetPosition;
  if (p.behaviour == party_behaviour::kWanderAroundParty) {
    if (const Party* o = g.party(p.object)) centre = o->position2();
  }
  const float gx = p.goalPoint.x - p.position[0];
  const float gy = p.goalPoint.y - p.position[1];
  // wanderActive is set at the end of steer(), so the first pass after another behaviour picks a
  // new point even when an old point goal is still far off.
  if (p.wanderActive != 0 && p.goalKind == party_goal::kPoint && std::sqrt(gx * gx + gy * gy) >= kWanderKeepGoal) {
    p.setMoveGoalPoint(p.goalPoint);
    return;
  }
  float spread = kFirstSpread;
  int32_t face = -1;
  for (int32_t attempt = 0; attempt < kPointTriesPerSteer; ++attempt, spread += kSpreadGrowth) {
    const float angle = (randomUnitFloat() - 0.5f) * spread * kSteerPi;
    const Vector2 dir = rotated(p.moveDirection, angle);
    // A longer leash weakens the pull: with a leash of 4 the candidate shifts at most a quarter of
    // the way to the centre.
    const float pullShare = randomUnitFloat() / p.wanderLeash;
    const Vector2 pull{(centre.x - p.position[0]) * pullShare, (centre.y - p.position[1]) * pullShare};
    const float dist = (2.0f * randomUnitFloat() + 1.0f) * p.speed();
    const Vector2 candidate{p.position[0] + dir.x * dist + pull.x, p.position[1] + dir.y * dist + pull.y};
    if (tryPoint(p, candidate, face, attempt)) break;
  }
}

// Runs from the pursuer but blends in 0.85 of the current heading, whose forward vector is (-sin,
// cos), so the party curves away rather than turning on the spot.
void flee(Party& p, const Party& from) {
  Vector2 away{p.position[0] - from.position[0], p.position[1] - from.position[1]};
  away.normalize();
  Vector2 dir{away.x - 0.85f * std::sin(p.heading), away.y + 0.85f * std::cos(p.heading)};
  const float lengthSquared = dir.x * dir.x + dir.y * dir.y;
  if (lengthSquared < 1e-13f) {
    dir = {1.0f, 0.0f};
  } else {
    const float length = std::sqrt(lengthSquared);
    dir = {dir.x / length, dir.y / length};
  }
  float spread = kFirstSpread;
  int32_t face = -1;
  for (int32_t attempt = 0; attempt < kPointTriesPerSteer; ++attempt, spread += kSpreadGrowth) {
    // Each try turns the direction left by the one before, so the deviations add up, unlike in
    // wander().
    dir = rotated(dir, (randomUnitFloat() - 0.5f) * spread);
    const float dist = p.speed() * (2.0f * p.decisionInterval + 0.5f) * 2.0f;
    const Vector2 candidate{p.position[0] + dir.x * dist, p.position[1] + dir.y * dist};
    if (tryPoint(p, candidate, face, attempt)) break;
  }
}

}  // namespace

void Party::steer() {
  using namespace party_behaviour;
  Game* g = gGame;
  if (g == nullptr) return;
  const bool wandering = behaviour == kWanderAroundPoint || behaviour == kWanderAroundParty;
  switch (behaviour) {
    case kHold:
    case kInEncounter:
    case kArrived:
      goalKind = party_goal::kNone;
      pathValid = 0;
      repathNeeded = 0;
      break;
    case kWanderAroundPoint:
    case kWanderAroundParty:
      wander(*this, *g);
      break;
    case kTravel: {
      const float dx = targetPosition.x - position[0];
      const float dy = targetPosition.y - position[1];
      // The goal itself comes from updateMoveGoal(); arrival only switches to holding, and the
      // next pass clears the goal.
      if (std::sqrt(dx * dx + dy * dy) < kArrivalDistance) behaviour = kHold;
      break;
    }
    case kGoTo:
    case kAttack:
      if (object >= 0) {
        if (const Party* o = g->party(object)) {
          // A static party's position needs no refreshing: updateMoveGoal() has already set the
          // goal.
          if (!o->isStatic()) followParty(object);
        } else {
          behaviour = kHold;
        }
      }
      break;
    case kEscort:
      if (object >= 0) {
        if (g->partyExists(object)) {
          escortParty(object);
        } else {
          behaviour = kHold;
        }
      }
      break;
    case kFlee:
    case kFleeOften:
      if (const Party* o = g->party(object)) {
        flee(*this, *o);
      } else {
        behaviour = kHold;
      }
      break;
    default:
      break;
  }
  wanderActive = wandering ? 1 : 0;
}

// Turns the current behaviour into a goal at once. Wandering, fleeing and escorting get theirs
// from steer(), which the zero interval at the end makes due on the next tick.
void Party::updateMoveGoal() {
  using namespace party_behaviour;
  Game* g = gGame;
  if (behaviour == kBoardShip) {
    if (const MapEvent* landing = landingEvent(object)) {
      goalKind = party_goal::kPoint;
      goalPoint = landing->landingPosition;
      goalFace = landing->landingFace;
      if (landing->landingFace != pathTargetFace) {
        pathValid = 0;
        repathNeeded = 1;
      }
    }
  } else if (behaviour == kTravel) {
    setMoveGoalPoint(targetPosition);
  } else if ((behaviour == kGoTo || behaviour == kAttack) && g != nullptr) {
    if (const Party* o = g->party(object)) {
      if (o->isStatic()) setMoveGoal(o->position2(), o->currentFace);
      // This replaces the point goal just set for a static party, unless the two faces are
      // incompatible; then the point stays.
      followParty(object);
    }
  }
  steerInterval = 0.0f;
}

void Party::setMoveGoal(Vector2 point, int32_t face) {
  goalKind = party_goal::kPoint;
  goalPoint = point;
  goalFace = face;
  // A path leads to a face, so a new point on the same target face keeps it.
  if (face != pathTargetFace) {
    pathValid = 0;
    repathNeeded = 1;
  }
}

void Party::setMoveGoalPoint(Vector2 point) { setMoveGoal(point, findMapFaceFrom(*this, point)); }

void Party::followParty(int32_t followed) {
  const Party* o = gGame != nullptr ? gGame->party(followed) : nullptr;
  if (o == nullptr || !steerCompatible(currentFace, o->currentFace)) return;
  goalKind = party_goal::kFollow;
  goalParty = followed;
  if (o->currentFace != pathTargetFace) {
    pathValid = 0;
    // Within 3 units no new path is asked for: without a valid path, tick() walks straight at the
    // followed party.
    if (distance3(*this, *o) > kFollowRepath) repathNeeded = 1;
  }
}

void Party::escortParty(int32_t escorted) {
  const Party* o = gGame != nullptr ? gGame->party(escorted) : nullptr;
  goalKind = party_goal::kEscort;
  goalParty = escorted;
  if (o == nullptr) return;
  const float dx = o->position[0] - escortReference.x;
  const float dy = o->position[1] - escortReference.y;
  if (dx * dx + dy * dy > kEscortMoveSquared) {
    pathValid = 0;
    if (distance3(*this, *o) * distance3(*this, *o) > kEscortMoveSquared) repathNeeded = 1;
    // The reference moves even when the escort is too close to need a path, so the next replanning
    // waits for another stretch of about 3.16 units.
    escortReference = o->position2();
  }
}

void Party::stopMoving() {
  goalKind = party_goal::kNone;
  pathValid = 0;
  repathNeeded = 0;
}
